/*
 * Wraps a noise suppressor that runs only if it was wanted, the stream is mono and the suppressor
 * started; Process then denoises 320 samples in place per call.
 */
#include "audio/AudioPreprocessingManager.h"

#include <platform/denoise/NoiseSuppressor.h>

#include <string>

namespace ZEP {

AudioPreprocessingManager::AudioPreprocessingManager()
    : suppressor(new platform::denoise::NoiseSuppressor)
{
}

AudioPreprocessingManager::~AudioPreprocessingManager() = default;

void AudioPreprocessingManager::Process(short* samples, int)
{
    if (on)
        suppressor->Process(samples, 320);
}

void AudioPreprocessingManager::Initialise(int channels)
{
    std::string error;
    on = wanted && channels == 1 && suppressor->Start(error);
}

} // namespace ZEP
