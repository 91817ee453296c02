/*
 * Watches captured packets for opening and trailing silence while passing them on down the chain.
 * Process reads each packet of the preceding ring and measures its peak level in percent of full
 * scale, then acts on state. In state 0 it waits for sound: it holds quiet packets in a lead-in
 * ring or passes them on, and fires the opening callback once the silence lasts long enough. In
 * state 1 it passes packets on and fires the trailing callback after enough quiet. In state 2 it
 * drops everything. The Set... methods configure the watches and must come before Initialise for
 * the lead-in ring to be made.
 */
#include "zepaudio/LibraryCaptureAnalyser.h"

#include <algorithm>
#include <cmath>

namespace ZEP::zepaudio {

namespace {

bool IsShort(std::type_index type) { return type == std::type_index(typeid(short)); }

} // namespace

CaptureAnalyser::CaptureAnalyser() = default;

CaptureAnalyser::~CaptureAnalyser() = default;

// Only 16-bit and float samples are measured; any other type reads as level 0, which is never
// above an opening threshold.
double CaptureAnalyser::PacketLevel(unsigned char const* packet, size_t bytes, std::type_index type)
{
    if (IsShort(type)) {
        auto const* samples = reinterpret_cast<short const*>(packet);
        int peak = 0;
        for (size_t i = 0; i < bytes / 2; ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        // Dividing by 327.68 maps 32768 to 100: a peak of 16384 gives 50.0 percent.
        return peak / 327.68;
    }
    if (type == std::type_index(typeid(float))) {
        auto const* samples = reinterpret_cast<float const*>(packet);
        float peak = 0.0f;
        for (size_t i = 0; i < bytes / 4; ++i)
            peak = std::max(peak, std::fabs(samples[i]));
        // Float samples are taken as full scale at 1.0, so a peak of 0.5 gives 50.0.
        return double(peak) * 100.0;
    }
    return 0.0;
}

void CaptureAnalyser::Initialise(std::type_index type, double rate, int channels)
{
    sampleType = type;
    // Each run starts back in the opening watch, with the silence count stopped.
    state = 0;
    silence.Stop();
    RotatingFixedBuffers& prev = GetPreceeding()->GetBuffers();
    // The ring copies the preceding link's count and packet size, so the preceding link must
    // already be initialised.
    GetBuffers().SetProperties(prev.BufferCount(), prev.FixedBufferSize());
    size_t const sampleSize = IsShort(type) ? 2 : 4;
    size_t const frames = prev.FixedBufferSize() / (size_t(std::max(channels, 1)) * sampleSize);
    // Example: 1920-byte packets of mono 16-bit at 16000 Hz give 960 frames, so 1000 * 960 / 16000
    // = 60 ms. A rate of 0 gives 0 ms.
    packetMs = rate > 0.0 ? 1000.0 * double(frames) / rate : 0.0;
    // The lead-in ring is only made when lead-in was asked for before this call.
    if (leadIn)
        leadInRing.Make(prev, rate, frames);
}

void CaptureAnalyser::ResetCaptureAnalysisSettings()
{
    // Both watches are cleared, but state is left as it is until the next Initialise.
    leadIn = false;
    leadInRing.Forget();
    openingPercent = trailingPercent = 0.0;
    openingMs = trailingMs = 0;
    openingCallback = trailingCallback = nullptr;
    openingArgument = trailingArgument = nullptr;
    silence.Stop();
}

void CaptureAnalyser::SetFlagOpeningSilence(double percent, int ms, SilenceCallback callback, void* argument,
                                            bool withLeadIn)
{
    openingPercent = percent;
    // A negative time is clamped to 0.
    openingMs = static_cast<unsigned>(std::max(ms, 0));
    openingCallback = callback;
    openingArgument = argument;
    leadIn = withLeadIn;
}

void CaptureAnalyser::SetFlagTrailingSilence(double percent, int ms, SilenceCallback callback, void* argument)
{
    trailingPercent = percent;
    trailingMs = static_cast<unsigned>(std::max(ms, 0));
    trailingCallback = callback;
    trailingArgument = argument;
}

void CaptureAnalyser::StopLinkedProcessing()
{
    // The lead-in ring is freed only after the base has stopped the link's processing.
    InternalPushLink::StopLinkedProcessing();
    leadInRing.Free();
}

void CaptureAnalyser::PassLeadIn(RotatingFixedBuffers& own)
{
    size_t const bytes = own.FixedBufferSize();
    bool const isFloat = sampleType == std::type_index(typeid(float));
    // Any type other than float is treated as 16-bit here.
    size_t const samples = isFloat ? bytes / 4 : bytes / 2;
    // One gain over all passed samples, from 0 up by (1 / held) / samples per packet each sample.
    float gain = 0.0f;
    // Fades in the held packets. Example: 4 packets of 960 samples give a step of 1 / 4 / 960, so
    // the gain climbs from 0 to about 1 over all 3840 samples. The step is computed per packet
    // from held.
    leadInRing.PassOn(own, [&](unsigned char* packet, uint64_t held) {
        float const step = float(1.0 / double(held) / double(samples));
        if (isFloat) {
            auto* values = reinterpret_cast<float*>(packet);
            for (size_t i = 0; i < samples; ++i, gain += step)
                values[i] *= gain;
        } else {
            auto* values = reinterpret_cast<short*>(packet);
            for (size_t i = 0; i < samples; ++i, gain += step)
                values[i] = static_cast<short>(std::trunc(float(values[i]) * gain));
        }
    });
}

void CaptureAnalyser::Process()
{
    ChainLink* source = GetPreceeding();
    if (!source)
        return;
    RotatingFixedBuffers& prev = source->GetBuffers();
    RotatingFixedBuffers& own = GetBuffers();
    // Packets are only taken off the preceding ring by EndRead, MoveReadOrDrop or Hold. A continue
    // without one of these reads the same packet again under the new state.
    while (prev.TestRead()) {
        if (state == 2) {
            // After the trailing callback, every packet is consumed and dropped.
            prev.EndRead();
            continue;
        }
        if (!own.TestWrite())
            return;
        double const level = PacketLevel(prev.ForPeekRead(), prev.FixedBufferSize(), sampleType);
        // Milliseconds of silence before this packet, once it has been counted.
        double silentBefore = -1.0;
        if (state == 0) {
            if (!openingCallback) {
                // With no opening callback the watch is skipped, and this same packet is judged
                // again under state 1.
                state = 1;
                continue;
            }
            if (level > openingPercent) {
                // The held quiet packets go on faded in, ahead of the loud packet.
                if (leadIn)
                    PassLeadIn(own);
                leadIn = false;
                leadInRing.Forget();
                openingCallback = nullptr;
                silence.Stop();
                state = 1;
                continue; // the packet that broke the silence goes on unfaded
            }
            silentBefore = silence.Add(packetMs);
            // Example: with 60 ms packets and 600 ms asked, quiet packets keep being held or
            // passed on until the count reaches 600.
            if (silentBefore < openingMs) {
                if (leadIn && leadInRing.Made())
                    leadInRing.Hold(prev);
                else
                    prev.MoveReadOrDrop(own);
                continue;
            }
            SilenceCallback const callback = openingCallback;
            openingCallback = nullptr;
            // State is set before the callback, so the watch is already over when the callback
            // runs.
            state = 1;
            callback(openingArgument);
            // The trailing watch judges the same packet, its silence counted once.
        }
        if (trailingCallback) {
            if (level < trailingPercent) {
                if (silentBefore < 0.0)
                    silentBefore = silence.Add(packetMs);
                if (silentBefore >= trailingMs) {
                    SilenceCallback const callback = trailingCallback;
                    trailingCallback = nullptr;
                    state = 2;
                    // The packet is left unread; the loop then drops it under state 2.
                    callback(trailingArgument);
                    continue;
                }
            } else {
                // Sound at or above the threshold restarts the trailing count.
                silence.Stop();
            }
        }
        prev.MoveReadOrDrop(own);
    }
}

} // namespace ZEP::zepaudio
