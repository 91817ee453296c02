// ALSA: devices from the device hints, float interleaved frames through the plug layer, every
// wait for the hardware bounded.
#include "DeviceBackend.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace platform::audio {

namespace {

// Used when StreamSettings leaves rate, channels or period at zero; 48000 Hz with 10 ms periods
// gives periods of 480 frames.
constexpr unsigned defaultRate = 48000;
constexpr unsigned defaultChannels = 2;
constexpr unsigned defaultPeriodMs = 10;
// The requested buffer holds four periods, e.g. 4 × 480 = 1920 frames, before ALSA adjusts it in
// OpenStream.
constexpr unsigned periodsPerBuffer = 4;

// Copies one hint field and frees ALSA's copy. A missing field comes back empty: ListDevices then
// skips the device if it is the name, or tries both directions if it is IOID.
std::string Hint(void* hint, char const* field)
{
    char* value = snd_device_name_get_hint(hint, field);
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

// The first line of the description, made unique within its list by the ALSA name.
void AddEntry(std::vector<DeviceEntry>& list, std::string const& id, std::string const& description)
{
    // Only the first line of the description is shown; an empty description falls back to the ALSA
    // name.
    std::string name = description.substr(0, description.find('\n'));
    if (name.empty())
        name = id;
    // Only an entry added later gets the suffix: two devices described "HDA Intel" become "HDA
    // Intel" and "HDA Intel (hw:1,0)".
    bool const taken =
        std::any_of(list.begin(), list.end(), [&](DeviceEntry const& e) { return e.name == name; });
    if (taken)
        name += " (" + id + ")";
    list.push_back({name, id});
}

// Checks a device by opening it without blocking and closing it at once, so a device that is busy
// or broken while the list is made is left out of it.
bool Opens(std::string const& id, snd_pcm_stream_t direction)
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, id.c_str(), direction, SND_PCM_NONBLOCK) < 0)
        return false;
    snd_pcm_close(pcm);
    return true;
}

std::string AlsaError(char const* what, int code) { return std::string(what) + ": " + snd_strerror(code); }

// Owns one PCM, opened nonblocking, from construction to destruction; RunPeriod paces itself with
// snd_pcm_wait and treats -EAGAIN as nothing ready yet.
class AlsaStream : public DeviceStream {
public:
    AlsaStream(snd_pcm_t* pcm, StreamKind kind, unsigned rate, unsigned channels, unsigned periodFrames,
               uint64_t bufferFrames)
        : DeviceStream(rate, channels, periodFrames)
        , pcm(pcm)
        , kind(kind)
        , bufferFrames(bufferFrames)
    {
    }
    ~AlsaStream() override { snd_pcm_close(pcm); }

    bool Begin(std::string& error) override
    {
        // Prepare makes the PCM runnable. Playback then starts by itself once one period is
        // written, as its start threshold in OpenStream says, while capture is started here
        // explicitly.
        int code = snd_pcm_prepare(pcm);
        if (code >= 0 && kind == StreamKind::Capture)
            code = snd_pcm_start(pcm);
        if (code < 0) {
            error = AlsaError("Cannot start the device", code);
            return false;
        }
        return true;
    }

    PeriodOutcome RunPeriod(float* buffer, PeriodDelivery const& deliver, int waitMs) override
    {
        // 0 means nothing became ready within waitMs; a negative value, such as an xrun, goes to
        // Recover.
        int const ready = snd_pcm_wait(pcm, waitMs);
        if (ready == 0)
            return PeriodOutcome::TimedOut;
        if (ready < 0)
            return Recover(ready);
        unsigned const frames = PeriodFrames();
        if (kind == StreamKind::Capture) {
            // Reads at most one period; a nonblocking read may return fewer frames, and only those
            // are delivered.
            snd_pcm_sframes_t const got = snd_pcm_readi(pcm, buffer, frames);
            if (got == -EAGAIN || got == 0)
                return PeriodOutcome::TimedOut;
            if (got < 0)
                return Recover(static_cast<int>(got));
            deliver(buffer, static_cast<unsigned>(got));
            return PeriodOutcome::Delivered;
        }
        // Playback waits until a whole period fits, so the handler is always asked for exactly
        // PeriodFrames frames.
        snd_pcm_sframes_t const room = snd_pcm_avail_update(pcm);
        if (room < 0)
            return Recover(static_cast<int>(room));
        if (room < static_cast<snd_pcm_sframes_t>(frames))
            return PeriodOutcome::TimedOut;
        // False means a stop was asked and the buffer was not filled, so nothing is written.
        if (!deliver(buffer, frames))
            return PeriodOutcome::Delivered;
        // Writes may be partial; the offset is in samples, so after 200 of 480 stereo frames the
        // next write starts at sample 400. If the device stays full past waitMs, the rest of the
        // period is not written and the period still counts as delivered.
        for (unsigned written = 0; written < frames;) {
            snd_pcm_sframes_t const put =
                snd_pcm_writei(pcm, buffer + static_cast<size_t>(written) * Channels(), frames - written);
            if (put == -EAGAIN) {
                if (snd_pcm_wait(pcm, waitMs) <= 0)
                    break;
                continue;
            }
            if (put < 0)
                return Recover(static_cast<int>(put));
            written += static_cast<unsigned>(put);
        }
        return PeriodOutcome::Delivered;
    }

    // Drop stops at once and discards the frames still queued instead of playing them out.
    void End() override { snd_pcm_drop(pcm); }

    std::string FailureText() const override
    {
        // Read off the handler thread; the acquire load pairs with the release store in Recover.
        return AlsaError("The device stopped working", failure.load(std::memory_order_acquire));
    }

private:
    // After an overrun, underrun or suspend the stream goes on; anything else ends it. A
    // microphone's overrun lost what the device held and what came until the restart: at least
    // its buffer, counted as lost.
    PeriodOutcome Recover(int code)
    {
        // With silent set, snd_pcm_recover prepares the stream again after an xrun and resumes it
        // after a suspend. A capture stream stays stopped after prepare, so it is started again
        // here.
        if (snd_pcm_recover(pcm, code, 1) < 0 || (kind == StreamKind::Capture && snd_pcm_start(pcm) < 0)) {
            failure.store(code, std::memory_order_release);
            return PeriodOutcome::Failed;
        }
        if (kind == StreamKind::Capture && code == -EPIPE)
            NoteLost(bufferFrames);
        // TimedOut after a recovery lets the handler loop go on to ask for the next period.
        return PeriodOutcome::TimedOut;
    }

    snd_pcm_t* const pcm;
    StreamKind const kind;
    uint64_t const bufferFrames;
    std::atomic<int> failure{0}; // the code that ended the stream
};

class AlsaBackend : public DeviceBackend {
public:
    std::string Name() const override { return "alsa"; }

    bool ListDevices(std::vector<DeviceEntry>& capture, std::vector<DeviceEntry>& playback,
                     std::string& error) override
    {
        void** hints = nullptr;
        // -1 asks for the PCM hints of every card.
        int const code = snd_device_name_hint(-1, "pcm", &hints);
        if (code < 0) {
            error = AlsaError("Cannot list the sound devices", code);
            return false;
        }
        // The hint array ends with a null pointer.
        for (void** hint = hints; *hint; ++hint) {
            std::string const id = Hint(*hint, "NAME");
            std::string const direction = Hint(*hint, "IOID");
            // "null" discards and invents samples; it is no device to record or play with.
            if (id.empty() || id == "null")
                continue;
            std::string const description = Hint(*hint, "DESC");
            // IOID names the one direction a device is limited to. A device with no IOID is tried
            // in both, and each direction is listed only if it opens.
            if (direction != "Output" && Opens(id, SND_PCM_STREAM_CAPTURE))
                AddEntry(capture, id, description);
            if (direction != "Input" && Opens(id, SND_PCM_STREAM_PLAYBACK))
                AddEntry(playback, id, description);
        }
        snd_device_name_free_hint(hints);
        return true;
    }

    std::unique_ptr<DeviceStream> OpenStream(StreamSettings const& settings, std::string& error) override
    {
        bool const capture = settings.kind == StreamKind::Capture;
        snd_pcm_t* pcm = nullptr;
        // Nonblocking, which RunPeriod's wait, read and write handling depend on.
        int code = snd_pcm_open(&pcm, settings.deviceId.c_str(),
                                capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (code < 0) {
            error = AlsaError(("Cannot open " + settings.deviceId).c_str(), code);
            return nullptr;
        }
        unsigned const rate = settings.rate ? settings.rate : defaultRate;
        unsigned const channels = settings.channels ? settings.channels : defaultChannels;
        unsigned const periodMs = settings.periodMs ? settings.periodMs : defaultPeriodMs;
        // Frames per period, computed in 64 bits and at least 1: 48000 Hz × 10 ms / 1000 = 480.
        snd_pcm_uframes_t period = std::max<snd_pcm_uframes_t>(1, uint64_t{rate} * periodMs / 1000);
        snd_pcm_uframes_t bufferFrames = period * periodsPerBuffer;
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_hw_params_malloc(&hw);
        snd_pcm_sw_params_malloc(&sw);
        // step names the failed stage in the error text; each call runs only while code is
        // non-negative, so the code of the first failure is the one reported.
        char const* step = "Cannot set the format";
        // -ENOMEM when either parameter block could not be allocated.
        code = hw && sw ? snd_pcm_hw_params_any(pcm, hw) : -ENOMEM;
        // Lets the plug layer resample, so a device with another native rate still accepts the
        // exact rate set below.
        if (code >= 0)
            code = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
        if (code >= 0)
            code = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
        if (code >= 0)
            code = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE);
        if (code >= 0)
            code = snd_pcm_hw_params_set_channels(pcm, hw, channels);
        if (code >= 0)
            code = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
        // The near calls may change period and bufferFrames to what the hardware allows. After
        // snd_pcm_hw_params installs them, the actual sizes are read back, and the stream uses
        // those.
        if (code >= 0)
            code = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
        if (code >= 0)
            code = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &bufferFrames);
        if (code >= 0)
            code = snd_pcm_hw_params(pcm, hw);
        if (code >= 0)
            code = snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
        if (code >= 0)
            code = snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames);
        if (code >= 0) {
            step = "Cannot set the start and wake-up levels";
            code = snd_pcm_sw_params_current(pcm, sw);
        }
        if (code >= 0)
            code = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
        if (code >= 0)
            code = snd_pcm_sw_params_set_start_threshold(pcm, sw, capture ? 1 : period);
        if (code >= 0)
            code = snd_pcm_sw_params(pcm, sw);
        // Both blocks are freed whether or not setup succeeded.
        snd_pcm_hw_params_free(hw);
        snd_pcm_sw_params_free(sw);
        if (code < 0) {
            // Closed on failure; on success the AlsaStream takes ownership of pcm.
            snd_pcm_close(pcm);
            error = AlsaError(step, code);
            return nullptr;
        }
        return std::make_unique<AlsaStream>(pcm, settings.kind, rate, channels, static_cast<unsigned>(period),
                                            uint64_t{bufferFrames});
    }
};

} // namespace

std::unique_ptr<DeviceBackend> MakeAlsaBackend() { return std::make_unique<AlsaBackend>(); }

} // namespace platform::audio
