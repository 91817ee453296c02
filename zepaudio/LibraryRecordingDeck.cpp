/*
 * Wires the recording and playback chains around the capture and output managers. Capture feeds a
 * file sink, with an optional test manager and an analyser that is added on demand between them. A
 * source feeds the output. The managers' starting callbacks initialise each link with the format
 * the device actually opened, in chain order. Device calls pass straight to the managers, so
 * AddCaptureAndOutputManagers must come first. Pause takes the devices down, and resume brings
 * them back.
 */
#include "zepaudio/LibraryRecordingDeck.h"

#include "zepaudio/AudioTestManager.h"
#include "zepaudio/JUCEAudioManagerImp.h"
#include "zepaudio/LibraryAudioCaptureManager.h"
#include "zepaudio/LibraryAudioOutputManager.h"

namespace ZEP::zepaudio {

RecordingDeck::RecordingDeck() = default;

RecordingDeck::~RecordingDeck()
{
    // Callbacks and links are cleared before the analyser and test manager are deleted, so the
    // managers keep no pointer into freed links.
    if (capture) {
        capture->RegisterCaptureStartingCallback(nullptr);
        capture->LinkToFollowing(nullptr);
    }
    if (output) {
        output->RegisterOutputStartingCallback(nullptr);
        output->SetPreceedingLink(nullptr);
    }
    source.LinkToFollowing(nullptr);
    delete analyser;
    delete testManager;
}

void RecordingDeck::AddCaptureAndOutputManagers(AudioCaptureManager* captureManager,
                                                AudioOutputManager* outputManager)
{
    // Both managers must be non-null; later methods use them without checks.
    capture = captureManager;
    output = outputManager;
    playbackTail = output;
    // The sink follows capture directly, unless a test manager exists; it is then placed between
    // capture and the sink.
    capture->LinkToFollowing(&sink);
    if (testManager) {
        capture->LinkToFollowing(testManager);
        testManager->LinkToFollowing(&sink);
        testManager->SetTraceName(u"TEST MANAGER");
    }
    capture->SetTraceName(u"MIC CAPTURE");
    sink.SetTraceName(u"FILE SINK");
    source.LinkToFollowing(output);
    recordingBundle.AddCaptureIface(capture);
    playbackBundle.AddOutputIface(output);
    capture->RegisterCaptureStartingCallback(
        [this](std::type_index type, double rate, int frames, int channels, AudioBuffersFormat format,
               double durationMs) { OnCaptureStarting(type, rate, frames, channels, format, durationMs); });
    output->RegisterOutputStartingCallback(
        [this](std::type_index type, double rate, int frames, int channels, AudioBuffersFormat format,
               double durationMs) { OnOutputStarting(type, rate, frames, channels, format, durationMs); });
}

void RecordingDeck::RecordingFileWritten(String) {}

void RecordingDeck::InitDeviceManager(Event* done)
{
    capture->InitDeviceManager(nullptr);
    // Only the output's init gets the done event; the capture's init is given null.
    output->InitDeviceManager(done);
}

bool RecordingDeck::PreemptiveMicrophonePermissionGranted(bool& asked)
{
    return capture->PreemptiveMicrophonePermissionGranted(asked);
}

VArray<String, String> RecordingDeck::GetMicrophones() { return capture->GetMicrophones(); }

VArray<String, String> RecordingDeck::GetSpeakers() { return output->GetSpeakers(); }

SafeItem<ErrorInfo> RecordingDeck::InitInputDevice(String name)
{
    SafeItem<ErrorInfo> result;
    // The device is opened again only when the name differs from microphoneName; an error from
    // that opening is returned before any format is set.
    if (name != microphoneName)
        result = capture->InitAudioInputDevice(name);
    if (result.GetItem())
        return result;
    Format const& f = recordingFormat;
    // One channel is asked for as Mono; any other count is asked for as StereoInterleaved.
    return capture->SetEnforcedCaptureParameters(f.channels == 1 ? Mono : StereoInterleaved, f.sampleType,
                                                 f.rate, f.durationMs);
}

SafeItem<ErrorInfo> RecordingDeck::InitOutputDevice(String name)
{
    SafeItem<ErrorInfo> result;
    if (name != speakerName)
        result = output->InitAudioOutputDevice(name);
    if (result.GetItem())
        return result;
    Format const& f = playbackFormat;
    // Playback is always asked for as StereoInterleaved.
    return output->SetEnforcedOutputParameters(StereoInterleaved, f.sampleType, f.rate, f.durationMs);
}

ChainLink* RecordingDeck::CaptureTail()
{
    // The last link before the analyser: the test manager when there is one, otherwise capture.
    return testManager ? static_cast<ChainLink*>(testManager) : static_cast<ChainLink*>(capture);
}

void RecordingDeck::EnsureCaptureAnalyser()
{
    // The analyser is made once, and it stays in the chain until the deck is destroyed.
    if (analyser)
        return;
    analyser = new CaptureAnalyser;
    // The analyser goes between the capture tail and the sink; it must exist before capture starts
    // for OnCaptureStarting to initialise it.
    CaptureTail()->LinkToFollowing(analyser);
    analyser->LinkToFollowing(&sink);
    analyser->SetTraceName(u"CAPTURE ANALYSER");
}

void RecordingDeck::ResetCaptureAnalysisSettings()
{
    EnsureCaptureAnalyser();
    analyser->ResetCaptureAnalysisSettings();
}

void RecordingDeck::SetFlagOpeningSilence(double percent, int ms, SilenceCallback callback, void* argument,
                                          bool leadIn)
{
    EnsureCaptureAnalyser();
    analyser->SetFlagOpeningSilence(percent, ms, callback, argument, leadIn);
}

void RecordingDeck::SetFlagTrailingSilence(double percent, int ms, SilenceCallback callback, void* argument)
{
    EnsureCaptureAnalyser();
    analyser->SetFlagTrailingSilence(percent, ms, callback, argument);
}

SafeItem<ErrorInfo> RecordingDeck::StartChain(bool recordingChain)
{
    return recordingChain ? recordingBundle.StartAudio() : playbackBundle.StartAudio();
}

SafeItem<ErrorInfo> RecordingDeck::StopChain(bool recordingChain)
{
    SafeItem<ErrorInfo> result = recordingChain ? recordingBundle.StopAudio() : playbackBundle.StopAudio();
    // The chain's tasks end before the take is read.
    if (recordingChain)
        capture->StopLinkedProcessing();
    else
        output->StopLinkedProcessing();
    return result;
}

SafeItem<ErrorInfo> RecordingDeck::WriteTake(String file)
{
    SafeItem<ErrorInfo> result(sink.WriteFile(file));
    // The hook is called even when writing failed.
    RecordingFileWritten(file);
    return result;
}

void RecordingDeck::OnCaptureStarting(std::type_index type, double rate, int, int channels,
                                      AudioBuffersFormat, double durationMs)
{
    // Two channels mean interleaved stereo; any other count is recorded as mono.
    recordingFormat.buffersFormat = channels == 2 ? StereoInterleaved : Mono;
    if (testManager)
        testManager->Initialise(type, recordingFormat.buffersFormat, rate, durationMs);
    // Links are initialised in chain order, because the analyser copies its ring shape from the
    // link before it.
    if (analyser)
        analyser->Initialise(type, rate, channels);
    sink.Initialise(type, rate, channels);
}

void RecordingDeck::OnOutputStarting(std::type_index type, double rate, int, int, AudioBuffersFormat format,
                                     double durationMs)
{
    source.Initialise(type, format, rate, durationMs);
}

void RecordingDeck::TakedownAudioOnPause()
{
    // The capture manager's back end stops both devices and closes input before the two managers
    // let it go.
    if (JUCEAudioManagerImp* backEnd = capture->GetBackEnd()) {
        backEnd->StopAudioHardware(true, true);
        backEnd->CloseInputDevice();
    }
    capture->DetachBackEnd();
    output->DetachBackEnd();
}

void RecordingDeck::ReinstateAudioOnResume()
{
    capture->ReinstateOnResume();
    // Each manager takes a back end again and registers itself in it.
    output->ReinstateOnResume();
}

} // namespace ZEP::zepaudio
