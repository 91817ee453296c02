/*
 * Drives the microphone and speaker devices through a shared wrapper and routes their callbacks to
 * the capture and output managers. CreateAudioManagerImp makes the back end, records it as current
 * and registers data, open and loss callbacks that call back into it. Starting waits on an event
 * for each side's first buffer within deviceWaitMs. Stopping runs each side's device stop on its
 * own detached thread and waits twice as long. captureRunning and playbackRunning, read and
 * written under lock, decide which sides a stop or failure check touches.
 */
#include "audio/AudioManagerImp.h"

#include "audio/AudioCaptureManager.h"
#include "audio/AudioOutputManager.h"

#include <zeputil/Native.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace ZEP {

namespace {

// Holds the last back end made by CreateAudioManagerImp, for CurrentAudioManagerImp to return.
std::atomic<AudioManagerImp*> currentBackEnd{nullptr};

// What a stop thread shares with the caller that waits for it.
struct StopJob {
    std::shared_ptr<AudioDeviceFront> front;
    std::shared_ptr<Event> completion = std::make_shared<Event>(true);
    Mutex lock;
    SafeItem<ErrorInfo> result ZEP_GUARDED_BY(lock);
};

// The stop thread. The device's stop waits for the data callback in progress and lets none
// follow, so the device is never released under a running callback.
void RunStop(std::shared_ptr<StopJob> job)
{
    pthread_setname_np(pthread_self(), "LocalThread");
    SafeItem<ErrorInfo> result;
    auto const stopped = std::make_shared<Event>(true);
    std::shared_ptr<AudioDeviceFront> front = std::move(job->front);
    front->StartStopDevice(stopped, result, String(), false);
    // The device is let go before the caller hears of the stop: a back end made after it then
    // finds no earlier device layer still alive.
    front.reset();
    // The result is stored under the job's lock, which the caller also takes before reading it.
    MutexLock hold(job->lock);
    job->result = result;
    job->completion->Set();
}

} // namespace

bool WaitForAudioEvent(Event& event, int ms)
{
    SVArray<Event*, Event*> events;
    events.Add(&event);
    // True only when the wait ends on this event, index 0; any other return, such as a timeout,
    // gives false.
    return WaitOnEvents(events, ms) == 0;
}

AudioDeviceFront::AudioDeviceFront(bool capture)
    : wrapper(MiniAudioWrapper::GetInstance())
    , capture(capture)
{
}

// Pairs with the MiniAudioWrapper::GetInstance call made by the constructor.
AudioDeviceFront::~AudioDeviceFront() { MiniAudioWrapper::ReleaseInstance(); }

void AudioDeviceFront::StartStopDevice(std::shared_ptr<Event> event, SafeItem<ErrorInfo>& result,
                                       String device, bool start)
{
    if (start) {
        result = capture ? wrapper->SelectCaptureDevice(device) : wrapper->SelectPlaybackDevice(device);
        // A failed device selection sets the event at once, so a caller waiting on it is not held
        // until its timeout, and the device is never started.
        if (result.GetItem()) {
            event->Set();
            return;
        }
    }
    if (capture)
        wrapper->StartCapture(std::move(event), result, start);
    else
        wrapper->StartPlayback(std::move(event), result, start);
}

AudioManagerImp::AudioManagerImp()
    : captureManager(nullptr)
    , outputManager(nullptr)
    , captureChannels(0)
    , captureOffset(0)
    , playbackChannels(0)
    , playbackOffset(0)
    , playbackFrames(0)
    , playbackRate(0.0)
    , captureFront(std::make_shared<AudioCaptureManagerImp>())
    , outputFront(std::make_shared<AudioOutputManagerImp>())
    , captureRunning(false)
    , playbackRunning(false)
    , lock("AudioManagerImp")
{
}

AudioManagerImp::~AudioManagerImp()
{
    // Running devices stop before the managers they feed can go.
    SafeItem<ErrorInfo> ignored;
    Event done(true);
    // Both sides are asked, but StopAudioHardware narrows this to the ones marked running, so a
    // back end that never started stops nothing.
    StopAudioHardware(&done, ignored, true, true);
    AudioManagerImp* self = this;
    // Only the current back end clears the wrapper's callbacks; the compare_exchange leaves a
    // newer back end's registration alone.
    if (currentBackEnd.compare_exchange_strong(self, nullptr)) {
        captureFront->wrapper->SetCaptureDataFunction(nullptr, nullptr);
        captureFront->wrapper->SetCaptureLossFunction(nullptr);
        outputFront->wrapper->SetPlaybackDataFunction(nullptr, nullptr);
    }
}

AudioManagerImp* CreateAudioManagerImp()
{
    auto* backEnd = new AudioManagerImp;
    // Each new back end replaces the previous one as current, even while that one still exists.
    currentBackEnd = backEnd;
    MiniAudioWrapperInterface* wrapper = backEnd->captureFront->wrapper;
    wrapper->SetCaptureDataFunction(
        [backEnd](float* frames, unsigned count) { backEnd->OnCaptureData(frames, count); },
        [backEnd] { backEnd->OnCaptureOpened(); });
    wrapper->SetCaptureLossFunction([backEnd](uint64_t frames) { backEnd->OnCaptureLost(frames); });
    wrapper->SetPlaybackDataFunction(
        [backEnd](float* frames, unsigned count) { backEnd->OnPlaybackData(frames, count); },
        [backEnd] { backEnd->OnPlaybackOpened(); });
    return backEnd;
}

AudioManagerImp* CurrentAudioManagerImp() { return currentBackEnd.load(); }

bool AudioManagerImp::IsCaptureRunning()
{
    CritSectionLock hold(&lock);
    return captureRunning;
}

bool AudioManagerImp::IsPlaybackRunning()
{
    CritSectionLock hold(&lock);
    return playbackRunning;
}

bool AudioManagerImp::PreemptiveMicrophonePermissionGranted(bool& asked)
{
    // Permission is reported as granted without asking, so asked always comes back false.
    asked = false;
    return true;
}

VArray<String, String> AudioManagerImp::GetDeviceNames(bool capture)
{
    return capture ? captureFront->wrapper->GetCaptureDeviceNames()
                   : outputFront->wrapper->GetPlaybackDeviceNames();
}

SafeItem<ErrorInfo> AudioManagerImp::SetCaptureFormat(std::type_index sampleType, double rate,
                                                      double bufferMs, int channels)
{
    captureFront->wrapper->SetCaptureFormat(sampleType, rate, bufferMs, channels);
    return SafeItem<ErrorInfo>();
}

SafeItem<ErrorInfo> AudioManagerImp::SetPlaybackFormat(std::type_index sampleType, double rate,
                                                       double bufferMs, int channels)
{
    outputFront->wrapper->SetPlaybackFormat(sampleType, rate, bufferMs, channels);
    return SafeItem<ErrorInfo>();
}

void AudioManagerImp::SetRunning(bool capture, bool running)
{
    CritSectionLock hold(&lock);
    (capture ? captureRunning : playbackRunning) = running;
}

// Starts one side and waits for its first buffer. A device that stays silent is stopped again and
// reported; the event is shared with the device, so nothing is left behind either way.
bool AudioManagerImp::StartSide(AudioDeviceFront& front, String device, SafeItem<ErrorInfo>& result)
{
    auto const started = std::make_shared<Event>(true);
    auto const begun = std::chrono::steady_clock::now();
    front.StartStopDevice(started, result, device, true);
    // The wrapper may have waited for the first buffer already: the whole start keeps to the bound.
    auto const spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    // Example: if the wrapper already spent 300 ms of the bound inside the start call, only the
    // remainder is waited here; past the bound the wait gets 0 ms and only checks the event.
    int const left = std::max(0, deviceWaitMs - static_cast<int>(spent.count()));
    if (!WaitForAudioEvent(*started, left)) {
        SafeItem<ErrorInfo> ignored;
        // The stop uses a fresh event and discards its result, so the message below is what the
        // caller sees.
        front.StartStopDevice(std::make_shared<Event>(true), ignored, String(), false);
        String const text =
            NATIVE(front.capture ? u"The microphone did not start:" : u"The speakers did not start:");
        result = SafeItem<ErrorInfo>(MakeError(text + u" " + device));
    }
    // An error left by the start call or by the timeout ends here, and the side is not marked
    // running.
    if (result.GetItem())
        return false;
    SetRunning(front.capture, true);
    return true;
}

SafeItem<ErrorInfo> AudioManagerImp::RunningFailure()
{
    // Capture is checked before playback, so when both report a failure the microphone's is
    // returned. Sides not marked running are skipped, and an empty reason means no failure.
    for (AudioDeviceFront* front : {static_cast<AudioDeviceFront*>(captureFront.get()),
                                    static_cast<AudioDeviceFront*>(outputFront.get())}) {
        if (!(front->capture ? IsCaptureRunning() : IsPlaybackRunning()))
            continue;
        String const why = front->wrapper->RunningFailure(front->capture);
        if (!why.IsEmpty())
            return SafeItem<ErrorInfo>(MakeError(NATIVE(front->capture ? u"The microphone stopped working:"
                                                                       : u"The speakers stopped working:") +
                                                 u" " + why));
    }
    return SafeItem<ErrorInfo>();
}

void AudioManagerImp::StartAudioHardware(Event* done, SafeItem<ErrorInfo>& result, String captureDevice,
                                         int captureChannelCount, String playbackDevice,
                                         int playbackChannelCount)
{
    // The result is cleared first, so a caller sees only errors from this start.
    result = SafeItem<ErrorInfo>();
    bool captureStarted = false;
    if (captureChannelCount >= 1) {
        // The per-side offset handed to the manager with each data callback starts again at zero
        // for a new run.
        captureOffset = 0;
        captureStarted = StartSide(*captureFront, captureDevice, result);
    }
    if (!result.GetItem() && playbackChannelCount >= 1) {
        playbackOffset = 0;
        // If playback fails after capture started, capture is stopped again so no half-started
        // pair is left running. That stop's own result is dropped and playback's error stays in
        // result.
        if (!StartSide(*outputFront, playbackDevice, result) && captureStarted) {
            SafeItem<ErrorInfo> stopResult;
            Event stopped(true);
            StopAudioHardware(&stopped, stopResult, true, false);
        }
    }
    if (done)
        done->Set();
}

// Stops one side on its stop thread and waits for it. When the thread does not finish in time the
// side stays marked as running: its device may still be stopping.
void AudioManagerImp::StopSide(std::shared_ptr<AudioDeviceFront> const& front, SafeItem<ErrorInfo>& result)
{
    // The job is shared with the detached thread, so it stays alive if this wait times out and the
    // thread finishes later.
    auto job = std::make_shared<StopJob>();
    job->front = front;
    try {
        std::thread(RunStop, job).detach();
    } catch (std::exception const&) {
        result = SafeItem<ErrorInfo>(MakeError(u"Couldn't create thread"));
        return;
    }
    // The stop gets twice deviceWaitMs; after a timeout, a later StopAudioHardware call will try
    // this side again.
    if (!WaitForAudioEvent(*job->completion, 2 * deviceWaitMs)) {
        result = SafeItem<ErrorInfo>(MakeError(front->capture ? u"The microphone did not stop in time"
                                                              : u"The speakers did not stop in time"));
        return;
    }
    MutexLock hold(job->lock);
    // A device error is copied only when result holds no error yet, so an earlier side's error is
    // not replaced.
    if (job->result.GetItem()) {
        if (!result.GetItem())
            result = job->result;
        return;
    }
    // Only a stop that finished without error clears the running flag.
    SetRunning(front->capture, false);
}

void AudioManagerImp::StopAudioHardware(Event* done, SafeItem<ErrorInfo>& result, bool input, bool output)
{
    {
        CritSectionLock hold(&lock);
        // The flags are only read under lock; the stops run outside it, and StopSide's SetRunning
        // takes it again.
        input = input && captureRunning;
        output = output && playbackRunning;
    }
    if (input)
        StopSide(captureFront, result);
    if (output)
        StopSide(outputFront, result);
    if (done)
        done->Set();
}

void AudioManagerImp::OnCaptureOpened()
{
    if (!captureManager)
        return;
    AudioBuffersFormat format = Mono;
    double rate = 0.0;
    unsigned frames = 0;
    int channels = 0;
    captureFront->wrapper->GetCaptureFormat(format, rate, frames, channels);
    // The channel count is kept for OnCaptureData, which passes it on with each buffer.
    captureChannels = channels;
    // The device delivers float samples, so the sample type is always float here.
    captureManager->DeviceStarting(typeid(float), rate, static_cast<int>(frames), channels, format);
}

void AudioManagerImp::OnCaptureData(float* frames, unsigned count)
{
    if (captureManager)
        captureManager->AcceptIncomingData(reinterpret_cast<unsigned char const*>(frames), nullptr,
                                           typeid(float), static_cast<int>(count), captureChannels,
                                           captureOffset);
}

void AudioManagerImp::OnCaptureLost(uint64_t frames)
{
    if (captureManager)
        captureManager->DeviceLostFrames(frames);
}

void AudioManagerImp::OnPlaybackOpened()
{
    if (!outputManager)
        return;
    AudioBuffersFormat format = Mono;
    int channels = 0;
    outputFront->wrapper->GetPlaybackFormat(format, playbackRate, playbackFrames, channels);
    playbackChannels = channels;
    outputManager->DeviceStarting(typeid(float), playbackRate, static_cast<int>(playbackFrames), channels,
                                  format);
}

void AudioManagerImp::OnPlaybackData(float* frames, unsigned count)
{
    // Empty callbacks are not passed on to the output manager.
    if (outputManager && count != 0)
        outputManager->WriteOutgoingData(reinterpret_cast<unsigned char*>(frames), nullptr, typeid(float),
                                         static_cast<int>(count), playbackChannels, playbackOffset);
}

} // namespace ZEP
