// Noise suppression of 16-bit mono sound at 16000 Hz, in place, 10 ms (160 samples) at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::denoise {

class NoiseSuppressor {
public:
    NoiseSuppressor();
    ~NoiseSuppressor();
    NoiseSuppressor(NoiseSuppressor const&) = delete;
    NoiseSuppressor& operator=(NoiseSuppressor const&) = delete;

    static constexpr int rate = 16000;
    static constexpr size_t chunkSamples = 160;

    // Makes the suppressor ready for a new stream, forgetting the noise it has learnt.
    // False, with the reason, when it cannot be set up; Process then leaves the sound alone.
    bool Start(std::string& error);
    bool Started() const { return started; }
    // Suppresses noise in count samples, a whole number of 10 ms chunks; a remainder is left
    // as it is. Allocates nothing once started.
    void Process(int16_t* samples, size_t count) noexcept;

private:
    struct State;
    std::unique_ptr<State> state;
    bool started = false;
};

} // namespace platform::denoise
