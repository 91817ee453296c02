#include "audio/RecordingDeck.h"

#include "audio/AudioCaptureManager.h"
#include "audio/AudioOutputManager.h"

#include <zepsndconv/WavFile.h>

#include <atomic>

namespace ZEP {

namespace {
std::atomic<RecordingDeck*> theDeck{nullptr};
} // namespace

RecordingDeck::RecordingDeck(AudioCaptureManager* capture, AudioOutputManager* output)
    : capture(capture)
    , output(output)
{
    theDeck = this;
    capture->LinkToFollowing(&sink);
    capture->SetTraceName(u"MIC CAPTURE");
    sink.SetTraceName(u"FILE SINK");
    source.LinkToFollowing(output);
    recordingBundle.AddCaptureIface(capture);
    playbackBundle.AddOutputIface(output);
    capture->startingCallback = &RecordingDeck::OnCaptureStarting;
    output->startingCallback = &RecordingDeck::OnOutputStarting;
}

RecordingDeck::~RecordingDeck()
{
    capture->startingCallback = nullptr;
    output->startingCallback = nullptr;
    capture->LinkToFollowing(nullptr);
    source.LinkToFollowing(nullptr);
    output->SetPreceedingLink(nullptr);
    delete analyser;
    theDeck = nullptr;
}

void RecordingDeck::RecordingFileWritten(String) {}

void RecordingDeck::SetRecordingFormat(std::type_index type, double rate, int frames, int channels)
{
    recordingFormat = {type, rate, frames, channels, frames * 1000.0 / rate, recordingFormat.buffersFormat};
}

void RecordingDeck::SetPlaybackFormat(std::type_index type, double rate, int frames, int channels)
{
    playbackFormat = {type, rate, frames, channels, frames * 1000.0 / rate, playbackFormat.buffersFormat};
}

void RecordingDeck::EnsureCaptureAnalyser()
{
    if (analyser)
        return;
    analyser = new CaptureAnalyser;
    capture->LinkToFollowing(analyser);
    analyser->LinkToFollowing(&sink);
    analyser->SetTraceName(u"CAPTURE ANALYSER");
}

void RecordingDeck::ResetCaptureAnalysisSettings()
{
    EnsureCaptureAnalyser();
    analyser->ResetCaptureAnalysisSettings();
}

void RecordingDeck::SetFlagOpeningSilence(int ms, SilenceCallback callback, void* argument, bool leadIn)
{
    EnsureCaptureAnalyser();
    analyser->SetFlagOpeningSilence(static_cast<unsigned>(ms), callback, argument, leadIn);
}

void RecordingDeck::SetFlagTrailingSilence(int ms, SilenceCallback callback, void* argument)
{
    EnsureCaptureAnalyser();
    analyser->SetFlagTrailingSilence(static_cast<unsigned>(ms), callback, argument);
}

SafeItem<ErrorInfo> RecordingDeck::StartRecording(String file)
{
    recording = playing = false;
    takeFile = file;
    if (analyser) {
        AudioChainFormat const& chain = capture->chainFormat;
        SafeItem<ErrorInfo> refused =
            CaptureAnalyser::CheckFormat(recordingFormat.sampleType, recordingFormat.rate,
                                         recordingFormat.frames, recordingFormat.channels);
        if (!refused.GetItem())
            refused = CaptureAnalyser::CheckFormat(chain.sampleType, chain.rate,
                                                   static_cast<int>(chain.frames), chain.channels);
        if (refused.GetItem())
            return refused;
    }
    SafeItem<ErrorInfo> result = recordingBundle.StartAudio();
    if (!result.GetItem())
        recording = true;
    return result;
}

SafeItem<ErrorInfo> RecordingDeck::StartPlayback(String file, Event* done)
{
    recording = playing = false;
    if (done)
        done->Reset();
    playbackFile = file;
    SafeItem<ErrorInfo> result(source.SetSourceFile(file, &sourceEnd));
    output->sourceEndEvent = &sourceEnd;
    output->doneEvent = done;
    output->volume = playbackVolume;
    if (result.GetItem())
        return result;
    result = playbackBundle.StartAudio();
    if (!result.GetItem())
        playing = true;
    return result;
}

SafeItem<ErrorInfo> RecordingDeck::StopRunning(bool discard)
{
    SafeItem<ErrorInfo> result;
    if (recording) {
        takeUnsaved = false;
        result = recordingBundle.StopAudio();
        recording = false;
        WavFile* take = sink.Take();
        if (result.GetItem() || discard || !take)
            return result;
        if (sink.discardThreshold > 0.0)
            take->DiscardTrailingSilence(sink.discardThreshold);
        if (normalise)
            take->Normalise();
        if (analyser && sink.GetPreceeding() == analyser && analyser->LeadInSamples())
            take->ApplyFadeIn(static_cast<size_t>(analyser->LeadInSamples()));
        if (sink.fadeOutMs && sink.cutMs)
            take->ApplyFadeOut(sink.fadeOutMs, sink.cutMs);
        result = SafeItem<ErrorInfo>(take->WriteOut(takeFile));
        // A take that did not reach its file is not reported as recorded.
        takeUnsaved = result.GetItem() != nullptr;
        if (!takeUnsaved)
            RecordingFileWritten(takeFile);
    } else if (playing) {
        result = playbackBundle.StopAudio();
        playing = false;
    }
    return result;
}

void RecordingDeck::OnCaptureStarting(std::type_index type, double rate, int, int channels,
                                      AudioBuffersFormat, double)
{
    RecordingDeck* deck = theDeck;
    if (!deck)
        return;
    deck->recordingFormat.buffersFormat = channels == 2 ? StereoInterleaved : Mono;
    if (deck->analyser)
        deck->analyser->Initialise(deck->recordingFormat.sampleType, deck->recordingFormat.rate,
                                   deck->recordingFormat.channels);
    deck->sink.Initialise(type, rate, channels);
}

void RecordingDeck::OnOutputStarting(std::type_index type, double rate, int, int, AudioBuffersFormat format,
                                     double durationMs)
{
    if (RecordingDeck* deck = theDeck)
        deck->source.Initialise(type, format, rate, durationMs);
}

} // namespace ZEP
