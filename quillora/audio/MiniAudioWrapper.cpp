/*
 * Drives one capture and one playback sound device through a shared, reference-counted instance.
 * Each Side keeps its device list, chosen name, requested format and callbacks under its own lock;
 * SelectDevice only records the name, and StartSide opens the device, trying fallback formats,
 * then starts it and waits for the first buffer. The device thread reaches the callbacks through a
 * CallbackTarget it shares, so a side can drop its copy on stop while that thread still holds one.
 * Code that locks both sides takes capture before playback.
 */
#include "audio/MiniAudioWrapper.h"

#include <platform/audio/SoundDevice.h>
#include <zeputil/Native.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ZEP {

namespace {

using platform::audio::SoundDevice;
using platform::audio::StreamKind;

ZEP::Mutex instanceLock;
// Shared by every GetInstance caller; references counts the calls not yet matched by
// ReleaseInstance.
MiniAudioWrapper* instance ZEP_GUARDED_BY(instanceLock) = nullptr;
int references ZEP_GUARDED_BY(instanceLock) = 0;

// What the device's thread uses; it keeps this alive even when a stop gave up waiting for it.
// The first buffer of a run is told to the starting thread through a post that takes no lock
// and never waits.
struct CallbackTarget {
    AudioDataFunction data;
    AudioLossFunction lost;
    // Set before a start; the first buffer that finds it set clears it and posts started, so each
    // run posts once, and the relaxed load spares later buffers the exchange.
    std::atomic<bool> pending{false};
    WakeSemaphore started;
};

// Rates tried after the requested one, in order.
constexpr unsigned fallbackRates[] = {44100, 32000, 24000, 22050, 16000, 11025, 8000};

} // namespace

struct MiniAudioWrapper::Side {
    Side(StreamKind kind, char16_t const* notFoundOnSelect, char16_t const* notFoundOnSetUp,
         char16_t const* couldNotSetUp, char16_t const* failedToStart)
        : kind(kind)
        , notFoundOnSelect(notFoundOnSelect)
        , notFoundOnSetUp(notFoundOnSetUp)
        , couldNotSetUp(couldNotSetUp)
        , failedToStart(failedToStart)
    {
    }

    StreamKind kind;
    char16_t const* notFoundOnSelect;
    char16_t const* notFoundOnSetUp;
    char16_t const* couldNotSetUp;
    char16_t const* failedToStart;

    ZEP::Mutex lock; // one start or stop of this side at a time
    // Name and id, in name order.
    std::vector<std::pair<String, std::string>> devices ZEP_GUARDED_BY(lock);
    String deviceName ZEP_GUARDED_BY(lock);
    std::type_index sampleType ZEP_GUARDED_BY(lock) = typeid(short);
    double rate ZEP_GUARDED_BY(lock) = 48000.0;
    double bufferMs = 60.0;
    int channels ZEP_GUARDED_BY(lock) = 2;
    AudioDataFunction data;
    AudioLossFunction lost;
    AudioOpenedFunction opened;
    std::unique_ptr<SoundDevice> device;
    // Shared with the stream handlers, which keep it alive after the side resets its copy.
    std::shared_ptr<CallbackTarget> target ZEP_GUARDED_BY(lock);

    std::string const* FindId(String const& name) const ZEP_REQUIRES(lock)
    {
        // Linear search returning the first entry with this name; the pointer is valid only until
        // the list is rebuilt.
        for (auto const& entry : devices)
            if (entry.first == name)
                return &entry.second;
        return nullptr;
    }
};

MiniAudioWrapper* MiniAudioWrapper::GetInstance()
{
    ZEP::MutexLock hold(instanceLock);
    if (!instance)
        instance = new MiniAudioWrapper;
    ++references;
    return instance;
}

void MiniAudioWrapper::ReleaseInstance()
{
    // The last release deletes outside the lock, so the destructor's device shutdown does not run
    // under instanceLock; releases beyond the count are ignored.
    MiniAudioWrapper* doomed = nullptr;
    {
        ZEP::MutexLock hold(instanceLock);
        if (references == 0)
            return;
        if (--references == 0)
            std::swap(doomed, instance);
    }
    delete doomed;
}

MiniAudioWrapper::MiniAudioWrapper()
    : context(std::make_unique<platform::audio::SoundContext>())
    , contextReady(context->Ready())
    , capture(std::make_unique<Side>(StreamKind::Capture, u"Cannot find microphone",
                                     u"Cannot find microphone", u"Could not set up microphone",
                                     u"Failed to start microphone:"))
    , playback(std::make_unique<Side>(
          StreamKind::Playback, u"Cannot find headphone-speaker", u"Cannot find speaker - headphones",
          u"Could not set up speaker-headphones", u"Failed to start playback device:"))
{
    capture->device = std::make_unique<SoundDevice>(*context);
    playback->device = std::make_unique<SoundDevice>(*context);
}

MiniAudioWrapper::~MiniAudioWrapper()
{
    // The devices end before the context they were made from.
    capture->device.reset();
    playback->device.reset();
}

String MiniAudioWrapper::ContextProblem() const { return FromStdUTF8(context->Problem()); }

void MiniAudioWrapper::SetCaptureDataFunction(AudioDataFunction data, AudioOpenedFunction opened)
{
    capture->data = std::move(data);
    capture->opened = std::move(opened);
}

void MiniAudioWrapper::SetCaptureLossFunction(AudioLossFunction lost) { capture->lost = std::move(lost); }

void MiniAudioWrapper::SetPlaybackDataFunction(AudioDataFunction data, AudioOpenedFunction opened)
{
    playback->data = std::move(data);
    playback->opened = std::move(opened);
}

void MiniAudioWrapper::RefreshDeviceLists() ZEP_REQUIRES(capture->lock, playback->lock)
{
    // Lists are fetched only while either side's list is empty; once both hold entries they stay
    // as they are, and a failed listing leaves them unchanged.
    if (!contextReady || (!capture->devices.empty() && !playback->devices.empty()))
        return;
    std::vector<platform::audio::DeviceEntry> captureEntries, playbackEntries;
    std::string error;
    if (!context->ListDevices(captureEntries, playbackEntries, error))
        return;
    auto fill = [](std::vector<std::pair<String, std::string>>& devices,
                   std::vector<platform::audio::DeviceEntry> const& entries) {
        devices.clear();
        for (auto const& entry : entries)
            devices.emplace_back(FromStdUTF8(entry.name), entry.id);
        // Stable sorting keeps devices of equal name in listing order, so FindId picks the first
        // listed.
        std::stable_sort(devices.begin(), devices.end(),
                         [](auto const& a, auto const& b) { return a.first < b.first; });
    };
    fill(capture->devices, captureEntries);
    fill(playback->devices, playbackEntries);
}

VArray<String, String> MiniAudioWrapper::GetCaptureDeviceNames() { return DeviceNames(true); }
VArray<String, String> MiniAudioWrapper::GetPlaybackDeviceNames() { return DeviceNames(false); }

VArray<String, String> MiniAudioWrapper::DeviceNames(bool capturing)
{
    // Both sides' lists are refreshed together: the capture side's lock first, always.
    ZEP::MutexLock holdCapture(capture->lock);
    ZEP::MutexLock holdPlayback(playback->lock);
    RefreshDeviceLists();
    VArray<String, String> names;
    for (auto const& entry : capturing ? capture->devices : playback->devices)
        names.Add(entry.first);
    return names;
}

void MiniAudioWrapper::SetCaptureFormat(std::type_index sampleType, double rate, double bufferMs,
                                        int channels)
{
    SetFormat(*capture, sampleType, rate, bufferMs, channels);
}

void MiniAudioWrapper::SetPlaybackFormat(std::type_index sampleType, double rate, double bufferMs,
                                         int channels)
{
    SetFormat(*playback, sampleType, rate, bufferMs, channels);
}

void MiniAudioWrapper::SetFormat(Side& side, std::type_index sampleType, double rate, double bufferMs,
                                 int channels)
{
    ZEP::MutexLock hold(side.lock);
    side.sampleType = sampleType;
    side.rate = rate;
    side.bufferMs = bufferMs;
    side.channels = channels;
}

AudioBuffersFormat MiniAudioWrapper::GetCaptureFormat(AudioBuffersFormat& format, double& rate,
                                                      unsigned& frames, int& channels)
{
    return GetFormat(*capture, format, rate, frames, channels);
}

AudioBuffersFormat MiniAudioWrapper::GetPlaybackFormat(AudioBuffersFormat& format, double& rate,
                                                       unsigned& frames, int& channels)
{
    return GetFormat(*playback, format, rate, frames, channels);
}

AudioBuffersFormat MiniAudioWrapper::GetFormat(Side& side, AudioBuffersFormat& format, double& rate,
                                               unsigned& frames, int& channels)
{
    // Rate and channels are the opened device's own, which may be a fallback; for example 44100 Hz
    // with 60 ms gives 2646 frames, and any channel count but 2 is reported as mono.
    rate = side.device->Rate();
    frames = static_cast<unsigned>(rate * side.bufferMs / 1000.0);
    channels = static_cast<int>(side.device->Channels());
    format = channels == 2 ? StereoInterleaved : Mono;
    return format;
}

SafeItem<ErrorInfo> MiniAudioWrapper::SelectCaptureDevice(String name) { return SelectDevice(true, name); }
SafeItem<ErrorInfo> MiniAudioWrapper::SelectPlaybackDevice(String name) { return SelectDevice(false, name); }

SafeItem<ErrorInfo> MiniAudioWrapper::SelectDevice(bool capturing, String name)
{
    // Both sides' lists are refreshed together: the capture side's lock first, always.
    ZEP::MutexLock holdCapture(capture->lock);
    ZEP::MutexLock holdPlayback(playback->lock);
    RefreshDeviceLists();
    // Both locks are held because the refresh may rebuild both lists; selecting only records the
    // name, and the device is opened at start.
    if (!(capturing ? capture->FindId(name) : playback->FindId(name)))
        return SafeItem<ErrorInfo>(
            MakeError(NATIVE((capturing ? capture : playback)->notFoundOnSelect) + u" " + name));
    (capturing ? capture->deviceName : playback->deviceName) = name;
    return SafeItem<ErrorInfo>();
}

// Opens the side's device: the requested rate and channels first, then the fixed fallbacks, then
// the device's own format.
SafeItem<ErrorInfo> MiniAudioWrapper::SetUpDevice(Side& side) ZEP_REQUIRES(side.lock)
{
    std::string const* id = side.FindId(side.deviceName);
    if (!id)
        return SafeItem<ErrorInfo>(MakeError(NATIVE(side.notFoundOnSetUp) + u" " + side.deviceName));

    // Rates are tried as the requested one, then each fallback not equal to it; for example 16000
    // gives 16000, 44100, 32000, 24000, 22050, 11025, 8000.
    unsigned const requested = side.rate > 0.0 ? static_cast<unsigned>(side.rate) : 0u;
    std::vector<unsigned> rates{requested};
    for (unsigned rate : fallbackRates)
        if (rate != requested)
            rates.push_back(rate);
    unsigned const channels = side.channels > 0 ? static_cast<unsigned>(side.channels) : 1u;
    // The requested channel count first, then 1 if that was 2 and 2 otherwise; for example 6 gives
    // 6 then 2.
    unsigned const channelOrder[] = {channels, channels == 2 ? 1u : 2u};

    // Each open makes a new target, so a handler left from an earlier run keeps its own.
    side.target = std::make_shared<CallbackTarget>();
    side.target->data = side.data;
    side.target->lost = side.lost;
    platform::audio::StreamSettings settings;
    settings.kind = side.kind;
    settings.deviceId = *id;
    // Fractional milliseconds are dropped; a non-positive buffer length is passed as 0.
    settings.periodMs = side.bufferMs > 0.0 ? static_cast<unsigned>(side.bufferMs) : 0u;
    // The start is reported once the first buffer has been handed on.
    settings.handler = [target = side.target](float* frames, unsigned count) {
        if (target->data)
            target->data(frames, count);
        if (target->pending.load(std::memory_order_relaxed) && target->pending.exchange(false))
            target->started.Post();
    };
    // The loss handler is installed only when a loss function is set, so the target's copy is
    // never called empty.
    if (side.lost)
        settings.lost = [target = side.target](uint64_t frames) { target->lost(frames); };
    std::string error;
    // Channels vary in the outer loop, so every rate is tried with the requested channels before
    // the other count.
    for (unsigned channelCount : channelOrder) {
        for (unsigned rate : rates) {
            settings.channels = channelCount;
            settings.rate = rate;
            if (side.device->Open(settings, error))
                return SafeItem<ErrorInfo>();
        }
    }
    settings.rate = 0;
    settings.channels = 0;
    settings.periodMs = 0;
    if (side.device->Open(settings, error))
        return SafeItem<ErrorInfo>();
    // The error text is from the last failed open.
    return SafeItem<ErrorInfo>(
        MakeError(NATIVE(side.couldNotSetUp) + u" " + side.deviceName + u": " + FromStdUTF8(error)));
}

void MiniAudioWrapper::StartSide(Side& side, std::shared_ptr<Event> event, SafeItem<ErrorInfo>& result,
                                 bool start)
{
    ZEP::MutexLock hold(side.lock);
    // A stop closes the device even if it does not stop in time, and drops this side's target; the
    // event may be null here.
    if (!start) {
        if (!side.device->Close())
            result = SafeItem<ErrorInfo>(MakeError(u"The audio device did not stop in time"));
        side.target.reset();
        if (event)
            event->Set();
        return;
    }
    // Any earlier stream is closed before the side is set up again.
    event->Reset();
    side.device->Close();
    result = SetUpDevice(side);
    if (!result.GetItem()) {
        // Set before Start so the first buffer, which may come before Wait begins, still posts.
        side.target->pending = true;
        // The device's format is announced here, before its thread runs, so that nothing
        // is prepared on the audio thread.
        if (side.opened)
            side.opened();
        std::string error;
        if (side.device->Start(error)) {
            // The event is set here, on the starting thread, once the first buffer has come.
            if (side.target->started.Wait(firstBufferWaitMs))
                event->Set();
            return;
        }
        // The device's own words say why (a microphone file it cannot play names the file).
        // The wrapper's words in the user's language, the device's own as it gave them.
        result = SafeItem<ErrorInfo>(MakeError(NATIVE(side.failedToStart) + u" " + FromStdUTF8(error)));
    }
    // Every failed start closes the device, drops the target and sets the event so the waiter
    // wakes to the error.
    side.device->Close();
    side.target.reset();
    event->Set();
}

String MiniAudioWrapper::RunningFailure(bool capturing)
{
    Side& side = capturing ? *capture : *playback;
    ZEP::MutexLock hold(side.lock);
    std::string why;
    // Empty when the device reports no failure.
    return side.device->Failed(why) ? FromStdUTF8(why) : String();
}

void MiniAudioWrapper::StartCapture(std::shared_ptr<Event> event, SafeItem<ErrorInfo>& result, bool start)
{
    StartSide(*capture, std::move(event), result, start);
}

void MiniAudioWrapper::StartPlayback(std::shared_ptr<Event> event, SafeItem<ErrorInfo>& result, bool start)
{
    StartSide(*playback, std::move(event), result, start);
}

} // namespace ZEP
