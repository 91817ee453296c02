/*
 * Wires a recording chain, from the capture manager to a file sink, and a playback chain, from a
 * file source to the output manager, and starts, stops and writes takes through them. A speech
 * analyser is slotted between capture and sink the first time any silence setting is made. The
 * managers' starting callbacks are plain functions, so they reach the deck through theDeck, which
 * holds the most recently constructed deck until its destructor clears it.
 */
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
    playbackTail = output;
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
    // Links are cut before the analyser is deleted so nothing in the chain still points at it.
    capture->LinkToFollowing(nullptr);
    source.LinkToFollowing(nullptr);
    output->SetPreceedingLink(nullptr);
    delete analyser;
    theDeck = nullptr;
}

void RecordingDeck::RecordingFileWritten(String) {}

void RecordingDeck::EnsureCaptureAnalyser()
{
    if (analyser)
        return;
    analyser = new CaptureAnalyser;
    // The analyser takes the sink's place after capture and feeds the sink itself; it stays until
    // the deck is destroyed.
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

SafeItem<ErrorInfo> RecordingDeck::RefuseRecording()
{
    // Without an analyser nothing is refused; otherwise the deck's recording format is checked
    // first and the capture chain's format only if that passed.
    if (!analyser)
        return SafeItem<ErrorInfo>();
    AudioChainFormat const& chain = capture->chainFormat;
    SafeItem<ErrorInfo> refused = CaptureAnalyser::CheckFormat(
        recordingFormat.sampleType, recordingFormat.rate, recordingFormat.frames, recordingFormat.channels);
    if (!refused.GetItem())
        refused = CaptureAnalyser::CheckFormat(chain.sampleType, chain.rate, static_cast<int>(chain.frames),
                                               chain.channels);
    return refused;
}

SafeItem<ErrorInfo> RecordingDeck::StartChain(bool recordingChain)
{
    SafeItem<ErrorInfo> result = recordingChain ? recordingBundle.StartAudio() : playbackBundle.StartAudio();
    chainFailed = result.GetItem() != nullptr;
    return result;
}

SafeItem<ErrorInfo> RecordingDeck::PlayFile(String file, Event* done, bool& speakersFailed)
{
    // Cleared first so speakersFailed shows only a chain failure during this StartPlayback.
    chainFailed = false;
    SafeItem<ErrorInfo> result = StartPlayback(file, done);
    speakersFailed = chainFailed;
    return result;
}

SafeItem<ErrorInfo> RecordingDeck::StopChain(bool recordingChain)
{
    if (!recordingChain) {
        SafeItem<ErrorInfo> result = playbackBundle.StopAudio();
        output->LogUnderruns(true);
        return result;
    }
    takeUnsaved = false;
    // A discarded take stops without finishing the chain; the flag goes back to true for later
    // stops.
    capture->finishChainOnStop = !discardingTake;
    SafeItem<ErrorInfo> result = recordingBundle.StopAudio();
    capture->finishChainOnStop = true;
    // The microphone has stopped: what the take lost is logged now.
    takeLostMs = capture->LogLostSound(true);
    return result;
}

SafeItem<ErrorInfo> RecordingDeck::WriteTake(String file)
{
    WavFile* take = sink.Take();
    // No take leaves nothing to write and is no error.
    if (!take)
        return SafeItem<ErrorInfo>();
    // Trailing silence is trimmed, then the take is normalised, faded and written, in that order.
    if (sink.discardThreshold > 0.0)
        take->DiscardTrailingSilence(sink.discardThreshold);
    if (normalise)
        take->Normalise();
    // The fade-in covers the lead-in only when the analyser feeds the sink directly.
    if (analyser && sink.GetPreceeding() == analyser && analyser->LeadInSamples())
        take->ApplyFadeIn(static_cast<size_t>(analyser->LeadInSamples()));
    if (sink.fadeOutMs && sink.cutMs)
        take->ApplyFadeOut(sink.fadeOutMs, sink.cutMs);
    SafeItem<ErrorInfo> result(take->WriteOut(file));
    // A take that did not reach its file is not reported as recorded.
    takeUnsaved = result.GetItem() != nullptr;
    if (!takeUnsaved)
        RecordingFileWritten(file);
    return result;
}

void RecordingDeck::OnCaptureStarting(std::type_index type, double rate, int, int channels,
                                      AudioBuffersFormat, double)
{
    RecordingDeck* deck = theDeck;
    if (!deck)
        return;
    // Buffer layout follows the actual channels, while the analyser is checked against the stored
    // recording format and the sink gets the actual type, rate and channels.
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
