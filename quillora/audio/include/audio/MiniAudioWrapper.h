// The device wrapper: the only code of the engine that talks to the audio I/O layer. A
// reference-counted process-wide object with one capture and one playback device; it lists the
// devices, remembers the chosen device and requested format of each side, opens a device with a
// fixed order of fallbacks and hands every device buffer to the back end's data functions.
#pragma once

#include <zepsndconv/AudioChainFormat.h>

#include <zepgen/Containers.h>
#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>

namespace platform::audio {
class SoundContext;
}

namespace ZEP {

// One device buffer: 32-bit float interleaved frames.
using AudioDataFunction = std::function<void(float* frames, unsigned count)>;
// Frames the microphone lost (an overrun its back end recovered from), told just before the next
// buffer, on the device's thread.
using AudioLossFunction = std::function<void(uint64_t frames)>;
// The device is open and about to start: its format may be asked for.
using AudioOpenedFunction = std::function<void()>;

class MiniAudioWrapperInterface {
public:
    virtual ~MiniAudioWrapperInterface() = default;
    virtual void SetCaptureDataFunction(AudioDataFunction data, AudioOpenedFunction opened) = 0;
    virtual void SetCaptureLossFunction(AudioLossFunction) {}
    virtual void SetPlaybackDataFunction(AudioDataFunction data, AudioOpenedFunction opened) = 0;
    virtual VArray<String, String> GetCaptureDeviceNames() = 0;
    virtual VArray<String, String> GetPlaybackDeviceNames() = 0;
    virtual void SetCaptureFormat(std::type_index sampleType, double rate, double bufferMs, int channels) = 0;
    virtual AudioBuffersFormat GetCaptureFormat(AudioBuffersFormat& format, double& rate, unsigned& frames,
                                                int& channels) = 0;
    virtual void SetPlaybackFormat(std::type_index sampleType, double rate, double bufferMs,
                                   int channels) = 0;
    virtual AudioBuffersFormat GetPlaybackFormat(AudioBuffersFormat& format, double& rate, unsigned& frames,
                                                 int& channels) = 0;
    virtual SafeItem<ErrorInfo> SelectCaptureDevice(String name) = 0;
    virtual SafeItem<ErrorInfo> SelectPlaybackDevice(String name) = 0;
    // Start: returns once the device's first buffer has been handed on, the event set, or after
    // waiting firstBufferWaitMs for it in vain, the event left clear; on failure at once, the
    // event set. Stop: set when the device has stopped and been released.
    virtual void StartCapture(std::shared_ptr<Event> event, SafeItem<ErrorInfo>& result, bool start) = 0;
    virtual void StartPlayback(std::shared_ptr<Event> event, SafeItem<ErrorInfo>& result, bool start) = 0;
    // The device's own words when the side's started device has failed since (unplugged); else
    // empty.
    virtual String RunningFailure(bool capture) = 0;
};

class MiniAudioWrapper : public MiniAudioWrapperInterface {
public:
    // How long a start waits for the device's first buffer. The device's thread tells it with a
    // post that takes no lock, so that its calls take no lock at all.
    static constexpr int firstBufferWaitMs = 5000;

    // Adds one reference, making the instance (and its audio context) on first use.
    static MiniAudioWrapper* GetInstance();
    // Gives one reference back; the last deletes the instance.
    static void ReleaseInstance();

    void SetCaptureDataFunction(AudioDataFunction data, AudioOpenedFunction opened) override;
    void SetCaptureLossFunction(AudioLossFunction lost) override;
    void SetPlaybackDataFunction(AudioDataFunction data, AudioOpenedFunction opened) override;
    VArray<String, String> GetCaptureDeviceNames() override;
    VArray<String, String> GetPlaybackDeviceNames() override;
    void SetCaptureFormat(std::type_index sampleType, double rate, double bufferMs, int channels) override;
    AudioBuffersFormat GetCaptureFormat(AudioBuffersFormat& format, double& rate, unsigned& frames,
                                        int& channels) override;
    void SetPlaybackFormat(std::type_index sampleType, double rate, double bufferMs, int channels) override;
    AudioBuffersFormat GetPlaybackFormat(AudioBuffersFormat& format, double& rate, unsigned& frames,
                                         int& channels) override;
    SafeItem<ErrorInfo> SelectCaptureDevice(String name) override;
    SafeItem<ErrorInfo> SelectPlaybackDevice(String name) override;
    void StartCapture(std::shared_ptr<Event> event, SafeItem<ErrorInfo>& result, bool start) override;
    void StartPlayback(std::shared_ptr<Event> event, SafeItem<ErrorInfo>& result, bool start) override;
    String RunningFailure(bool capture) override;

    // Why the audio context could not be made; empty when it is ready.
    String ContextProblem() const;

    struct Side;

private:
    MiniAudioWrapper();
    ~MiniAudioWrapper() override;

    void RefreshDeviceLists();
    VArray<String, String> DeviceNames(bool capturing);
    void SetFormat(Side& side, std::type_index sampleType, double rate, double bufferMs, int channels);
    SafeItem<ErrorInfo> SelectDevice(bool capturing, String name);
    SafeItem<ErrorInfo> SetUpDevice(Side& side);
    void StartSide(Side& side, std::shared_ptr<Event> event, SafeItem<ErrorInfo>& result, bool start);
    AudioBuffersFormat GetFormat(Side& side, AudioBuffersFormat& format, double& rate, unsigned& frames,
                                 int& channels);

    std::unique_ptr<platform::audio::SoundContext> context;
    bool contextReady;
    std::unique_ptr<Side> capture;
    std::unique_ptr<Side> playback;
};

} // namespace ZEP
