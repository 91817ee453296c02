// The program's own audio I/O layer: a context over one back end (ALSA, or simulated devices
// described by a small file), device lists, and devices that exchange 32-bit float interleaved
// frames with a handler on one thread of their own.
//
// Each device runs its handler on its own thread; two calls of one device's handler never
// overlap, a call never gets more frames than the device's period, and Stop and Close return
// only after the call in progress has returned, with none after it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform::audio {

enum class StreamKind { Capture, Playback };

struct DeviceEntry {
    std::string name; // friendly and unique within its list
    std::string id; // what StreamSettings::deviceId takes
};

// Capture: frames holds count recorded frames. Playback: the handler fills count frames.
using FrameHandler = std::function<void(float* frames, unsigned count)>;
// Capture: called on the device's thread just before the handler when the device lost frames
// since its last call (an overrun it recovered from): how many.
using LossHandler = std::function<void(uint64_t frames)>;

struct StreamSettings {
    StreamKind kind = StreamKind::Capture;
    unsigned rate = 0; // Hz; 0 takes the device's own
    unsigned periodMs = 0; // 0 takes the device's own
    std::string deviceId;
    unsigned channels = 0; // 0 takes the device's own
    FrameHandler handler;
    LossHandler lost; // optional
};

class DeviceBackend;
class DeviceStream;

// Chooses the simulated devices when a device file is named: by the context's own setting, else
// by the process-wide one (UseDeviceFile), else by the environment variable QUILLORA_AUDIO_DEVICES.
// Without one, ALSA.
class SoundContext {
public:
    explicit SoundContext(std::string deviceFile = std::string());
    ~SoundContext();
    SoundContext(SoundContext const&) = delete;
    SoundContext& operator=(SoundContext const&) = delete;

    // The process-wide device file for contexts made later ("" returns to the environment variable).
    static void UseDeviceFile(std::string path);

    bool Ready() const { return backend != nullptr; }
    // Why the context is not ready.
    std::string const& Problem() const { return problem; }
    std::string BackendName() const;

    bool ListDevices(std::vector<DeviceEntry>& capture, std::vector<DeviceEntry>& playback,
                     std::string& error);

private:
    friend class SoundDevice;
    std::unique_ptr<DeviceBackend> backend;
    std::string problem;
};

class SoundDevice {
public:
    // How long Stop waits for a handler call in progress.
    static constexpr int stopWaitMs = 5000;

    explicit SoundDevice(SoundContext& context);
    // Closes the device (see Close).
    ~SoundDevice();
    SoundDevice(SoundDevice const&) = delete;
    SoundDevice& operator=(SoundDevice const&) = delete;

    // Opens the device with exactly the settings' rate and channels (or its own for 0).
    bool Open(StreamSettings const& settings, std::string& error);
    // Stops the device when it runs, then releases it. A thread whose handler call did not
    // return in time keeps what it uses until it ends; false then.
    bool Close();
    // Starts the handler thread. A speaker's first call comes at once, a microphone's after one
    // period.
    bool Start(std::string& error);
    // Asks the thread to end and waits up to stopWaitMs for it; false when it did not end.
    bool Stop();

    bool IsOpen() const { return stream != nullptr; }
    bool IsRunning() const { return thread.joinable(); }
    // True, with the device's words in why, when the started device has failed since (unplugged,
    // its driver gone): its thread has ended. Not for the device's thread.
    bool Failed(std::string& why) const;
    // The open device's format.
    unsigned Rate() const;
    unsigned Channels() const;
    unsigned PeriodFrames() const;

private:
    struct Runner;

    SoundContext& context;
    std::shared_ptr<DeviceStream> stream;
    FrameHandler handler;
    LossHandler lost;
    std::shared_ptr<Runner> runner;
    std::thread thread;
};

} // namespace platform::audio
