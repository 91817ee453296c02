// Playing rendered speech on the default audio output.
#include "platform/speech/SpeechEngine.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform::speech {

namespace {

// Stores the text only when the caller asked for it, and returns false so callers can return Fail
// directly.
bool Fail(std::string* error, std::string const& text)
{
    if (error)
        *error = text;
    return false;
}

// Matches ALSA's error-handler signature and discards every message.
void IgnoreAlsaMessage(char const*, int, char const*, int, char const*, ...) {}

// A missing sound card is an expected answer here, not something to print.
void QuietAlsa()
{
    static std::once_flag once;
    // call_once installs the handler a single time even when several threads play at once.
    std::call_once(once, [] { snd_lib_error_set_handler(IgnoreAlsaMessage); });
}

// Closes the device on every return path, failures included.
struct Pcm {
    snd_pcm_t* handle = nullptr;
    ~Pcm()
    {
        if (handle)
            snd_pcm_close(handle);
    }
};

} // namespace

bool PlayAloud(std::vector<int16_t> const& samples, unsigned sampleRate, std::string* error)
{
    if (samples.empty())
        return true;
    if (sampleRate == 0)
        return Fail(error, "no sample rate for the audio output");
    QuietAlsa();
    // An empty QUILLORA_SPEECH_DEVICE is treated like an unset one.
    char const* env = std::getenv("QUILLORA_SPEECH_DEVICE");
    std::string const device = env && *env ? env : "default";

    // Non-blocking throughout, so that a device that stops taking samples cannot hold
    // the caller: the whole play gets the sound's own length and two seconds more.
    Pcm pcm;
    int rc = snd_pcm_open(&pcm.handle, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc < 0) {
        // Cleared so that ~Pcm closes nothing after a failed open.
        pcm.handle = nullptr;
        return Fail(error, "no audio output " + device + ": " + snd_strerror(rc));
    }
    // One channel, ALSA's own resampling allowed, 100000 µs (100 ms) latency.
    rc = snd_pcm_set_params(pcm.handle, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, sampleRate, 1,
                            100000);
    if (rc < 0)
        return Fail(error, "the audio output " + device + " refused the format: " + snd_strerror(rc));

    using Clock = std::chrono::steady_clock;
    // For example 32000 samples at 16000 Hz get 2000 ms plus 2000 ms, a 4 s limit.
    auto const deadline = Clock::now() + std::chrono::milliseconds(samples.size() * 1000 / sampleRate + 2000);
    auto const stalled = [&] {
        snd_pcm_drop(pcm.handle);
        return Fail(error, "the audio output " + device + " stopped taking sound");
    };

    size_t done = 0;
    while (done < samples.size()) {
        if (Clock::now() > deadline)
            return stalled();
        // Waits at most 50 ms; 0 is a timeout, and the loop goes back to check the deadline.
        rc = snd_pcm_wait(pcm.handle, 50);
        if (rc == 0)
            continue;
        snd_pcm_sframes_t written =
            rc < 0 ? rc : snd_pcm_writei(pcm.handle, samples.data() + done, samples.size() - done);
        if (written == -EAGAIN)
            continue;
        if (written < 0) {
            rc = snd_pcm_recover(pcm.handle, static_cast<int>(written), 1);
            if (rc < 0)
                return Fail(error, "the audio output " + device + " failed: " + snd_strerror(rc));
            continue;
        }
        done += static_cast<size_t>(written);
    }

    // A non-blocking drain may return -EAGAIN or leave the device draining, so its state is polled
    // every 10 ms.
    rc = snd_pcm_drain(pcm.handle);
    while (rc == -EAGAIN || snd_pcm_state(pcm.handle) == SND_PCM_STATE_DRAINING) {
        if (Clock::now() > deadline)
            return stalled();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Reset so that only the draining state keeps the loop going.
        rc = 0;
    }
    if (rc < 0 && rc != -EAGAIN)
        return Fail(error, "the audio output " + device + " failed: " + snd_strerror(rc));
    return true;
}

} // namespace platform::speech
