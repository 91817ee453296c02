// The speaker side of the library's engine and the tail of the playback chain. Device work runs
// on the message thread as for the capture manager.
#pragma once

#include "zepaudio/AudioBackEndClient.h"
#include "zepaudio/LibraryChainFormat.h"

#include <zepgen/Containers.h>
#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>
#include <zepsndconv/AudioStreamConverter.h>
#include <zepsndconv/OutputChainTail.h>

#include <typeindex>

namespace ZEP::zepaudio {

class AudioOutputManagerInterface {
public:
    virtual ~AudioOutputManagerInterface() = default;
    virtual void DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                                AudioBuffersFormat format) = 0;
    virtual int WriteOutgoingData(unsigned char* first, unsigned char* second, std::type_index sampleType,
                                  int frames, int channels, int& offset) = 0;
    virtual SafeItem<ErrorInfo> StartAudioOutputHardware() = 0;
    virtual SafeItem<ErrorInfo> StopAudioOutputHardware() = 0;
    virtual SafeItem<ErrorInfo> StartAudioInputAndOutputHardware() = 0;
    virtual SafeItem<ErrorInfo> StopAudioInputAndOutputHardware() = 0;
};

class AudioOutputManager : public AudioOutputManagerInterface,
                           public OutputChainTail,
                           public AudioBackEndClient {
public:
    AudioOutputManager();
    ~AudioOutputManager() override;

    // On the audio thread before a run's first buffer: sizes the queue and the converter anew.
    void DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                        AudioBuffersFormat format) override;
    // On the audio thread: fills frames float samples of each given channel buffer (second only
    // for a two-channel device); offset is the frame position already played of the oldest queued
    // piece. Returns the frames that came from the chain; the rest is silence.
    int WriteOutgoingData(unsigned char* first, unsigned char* second, std::type_index sampleType, int frames,
                          int channels, int& offset) override;
    SafeItem<ErrorInfo> StartAudioOutputHardware() override;
    SafeItem<ErrorInfo> StopAudioOutputHardware() override;
    SafeItem<ErrorInfo> StartAudioInputAndOutputHardware() override;
    SafeItem<ErrorInfo> StopAudioInputAndOutputHardware() override;
    virtual int GetSpkrFixedBufferSize();

    virtual SafeItem<ErrorInfo> PostInitAudioOutputDevice(String device, Event* done) = 0;
    virtual SafeItem<ErrorInfo> PostExitAudioOutputDevice(Event* done) = 0;
    virtual SafeItem<ErrorInfo> PostStartAudioOutputHardware(Event* done) = 0;
    virtual SafeItem<ErrorInfo> PostStopAudioOutputHardware(Event* done) = 0;
    virtual SafeItem<ErrorInfo> PostStartAudioInputAndOutputHardware(Event* done) = 0;
    virtual SafeItem<ErrorInfo> PostStopAudioInputAndOutputHardware(Event* done) = 0;

    SafeItem<ErrorInfo> InitAudioOutputDevice(String device);
    void ExitAudioOutputDevice();

    SafeItem<ErrorInfo> DoInitAudioOutputDevice(String device);
    SafeItem<ErrorInfo> DoExitAudioOutputDevice();
    SafeItem<ErrorInfo> DoStartAudioOutputHardware();
    SafeItem<ErrorInfo> DoStopAudioOutputHardware();
    SafeItem<ErrorInfo> DoStartAudioInputAndOutputHardware();

    void SetInitAudioOutputDeviceCompletedEvent(SafeItem<ErrorInfo> result);
    void SetExitAudioOutputDeviceCompletedEvent(SafeItem<ErrorInfo> result);
    void SetStartAudioOutputHardwareCompletedEvent(SafeItem<ErrorInfo> result);
    void SetStopAudioOutputHardwareCompletedEvent(SafeItem<ErrorInfo> result);

    SafeItem<ErrorInfo> SetEnforcedOutputParameters(AudioBuffersFormat format, std::type_index sampleType,
                                                    double rate, double packetMs);
    AudioBuffersFormat EnforcedOutputFormat() const { return chainFormat.buffersFormat; }
    std::type_index EnforcedOutputType() const { return chainFormat.sampleType; }
    double EnforcedSampleRate() const { return chainFormat.rate; }
    unsigned EnforcedSampleCount() const { return chainFormat.frames; }
    int EnforcedChannelCount() const { return chainFormat.channels; }
    double EnforcedPacketDuration() const { return chainFormat.durationMs; }

    void RegisterOutputStartingCallback(AudioStartingCallback callback) { startingCallback = callback; }
    VArray<String, String> GetSpeakers() { return DeviceNames(false); }
    // Takes the back end again (the same one when it is still held), registered, volume 100.
    void ReinstateOnResume();

private:
    SafeItem<ErrorInfo> PrepareAndStart(bool input);
};

} // namespace ZEP::zepaudio
