// The speaker side of the engine and the tail of the playback chain: it pulls the packets the
// chain has ready, converts them into pieces of one device buffer, serves the device from them
// (silence when they run out), notices the end of a playback and starts and stops the speakers.
#pragma once

#include <zepsndconv/AudioChainFormat.h>

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>
#include <zepsndconv/AudioStreamConverter.h>
#include <zepsndconv/OutputChainTail.h>

#include "audio/SoundGaps.h"

#include <typeindex>

namespace ZEP {

class AudioCaptureManagerInterface;
class InOutDeviceManager;

// What the device back end sees of the output manager.
class AudioOutputManagerInterface {
public:
    virtual ~AudioOutputManagerInterface() = default;
    virtual int EnforcedChannelCount() = 0;
    virtual String GetDeviceName() = 0;
    virtual void SetDeviceName(String name) = 0;
    virtual void DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                                AudioBuffersFormat format) = 0;
    virtual int WriteOutgoingData(unsigned char* first, unsigned char* second, std::type_index sampleType,
                                  int frames, int channels, int& offset) = 0;
    virtual SafeItem<ErrorInfo> StartAudioOutputHardware(AudioCaptureManagerInterface* capture) = 0;
    virtual SafeItem<ErrorInfo> StopAudioOutputHardware(AudioCaptureManagerInterface* capture) = 0;
};

class AudioOutputManager : public AudioOutputManagerInterface, public OutputChainTail {
public:
    explicit AudioOutputManager(InOutDeviceManager* deviceManager);
    ~AudioOutputManager() override = default;

    int EnforcedChannelCount() override { return chainFormat.channels; }
    String GetDeviceName() override { return deviceName; }
    void SetDeviceName(String name) override { deviceName = name; }
    // Before a run's first buffer, on the starting thread: sizes the queue and the converter anew.
    void DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                        AudioBuffersFormat format) override;
    // On the device's thread: fills frames float frames of first (second is never given by the
    // device layer, which always exchanges interleaved buffers). offset is the byte position
    // already played of the oldest queued piece. Returns the frames that came from the chain.
    int WriteOutgoingData(unsigned char* first, unsigned char* second, std::type_index sampleType, int frames,
                          int channels, int& offset) override;
    SafeItem<ErrorInfo> StartAudioOutputHardware(AudioCaptureManagerInterface* capture) override;
    SafeItem<ErrorInfo> StopAudioOutputHardware(AudioCaptureManagerInterface* capture) override;
    // Bytes of one queued piece (one device buffer).
    virtual int GetSpkrFixedBufferSize();
    // Not on the device's thread: logs each underrun ended since the last call (with closing, once
    // the speakers have stopped, the one under way too) with its length; the milliseconds of them.
    uint64_t LogUnderruns(bool closing);

    using OutputChainTail::chainFormat;
    using OutputChainTail::converter;
    using OutputChainTail::deviceFormat;
    using OutputChainTail::doneEvent;
    using OutputChainTail::sourceEndEvent;
    using OutputChainTail::startingCallback;
    using OutputChainTail::tailDelivered;
    using OutputChainTail::volume;
    String deviceName;
    InOutDeviceManager* deviceManager;
    // Silence served while the playback's source goes on: the chain fell behind the speakers.
    SoundGaps underruns;

private:
    bool soundStarted = false; // the device's thread: this run has played sound
};

} // namespace ZEP
