/*
 * Wraps an audio processing module set to high-level noise suppression on mono 16000 Hz streams.
 * Start creates the module only once and keeps it across later Starts. It then initialises the
 * module with four identical mono stream configs, enables suppression and sets the format of the
 * one reused frame. Process copies each whole 160-sample chunk into that frame, runs it through
 * the module and copies the result back over the caller's samples. The started flag gates Process,
 * so a failed Start leaves the sound untouched.
 */
#include "platform/denoise/NoiseSuppressor.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>

namespace platform::denoise {

// The module and the single frame that every chunk passes through.
struct NoiseSuppressor::State {
    std::unique_ptr<webrtc::AudioProcessing> processing;
    webrtc::AudioFrame frame;
};

NoiseSuppressor::NoiseSuppressor()
    : state(new State)
{
}

NoiseSuppressor::~NoiseSuppressor() = default;

bool NoiseSuppressor::Start(std::string& error)
{
    // Cleared first so that any failure below leaves Process a no-op.
    started = false;
    if (!state->processing)
        state->processing.reset(webrtc::AudioProcessing::Create());
    webrtc::AudioProcessing* apm = state->processing.get();
    if (!apm) {
        error = "the audio processing module cannot be made";
        return false;
    }
    webrtc::ProcessingConfig const config = {{webrtc::StreamConfig(rate, 1), webrtc::StreamConfig(rate, 1),
                                              webrtc::StreamConfig(rate, 1), webrtc::StreamConfig(rate, 1)}};
    if (apm->Initialize(config) != webrtc::AudioProcessing::kNoError ||
        apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh) !=
            webrtc::AudioProcessing::kNoError ||
        apm->noise_suppression()->Enable(true) != webrtc::AudioProcessing::kNoError) {
        error = "the noise suppressor cannot be set up";
        return false;
    }
    webrtc::AudioFrame& frame = state->frame;
    frame.sample_rate_hz_ = rate;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = chunkSamples;
    started = true;
    return true;
}

void NoiseSuppressor::Process(int16_t* samples, size_t count) noexcept
{
    if (!started || !samples)
        return;
    webrtc::AudioFrame& frame = state->frame;
    // Only whole chunks are taken: with count 15900 the loop runs 99 times over 15840 samples and
    // leaves the last 60 as they were.
    for (size_t at = 0; at + chunkSamples <= count; at += chunkSamples) {
        std::copy(samples + at, samples + at + chunkSamples, frame.data_);
        // The format is written again before each chunk, so every call sees 160 mono samples at
        // 16000 Hz.
        frame.sample_rate_hz_ = rate;
        frame.num_channels_ = 1;
        frame.samples_per_channel_ = chunkSamples;
        // When the module reports an error, the chunk keeps its original samples.
        if (state->processing->ProcessStream(&frame) == webrtc::AudioProcessing::kNoError)
            std::copy(frame.data_, frame.data_ + chunkSamples, samples + at);
    }
}

} // namespace platform::denoise
