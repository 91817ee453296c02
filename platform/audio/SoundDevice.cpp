/*
 * Picks the audio back end for a SoundContext and runs a stream of it on a worker thread for each
 * SoundDevice. The device file comes from the constructor's argument, else UseDeviceFile's
 * process-wide path, else an environment variable; with none, ALSA is used. Open gets a stream,
 * and Start begins it and hands it to a Runner thread that feeds periods to the handler until Stop
 * raises its flag.
 */
#include "platform/audio/SoundDevice.h"

#include "DeviceBackend.h"
#include "platform/locks/Mutex.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>

namespace platform::audio {

namespace {

platform::locks::Mutex deviceFileLock;
std::string processDeviceFile ZEP_GUARDED_BY(deviceFileLock);

// The lock is held only while the process-wide path is read; the environment is read last.
std::string ChosenDeviceFile(std::string const& own)
{
    if (!own.empty())
        return own;
    {
        platform::locks::MutexLock hold(deviceFileLock);
        if (!processDeviceFile.empty())
            return processDeviceFile;
    }
    char const* fromEnvironment = std::getenv("QUILLORA_AUDIO_DEVICES");
    return fromEnvironment ? fromEnvironment : "";
}

// How long one wait of the handler thread for its device lasts before it looks at the stop flag.
constexpr int periodWaitMs = 100;

} // namespace

// If the file back end is not made, backend stays null and problem is what Open and ListDevices
// report.
SoundContext::SoundContext(std::string deviceFile)
{
    std::string const file = ChosenDeviceFile(deviceFile);
    if (file.empty())
        backend = MakeAlsaBackend();
    else
        backend = MakeFileBackend(file, problem);
}

SoundContext::~SoundContext() = default;

void SoundContext::UseDeviceFile(std::string path)
{
    platform::locks::MutexLock hold(deviceFileLock);
    processDeviceFile = std::move(path);
}

std::string SoundContext::BackendName() const { return backend ? backend->Name() : std::string(); }

bool SoundContext::ListDevices(std::vector<DeviceEntry>& capture, std::vector<DeviceEntry>& playback,
                               std::string& error)
{
    // Cleared first, so a failing call leaves empty lists rather than stale ones.
    capture.clear();
    playback.clear();
    if (!backend) {
        error = problem;
        return false;
    }
    return backend->ListDevices(capture, playback, error);
}

// What the handler thread shares with its device; the thread keeps it alive until it ends.
struct SoundDevice::Runner {
    std::shared_ptr<DeviceStream> stream;
    FrameHandler handler;
    LossHandler lost;
    std::vector<float> buffer;
    std::atomic<bool> stopAsked{false};
    std::atomic<bool> failed{false};
    platform::locks::Mutex lock;
    std::condition_variable changed;
    bool finished ZEP_GUARDED_BY(lock) = false;

    void Run()
    {
        // Lost frames are reported before the period they precede, and the handler is no longer
        // called once a stop is asked.
        PeriodDelivery const deliver = [this](float* frames, unsigned count) {
            if (stopAsked.load())
                return false;
            if (uint64_t const missing = stream->TakeLostFrames(); missing > 0 && lost)
                lost(missing);
            handler(frames, count);
            return true;
        };
        while (!stopAsked.load())
            if (stream->RunPeriod(buffer.data(), deliver, periodWaitMs) == PeriodOutcome::Failed) {
                ProbePeriod(true);
                // The release store pairs with the acquire load in Failed, so a caller that sees
                // the flag also sees what the thread wrote before it.
                failed.store(true, std::memory_order_release);
                ProbePeriod(false);
                break;
            }
        // finished is set only after End, so Stop's wait covers the stream's shutdown too.
        stream->End();
        platform::locks::MutexLock hold(lock);
        finished = true;
        changed.notify_all();
    }
};

SoundDevice::SoundDevice(SoundContext& context)
    : context(context)
{
}

SoundDevice::~SoundDevice() { Close(); }

bool SoundDevice::Open(StreamSettings const& settings, std::string& error)
{
    if (stream) {
        error = "The device is already open";
        return false;
    }
    if (!context.backend) {
        error = context.problem.empty() ? "No audio back end" : context.problem;
        return false;
    }
    if (!settings.handler) {
        error = "No frame handler";
        return false;
    }
    std::unique_ptr<DeviceStream> opened = context.backend->OpenStream(settings, error);
    if (!opened)
        return false;
    stream = std::move(opened);
    handler = settings.handler;
    lost = settings.lost;
    return true;
}

bool SoundDevice::Close()
{
    bool const stopped = Stop();
    stream.reset();
    handler = nullptr;
    lost = nullptr;
    return stopped;
}

bool SoundDevice::Start(std::string& error)
{
    if (!stream) {
        error = "The device is not open";
        return false;
    }
    // A running thread means Start already succeeded, so a second call does nothing.
    if (thread.joinable())
        return true;
    // Whatever the back end meets in its files or its library is the device's error, never a throw.
    bool begun = false;
    try {
        begun = stream->Begin(error);
    } catch (std::exception const& e) {
        error = std::string("The device could not start: ") + e.what();
    }
    if (!begun)
        return false;
    runner = std::make_shared<Runner>();
    runner->stream = stream;
    runner->handler = handler;
    runner->lost = lost;
    // One period of interleaved samples: 480 frames of 2 channels take 960 floats.
    runner->buffer.assign(static_cast<size_t>(stream->PeriodFrames()) * stream->Channels(), 0.0f);
    try {
        // The lambda holds its own copy of the shared pointer, so the Runner lives as long as the
        // thread, even after Stop drops runner.
        thread = std::thread([run = runner] { run->Run(); });
    } catch (std::exception const&) {
        // The stream has already begun, so it is ended before the failure is reported.
        stream->End();
        runner.reset();
        error = "Cannot start the device thread";
        return false;
    }
    return true;
}

bool SoundDevice::Stop()
{
    if (!thread.joinable())
        return true;
    runner->stopAsked.store(true);
    bool ended;
    {
        platform::locks::MutexLock hold(runner->lock);
        // Waits at most stopWaitMs for Run to mark itself finished; a handler slower than that
        // makes Stop return false.
        ended = runner->changed.wait_for(hold.Native(), std::chrono::milliseconds(stopWaitMs),
                                         [this]() ZEP_REQUIRES(runner->lock) { return runner->finished; });
    }
    if (ended)
        thread.join();
    else
        thread.detach(); // it ends on its own and frees what it holds
    // With runner gone, Failed returns false until the next Start.
    runner.reset();
    return ended;
}

bool SoundDevice::Failed(std::string& why) const
{
    if (!runner || !runner->failed.load(std::memory_order_acquire))
        return false;
    why = stream->FailureText();
    return true;
}

unsigned SoundDevice::Rate() const { return stream ? stream->Rate() : 0; }
unsigned SoundDevice::Channels() const { return stream ? stream->Channels() : 0; }
unsigned SoundDevice::PeriodFrames() const { return stream ? stream->PeriodFrames() : 0; }

} // namespace platform::audio
