// The microphone side of the library's engine and the head of the recording chain. Device work
// runs on the message thread: each public operation asks the application, through a hook, to
// post the matching operation message, and waits for its completion.
#pragma once

#include "zepaudio/AudioBackEndClient.h"
#include "zepaudio/LibraryChainFormat.h"

#include <zepgen/Containers.h>
#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>
#include <zepsndconv/AudioStreamConverter.h>
#include <zepsndconv/CaptureChainHead.h>

#include <typeindex>

namespace ZEP::zepaudio {

class AudioCaptureManagerInterface {
public:
    virtual ~AudioCaptureManagerInterface() = default;
    virtual void DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                                AudioBuffersFormat format) = 0;
    virtual bool AcceptIncomingData(unsigned char const* first, unsigned char const* second,
                                    std::type_index sampleType, int frames, int channels, int& offset) = 0;
    virtual SafeItem<ErrorInfo> StartAudioInputHardware() = 0;
    virtual SafeItem<ErrorInfo> StopAudioInputHardware() = 0;
    virtual SafeItem<ErrorInfo> StartAudioInputAndOutputHardware() = 0;
    virtual SafeItem<ErrorInfo> StopAudioInputAndOutputHardware() = 0;
};

class AudioCaptureManager : public AudioCaptureManagerInterface,
                            public CaptureChainHead,
                            public AudioBackEndClient {
public:
    AudioCaptureManager();
    ~AudioCaptureManager() override;

    // On the audio thread before a run's first buffer: sizes the ring and the converter anew.
    void DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                        AudioBuffersFormat format) override;
    // On the audio thread: converts the buffer; whole packets go into the chain.
    bool AcceptIncomingData(unsigned char const* first, unsigned char const* second,
                            std::type_index sampleType, int frames, int channels, int& offset) override;
    SafeItem<ErrorInfo> StartAudioInputHardware() override;
    SafeItem<ErrorInfo> StopAudioInputHardware() override;
    SafeItem<ErrorInfo> StartAudioInputAndOutputHardware() override;
    SafeItem<ErrorInfo> StopAudioInputAndOutputHardware() override;
    virtual int GetMicFixedBufferSize();

    // The application posts the matching operation message carrying this manager and the event.
    virtual SafeItem<ErrorInfo> PostInitAudioInputDevice(String device, Event* done) = 0;
    virtual SafeItem<ErrorInfo> PostExitAudioInputDevice(Event* done) = 0;
    virtual SafeItem<ErrorInfo> PostStartAudioInputHardware(Event* done) = 0;
    virtual SafeItem<ErrorInfo> PostStopAudioInputHardware(Event* done) = 0;
    virtual SafeItem<ErrorInfo> PostStartAudioInputAndOutputHardware(Event* done) = 0;
    virtual SafeItem<ErrorInfo> PostStopAudioInputAndOutputHardware(Event* done) = 0;

    SafeItem<ErrorInfo> InitAudioInputDevice(String device);
    void ExitAudioInputDevice();

    // The steps, on the message thread.
    SafeItem<ErrorInfo> DoInitAudioInputDevice(String device);
    SafeItem<ErrorInfo> DoExitAudioInputDevice();
    SafeItem<ErrorInfo> DoStartAudioInputHardware();
    SafeItem<ErrorInfo> DoStopAudioInputHardware();
    SafeItem<ErrorInfo> DoStartAudioInputAndOutputHardware();

    void SetInitAudioInputDeviceCompletedEvent(SafeItem<ErrorInfo> result);
    void SetExitAudioInputDeviceCompletedEvent(SafeItem<ErrorInfo> result);
    void SetStartAudioInputHardwareCompletedEvent(SafeItem<ErrorInfo> result);
    void SetStopAudioInputHardwareCompletedEvent(SafeItem<ErrorInfo> result);

    SafeItem<ErrorInfo> SetEnforcedCaptureParameters(AudioBuffersFormat format, std::type_index sampleType,
                                                     double rate, double packetMs);
    AudioBuffersFormat EnforcedInputFormat() const { return chainFormat.buffersFormat; }
    std::type_index EnforcedInputType() const { return chainFormat.sampleType; }
    double EnforcedSampleRate() const { return chainFormat.rate; }
    unsigned EnforcedSampleCount() const { return chainFormat.frames; }
    int EnforcedChannelCount() const { return chainFormat.channels; }
    double EnforcedPacketDuration() const { return chainFormat.durationMs; }

    void RegisterCaptureStartingCallback(AudioStartingCallback callback) { startingCallback = callback; }
    VArray<String, String> GetMicrophones() { return DeviceNames(true); }
    bool PreemptiveMicrophonePermissionGranted(bool& asked);
    // Takes the back end again (the same one when it is still held), registered, mic not muted.
    void ReinstateOnResume();
    void MuteMic(bool mute) { muted = mute; }
    bool MicMuted() const { return muted.load(); }
};

} // namespace ZEP::zepaudio
