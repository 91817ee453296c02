// The microphone side of the engine and the head of the recording chain: it turns each device
// buffer into fixed packets of the chain format, pushes them into the chain and starts and stops
// the microphone through the device back end.
#pragma once

#include <zepsndconv/AudioChainFormat.h>

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>
#include <zepsndconv/AudioStreamConverter.h>
#include <zepsndconv/CaptureChainHead.h>

#include "audio/SoundGaps.h"

#include <cstdint>
#include <typeindex>

namespace ZEP {

class InOutDeviceManager;

// What the device back end sees of the capture manager.
class AudioCaptureManagerInterface {
public:
    virtual ~AudioCaptureManagerInterface() = default;
    virtual int EnforcedChannelCount() = 0;
    virtual String GetDeviceName() = 0;
    virtual void SetDeviceName(String name) = 0;
    virtual void DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                                AudioBuffersFormat format) = 0;
    virtual bool AcceptIncomingData(unsigned char const* first, unsigned char const* second,
                                    std::type_index sampleType, int frames, int channels, int& offset) = 0;
    // On the device's thread, before the next buffer: the device lost this many frames (an
    // overrun its back end recovered from).
    virtual void DeviceLostFrames(uint64_t) {}
    virtual SafeItem<ErrorInfo> StartAudioInputHardware() = 0;
    virtual SafeItem<ErrorInfo> StopAudioInputHardware() = 0;
};

class AudioCaptureManager : public AudioCaptureManagerInterface, public CaptureChainHead {
public:
    explicit AudioCaptureManager(InOutDeviceManager* deviceManager);
    ~AudioCaptureManager() override = default;

    int EnforcedChannelCount() override { return chainFormat.channels; }
    String GetDeviceName() override { return deviceName; }
    void SetDeviceName(String name) override { deviceName = name; }
    // Before a run's first buffer, on the starting thread: sizes the ring and the converter anew.
    void DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                        AudioBuffersFormat format) override;
    // On the device's thread: converts the buffer; whole packets go into the chain.
    bool AcceptIncomingData(unsigned char const* first, unsigned char const* second,
                            std::type_index sampleType, int frames, int channels, int& offset) override;
    // On the device's thread: the frames begin a loss of sound, or lengthen the one under way.
    void DeviceLostFrames(uint64_t frames) override;
    SafeItem<ErrorInfo> StartAudioInputHardware() override;
    SafeItem<ErrorInfo> StopAudioInputHardware() override;
    // Bytes of one packet of the ring.
    virtual int GetMicFixedBufferSize();
    // Not on the device's thread: logs each loss of sound ended since the last call (with closing,
    // once the microphone has stopped, the one under way too) with its length; the milliseconds
    // lost.
    uint64_t LogLostSound(bool closing);

    using CaptureChainHead::chainFormat;
    using CaptureChainHead::converter;
    using CaptureChainHead::deviceFormat;
    using CaptureChainHead::muted;
    using CaptureChainHead::startingCallback;
    String deviceName;
    InOutDeviceManager* deviceManager;
    // Whether a stop takes what the chain still holds through it before ending, so that no sound
    // given before the stop is lost; set on the stopping thread before the stop.
    bool finishChainOnStop = true;
    // Sound lost when the chain fell further behind the microphone than the waiting room holds,
    // or the device itself overran.
    SoundGaps drops;

private:
    size_t droppedSeen = 0; // the device's thread: the converter's drops already counted
    size_t waitingAtLoss = SIZE_MAX; // the device's thread: packets waiting at the last loss
};

} // namespace ZEP
