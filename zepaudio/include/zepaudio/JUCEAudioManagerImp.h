// The device back end over JUCE's audio devices: one process-wide object that lists devices,
// opens one input and one output device as a single JUCE device, chooses its rate and buffer
// size from the formats the managers ask for, starts and stops it and hands every block of its
// callback to the capture and output managers. Opening, closing, starting and stopping run on
// the message thread; the callbacks run on JUCE's audio thread.
//
// On the audio thread the block callback allocates nothing and takes no lock of this library.
// JUCE's ALSA device's thread holds that device's callback lock (a juce::CriticalSection) around
// every block it hands on. Its only other holder is the device's start and stop, on the message
// thread, which hold it just to set the callback pointer, after the about-to-start call and before
// the stopped call (both on that thread). So while a device runs its thread always finds the lock
// free and never waits for it; a block that meets a start or a stop waits at most for that one
// pointer to be set. JUCE's device manager only makes the devices: it never opens or starts one,
// as it would with its own callback, which takes the manager's callback lock on every block.
//
// Below JUCE, on the real ALSA back end, the device's thread also takes alsa-lib's own lock of
// each PCM three or four times a period. Nothing else uses the PCM while it runs, so the lock is
// always free; but the plugins behind the "default" device (dmix, dsnoop, the sound server's)
// add locks of their own, shared with other programs, that can make a period wait. A user who
// wants no lock at all in a period chooses a "hw:" device, which has no plugin, and sets
// LIBASOUND_THREAD_SAFE=0 in the program's environment, which turns alsa-lib's own lock off.
#pragma once

#include <zepgen/Containers.h>
#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>

#include <atomic>
#include <memory>
#include <typeindex>
#include <vector>

namespace juce {
class AudioDeviceManager;
class AudioIODevice;
} // namespace juce

namespace ZEP::zepaudio {

class AudioCaptureManager;
class AudioOutputManager;

class AudioManagerImpInterface {
public:
    virtual ~AudioManagerImpInterface() = default;
    virtual void InitDeviceManager(Event* done) = 0;
    virtual void Release() = 0;
    virtual bool PreemptiveMicrophonePermissionGranted(bool& asked) = 0;
    virtual VArray<String, String> GetDeviceNames(bool input) = 0;
    virtual SafeItem<ErrorInfo> InitDevices(String inputName, String outputName) = 0;
    virtual SafeItem<ErrorInfo> SetCaptureFormat(std::type_index sampleType, double rate, double packetMs,
                                                 int channels) = 0;
    virtual SafeItem<ErrorInfo> SetPlaybackFormat(std::type_index sampleType, double rate, double packetMs,
                                                  int channels) = 0;
    virtual SafeItem<ErrorInfo> StartAudioHardware(bool input, bool output) = 0;
    virtual SafeItem<ErrorInfo> StopAudioHardware(bool input, bool output) = 0;
    virtual void CloseInputDevice() = 0;
    virtual void CloseOutputDevice() = 0;

    AudioCaptureManager* captureManager = nullptr; // not owned
    AudioOutputManager* outputManager = nullptr; // not owned
};

class JUCEAudioManagerImp : public AudioManagerImpInterface {
public:
    // How long a start waits for the device's about-to-start callback, and a stop for its stop.
    static constexpr int deviceWaitMs = 2000;

    // Adds one reference, making the instance on first use.
    static JUCEAudioManagerImp* GetInstance();

    void InitDeviceManager(Event* done) override;
    // One reference less; the last deletes the instance.
    void Release() override;
    bool PreemptiveMicrophonePermissionGranted(bool& asked) override;
    VArray<String, String> GetDeviceNames(bool input) override;
    SafeItem<ErrorInfo> InitDevices(String inputName, String outputName) override;
    SafeItem<ErrorInfo> SetCaptureFormat(std::type_index sampleType, double rate, double packetMs,
                                         int channels) override;
    SafeItem<ErrorInfo> SetPlaybackFormat(std::type_index sampleType, double rate, double packetMs,
                                          int channels) override;
    SafeItem<ErrorInfo> StartAudioHardware(bool input, bool output) override;
    SafeItem<ErrorInfo> StopAudioHardware(bool input, bool output) override;
    void CloseInputDevice() override;
    void CloseOutputDevice() override;

    bool IsRunning();
    juce::AudioDeviceManager& GetDeviceManager() { return *deviceManager; }

    // The lowest of the sorted values that is at least every wanted minimum, else the highest;
    // 0 when there is nothing to choose from.
    static double ChooseAtLeast(std::vector<double> const& sorted, double minimum);

    class AudioCallback;

private:
    JUCEAudioManagerImp();
    ~JUCEAudioManagerImp() override;
    void CloseDevice();
    // Chooses rate, buffer size and channels, opens and starts the device.
    SafeItem<ErrorInfo> OpenAndStart(bool input, bool output) ZEP_REQUIRES(runningLock);

    std::unique_ptr<AudioCallback> callback;
    Event startedEvent;
    Event stoppedEvent;
    String inputName;
    String outputName;
    std::atomic<bool> inputWanted;
    std::atomic<bool> outputWanted;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    // InitDevices has set the devices up; the device itself is always the device manager's
    // present one, which its initialisation may have replaced.
    bool devicesSetUp;
    bool initialised;
    // Read by the audio thread without a lock; changed under the running lock.
    std::atomic<bool> running;
    CritSection runningLock;
    double captureRate;
    double playbackRate;
    double capturePacketMs;
    double playbackPacketMs;
    int captureChannels;
    int playbackChannels;
    int capturePosition;
    int playbackPosition;
};

} // namespace ZEP::zepaudio
