// The device back end: lists devices, passes formats on, starts and stops the capture and the
// playback device (each through a small front holding the device wrapper) and carries every
// device buffer to the capture and output managers. Stopping a side goes through a short-lived
// thread, so that the caller's wait for it is bounded.
#pragma once

#include "audio/MiniAudioWrapper.h"

#include <zepgen/Containers.h>
#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>

#include <memory>
#include <typeindex>

namespace ZEP {

class AudioCaptureManagerInterface;
class AudioOutputManagerInterface;

// True when the event was set within ms milliseconds.
bool WaitForAudioEvent(Event& event, int ms);

class AudioManagerImpInterface {
public:
    virtual ~AudioManagerImpInterface() = default;
    virtual String GetDefaultDeviceName() = 0;
    virtual String GetSpeakerPhoneDeviceName() = 0;
    virtual bool IsCaptureRunning() = 0;
    virtual bool IsPlaybackRunning() = 0;
    virtual bool PreemptiveMicrophonePermissionGranted(bool& asked) = 0;
    virtual VArray<String, String> GetDeviceNames(bool capture) = 0;
    virtual SafeItem<ErrorInfo> SetCaptureFormat(std::type_index sampleType, double rate, double bufferMs,
                                                 int channels) = 0;
    virtual SafeItem<ErrorInfo> SetPlaybackFormat(std::type_index sampleType, double rate, double bufferMs,
                                                  int channels) = 0;
    virtual void StartAudioHardware(Event* done, SafeItem<ErrorInfo>& result, String captureDevice,
                                    int captureChannels, String playbackDevice, int playbackChannels) = 0;
    virtual void StopAudioHardware(Event* done, SafeItem<ErrorInfo>& result, bool input, bool output) = 0;
};

class AudioManagerImp;

// One side's hold on the device wrapper; a stop thread shares it, so the wrapper stays while a
// stop may still run.
class AudioDeviceFront {
public:
    AudioDeviceFront(bool capture);
    virtual ~AudioDeviceFront();
    AudioDeviceFront(AudioDeviceFront const&) = delete;
    AudioDeviceFront& operator=(AudioDeviceFront const&) = delete;

    // Start: selects the device, then starts it; the event is set at its first buffer or at once
    // on failure. Stop: stops and releases it, then sets the event.
    void StartStopDevice(std::shared_ptr<Event> event, SafeItem<ErrorInfo>& result, String device,
                         bool start);

    MiniAudioWrapperInterface* wrapper;
    bool const capture;
};

class AudioCaptureManagerImp : public AudioDeviceFront {
public:
    AudioCaptureManagerImp()
        : AudioDeviceFront(true)
    {
    }
};

class AudioOutputManagerImp : public AudioDeviceFront {
public:
    AudioOutputManagerImp()
        : AudioDeviceFront(false)
    {
    }
};

class AudioManagerImp : public AudioManagerImpInterface {
public:
    // How long a start waits for the first buffer and a stop for its thread.
    static constexpr int deviceWaitMs = 5000;

    AudioManagerImp();
    ~AudioManagerImp() override;

    String GetDefaultDeviceName() override { return u"DEVICE_DEFAULT"; }
    String GetSpeakerPhoneDeviceName() override { return u"SPEAKERPHONE"; }
    bool IsCaptureRunning() override;
    bool IsPlaybackRunning() override;
    bool PreemptiveMicrophonePermissionGranted(bool& asked) override;
    VArray<String, String> GetDeviceNames(bool capture) override;
    SafeItem<ErrorInfo> SetCaptureFormat(std::type_index sampleType, double rate, double bufferMs,
                                         int channels) override;
    SafeItem<ErrorInfo> SetPlaybackFormat(std::type_index sampleType, double rate, double bufferMs,
                                          int channels) override;
    void StartAudioHardware(Event* done, SafeItem<ErrorInfo>& result, String captureDevice,
                            int captureChannels, String playbackDevice, int playbackChannels) override;
    void StopAudioHardware(Event* done, SafeItem<ErrorInfo>& result, bool input, bool output) override;

    // A started device that has failed since (unplugged), told in the user's language with the
    // device's words; none when both run or are stopped.
    SafeItem<ErrorInfo> RunningFailure();

    void SetCaptureManager(AudioCaptureManagerInterface* manager) { captureManager = manager; }
    void SetOutputManager(AudioOutputManagerInterface* manager) { outputManager = manager; }

private:
    friend AudioManagerImp* CreateAudioManagerImp();

    bool StartSide(AudioDeviceFront& front, String device, SafeItem<ErrorInfo>& result);
    void StopSide(std::shared_ptr<AudioDeviceFront> const& front, SafeItem<ErrorInfo>& result);
    void SetRunning(bool capture, bool running);

    void OnCaptureOpened();
    void OnCaptureData(float* frames, unsigned count);
    void OnCaptureLost(uint64_t frames);
    void OnPlaybackOpened();
    void OnPlaybackData(float* frames, unsigned count);

    AudioCaptureManagerInterface* captureManager;
    AudioOutputManagerInterface* outputManager;
    int captureChannels;
    int captureOffset;
    int playbackChannels;
    int playbackOffset;
    unsigned playbackFrames;
    double playbackRate;
    std::shared_ptr<AudioCaptureManagerImp> captureFront;
    std::shared_ptr<AudioOutputManagerImp> outputFront;
    bool captureRunning ZEP_GUARDED_BY(lock);
    bool playbackRunning ZEP_GUARDED_BY(lock);
    CritSection lock;
};

// Makes a back end, the process-wide one from now on, with both fronts and the data functions.
AudioManagerImp* CreateAudioManagerImp();
// The back end made last, or null.
AudioManagerImp* CurrentAudioManagerImp();

} // namespace ZEP
