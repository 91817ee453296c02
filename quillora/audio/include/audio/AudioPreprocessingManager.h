// The denoiser of the recording chain: leaves the sound alone unless switched on, then
// suppresses steady noise in each 20 ms sub-frame of 16 kHz mono 16-bit sound.
#pragma once

#include <memory>

namespace platform::denoise {
class NoiseSuppressor;
}

namespace ZEP {

class AudioPreprocessingManager {
public:
    AudioPreprocessingManager();
    virtual ~AudioPreprocessingManager();
    AudioPreprocessingManager(AudioPreprocessingManager const&) = delete;
    AudioPreprocessingManager& operator=(AudioPreprocessingManager const&) = delete;

    // Changes a sub-frame of 320 samples in place; flags is 0. Does nothing while off.
    virtual void Process(short* samples, int flags);

    // Before each take: channels is 1 for the recording chain. Starts the suppressor afresh when
    // it is switched on and the take is mono; else the manager stays off.
    void Initialise(int channels);
    bool DenoiserOn() const { return on; }
    // Takes effect at the next Initialise.
    void SetDenoiser(bool wanted) { this->wanted = wanted; }

private:
    std::unique_ptr<platform::denoise::NoiseSuppressor> suppressor;
    bool wanted = false;
    bool on = false;
};

} // namespace ZEP
