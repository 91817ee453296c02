// The library's recording deck: records one take at a time from the microphone into a wave file
// and plays one wave file at a time to the speakers, over the recording chain (capture manager,
// a test-signal link when a subclass sets one, the capture analyser once asked for, file sink)
// and the playback chain (file source, output manager). It opens the devices itself and can take
// the device back end down when the application pauses and bring it back on resume.
#pragma once

#include "zepaudio/LibraryAudioBundle.h"
#include "zepaudio/LibraryCaptureAnalyser.h"
#include "zepsndconv/AudioFileSink.h"
#include "zepsndconv/AudioFileSource.h"
#include "zepsndconv/RecordingDeckCore.h"

#include <zepgen/Containers.h>
#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>

#include <typeindex>

namespace ZEP::zepaudio {

class AudioCaptureManager;
class AudioOutputManager;
class AudioPushTestManager;

class RecordingDeck : public RecordingDeckCore {
public:
    ~RecordingDeck() override;

    // Called after a take has been written to path, whatever the write's outcome.
    virtual void RecordingFileWritten(String path);

    // On the message thread.
    void InitDeviceManager(Event* done);
    bool PreemptiveMicrophonePermissionGranted(bool& asked);
    VArray<String, String> GetMicrophones();
    VArray<String, String> GetSpeakers();
    // Opens the named device unless it is the default one, then gives the capture (output) side
    // the recording (playback) format. Not on the message thread.
    SafeItem<ErrorInfo> InitInputDevice(String name);
    SafeItem<ErrorInfo> InitOutputDevice(String name);

    void EnsureCaptureAnalyser();
    void ResetCaptureAnalysisSettings();
    void SetFlagOpeningSilence(double percent, int ms, SilenceCallback callback, void* argument, bool leadIn);
    void SetFlagTrailingSilence(double percent, int ms, SilenceCallback callback, void* argument);

    // StopRunning writes the take unless discard, then calls RecordingFileWritten whatever the
    // write's outcome.

    // On pause, with nothing running: stops and closes the device and lets both managers release
    // the back end, which goes with its last reference. Device operations answer with an error
    // until ReinstateAudioOnResume, after which the device manager is initialised and the
    // devices opened again.
    void TakedownAudioOnPause();
    void ReinstateAudioOnResume();
    void DebuggingHook() {}

    CaptureAnalyser* GetCaptureAnalyser() { return analyser; }

protected:
    RecordingDeck();
    // Links the chains, names their links, fills the bundles and registers the starting
    // callbacks. A test manager is set before this. The managers are not owned.
    void AddCaptureAndOutputManagers(AudioCaptureManager* capture, AudioOutputManager* output);

    // Told the chain formats by the managers when their devices start.
    void OnCaptureStarting(std::type_index sampleType, double rate, int frames, int channels,
                           AudioBuffersFormat format, double durationMs);
    void OnOutputStarting(std::type_index sampleType, double rate, int frames, int channels,
                          AudioBuffersFormat format, double durationMs);

    SafeItem<ErrorInfo> StartChain(bool recordingChain) override;
    SafeItem<ErrorInfo> StopChain(bool recordingChain) override;
    SafeItem<ErrorInfo> WriteTake(String file) override;

    AudioPushTestManager* testManager = nullptr; // owned; set by a subclass

private:
    // The link the analyser or the sink follows.
    ChainLink* CaptureTail();

    String microphoneName{u"Default Microphone"};
    String speakerName{u"Default Speaker"};
    AudioBundle recordingBundle;
    AudioBundle playbackBundle;
    AudioCaptureManager* capture = nullptr;
    CaptureAnalyser* analyser = nullptr;
    AudioOutputManager* output = nullptr;
};

} // namespace ZEP::zepaudio
