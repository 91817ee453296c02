/*
 * Judges capture packets for speech so that callbacks fire after too long a silence before speech
 * or after speech ends. Initialise checks the format and sets up the detector, the calibration
 * length and the lead-in ring from the preceding link's buffers. Process then moves packets on
 * through a state held between calls: 0 waits for speech, 1 follows it, 2 drops everything.
 */
#include "audio/CaptureAnalyser.h"

#include <zepsndconv/AudioChainFormat.h>

#include <platform/voice/VoiceDetector.h>
#include <zepgen/Money.h>
#include <zeputil/SystemHelpers.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ZEP {

namespace {
// Process calls this hook, if one is set, with its argument once per call before reading any
// packet.
std::atomic<void (*)(void*)> stepHook{nullptr};
std::atomic<void*> stepHookArgument{nullptr};
} // namespace

void CaptureAnalyser::SetStepHook(void (*hook)(void*), void* argument)
{
    stepHookArgument = argument;
    stepHook = hook;
}

CaptureAnalyser::CaptureAnalyser()
    : detector(platform::voice::NewVoiceDetector())
{
}

CaptureAnalyser::~CaptureAnalyser() { platform::voice::FreeVoiceDetector(detector); }

SafeItem<ErrorInfo> CaptureAnalyser::CheckFormat(std::type_index type, double rate, int frames, int channels)
{
    if (type != std::type_index(typeid(short)) || rate != 16000.0 || frames != packetFrames || channels != 1)
        return SafeItem<ErrorInfo>(MakeError(
            u"Speech detection needs packets of 960 frames of 16-bit mono sound at 16000 Hz; the recording "
            u"format has frames and channels",
            frames, u"", channels));
    return SafeItem<ErrorInfo>();
}

SafeItem<ErrorInfo> CaptureAnalyser::Initialise(std::type_index type, double rate, int channels)
{
    sampleType = type;
    calibrating = true;
    state = 0;
    leadInSamples = 0;
    packetsSeen = 0;
    silence.Stop();
    noiseFloor = 0.0;
    waitingAnalysed = false;

    platform::voice::ResetVoiceDetector(detector);
    platform::voice::SetVoiceDetectorRate(detector, 16000);
    platform::voice::SetVoiceDetectorMode(detector, 1);

    RotatingFixedBuffers& prev = GetPreceeding()->GetBuffers();
    GetBuffers().SetProperties(prev.BufferCount(), prev.FixedBufferSize());

    // Bytes per sample are 2 for 16-bit chains and 4 otherwise; for example a 1920-byte buffer of
    // mono 16-bit sound gives 960 frames.
    size_t const sampleSize = ChainSampleSize(type) == 2 ? 2 : 4;
    size_t const frames = prev.FixedBufferSize() / (std::max(channels, 1) * sampleSize);
    SafeItem<ErrorInfo> result = CheckFormat(type, rate, static_cast<int>(frames), channels);
    // Refused makes Process drop everything; a missing detector gets its own error only when the
    // format itself passed.
    refused = !detector || result.GetItem() != nullptr;
    if (!detector && !result.GetItem())
        result = SafeItem<ErrorInfo>(MakeError(u"The voice detector cannot be made"));
    // Half a second of packets calibrates: at 16000 Hz with 960 frames, 8000 / 960 gives 8
    // packets, each 60 ms by packetMs.
    calibrationPackets = frames ? static_cast<int>(rate * 0.5 / double(frames)) : 0;
    packetMs = rate > 0.0 ? 1000.0 * double(frames) / rate : 0.0;

    leadInRing.Free();
    if (leadIn && !refused)
        leadInRing.Make(prev, rate, frames);

    preprocessing.Initialise(1);
    return result;
}

void CaptureAnalyser::ResetCaptureAnalysisSettings()
{
    leadIn = false;
    openingMs = trailingMs = 0;
    openingCallback = trailingCallback = nullptr;
    openingArgument = trailingArgument = nullptr;
}

void CaptureAnalyser::SetFlagOpeningSilence(unsigned ms, SilenceCallback callback, void* argument,
                                            bool withLeadIn)
{
    openingMs = ms;
    openingCallback = callback;
    openingArgument = argument;
    leadIn = withLeadIn;
}

void CaptureAnalyser::SetFlagTrailingSilence(unsigned ms, SilenceCallback callback, void* argument)
{
    trailingMs = ms;
    trailingCallback = callback;
    trailingArgument = argument;
}

void CaptureAnalyser::StopLinkedProcessing()
{
    InternalPushLink::StopLinkedProcessing();
    leadInRing.Free();
}

// Each packet is judged in three sub-frames; a packet counts as speech when at least two
// sub-frames are voiced and louder than noiseFactor times the noise floor.
bool CaptureAnalyser::Analyse(short* packet)
{
    int speaking = 0;
    // The floor may rise only from the third calibration packet on and never on the last one; with
    // 8 calibration packets that is packets 3 to 7.
    bool raise =
        calibrating && packetsSeen + 1 != static_cast<uint32_t>(calibrationPackets) && packetsSeen + 1 >= 3;
    for (int f = 0; f < 3; ++f) {
        short* sub = packet + f * subFrameSamples;
        bool const voiced = platform::voice::ProcessVoiceFrame(detector, sub, subFrameSamples) == 1;
        double sum = 0.0;
        for (int i = 0; i < subFrameSamples; ++i)
            sum += double(sub[i]) * sub[i];
        // Level is the root mean square of the raw sub-frame, taken before denoising changes it in
        // place for the links downstream.
        double const level = std::sqrt(sum / subFrameSamples);
        if (preprocessing.DenoiserOn())
            preprocessing.Process(sub, 0);
        if (calibrating) {
            if (raise && compare(level, 0.0) > 0) {
                if (compare(noiseFloor, 0.0) == 0)
                    noiseFloor = level;
                else if (!voiced && compare(level, noiseFloor) > 0)
                    noiseFloor = level;
            }
        }
        if (voiced && compare(level, noiseFactor * noiseFloor) > 0)
            ++speaking;
    }
    if (calibrating) {
        ++packetsSeen;
        // Calibration packets report no speech except the last, whose verdict counts once
        // calibration has ended.
        if (packetsSeen != static_cast<uint32_t>(calibrationPackets))
            return false;
        calibrating = false;
    }
    return speaking >= 2;
}

// A head packet already judged keeps its stored verdict once, so Analyse does not run again,
// denoise it twice and count an extra calibration packet.
bool CaptureAnalyser::AnalyseWaiting(RotatingFixedBuffers& prev)
{
    if (!waitingAnalysed)
        waitingSpeech = Analyse(reinterpret_cast<short*>(prev.ForPeekRead()));
    waitingAnalysed = false;
    return waitingSpeech;
}

void CaptureAnalyser::PassLeadIn(RotatingFixedBuffers& own)
{
    // The count PassOn returns, times bytes per buffer, over bytes per sample; for example 3 with
    // 1920-byte 16-bit buffers gives 2880 samples.
    leadInSamples =
        leadInRing.PassOn(own) * own.FixedBufferSize() / (ChainSampleSize(sampleType) == 2 ? 2 : 4);
}

void CaptureAnalyser::Process()
{
    if (auto const hook = stepHook.load())
        hook(stepHookArgument.load());
    RotatingFixedBuffers& prev = GetPreceeding()->GetBuffers();
    RotatingFixedBuffers& own = GetBuffers();
    while (prev.TestRead()) {
        // Refused or finished analysers still drain their input so the preceding link is not held
        // up.
        if (refused || state == 2) {
            prev.EndRead();
            continue;
        }
        // Stops with the head packet unread when the own buffers are full; the next call resumes
        // with it.
        if (!own.TestWrite())
            return;
        if (state == 0) {
            if (!openingCallback) {
                state = 1;
                continue;
            }
            if (AnalyseWaiting(prev) && !calibrating) {
                if (leadIn)
                    PassLeadIn(own);
                leadIn = false;
                openingCallback = nullptr;
                silence.Stop();
                state = 1;
                waitingAnalysed = true; // the speech packet is judged; the next round passes it on
                continue;
            }
            // When the opening silence runs out the trailing callback is dropped too; the head
            // packet is marked judged as silence and, with no opening callback left, the next
            // round passes it on in state 1.
            if (silence.Add(packetMs) >= openingMs) {
                SilenceCallback const callback = openingCallback;
                openingCallback = nullptr;
                trailingCallback = nullptr;
                waitingAnalysed = true;
                waitingSpeech = false;
                callback(openingArgument);
                continue;
            }
            if (leadIn && leadInRing.Made())
                leadInRing.Hold(prev);
            else
                prev.MoveReadOrDrop(own);
            continue;
        }
        // state 1: speaking
        bool const speech = AnalyseWaiting(prev);
        if (!calibrating) {
            if (speech)
                silence.Stop();
            else if (trailingCallback && silence.Add(packetMs) >= trailingMs) {
                SilenceCallback const callback = trailingCallback;
                trailingCallback = nullptr;
                // The packet that ended the trailing silence is not passed on; state 2 drops it on
                // the next round.
                state = 2;
                callback(trailingArgument);
                continue;
            }
        }
        prev.MoveReadOrDrop(own);
    }
}

} // namespace ZEP
