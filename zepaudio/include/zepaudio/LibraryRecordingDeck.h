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

#include <zepgen/Containers.h>
#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>

#include <typeindex>

namespace ZEP {

class AudioCaptureManager;
class AudioOutputManager;
class AudioPushTestManager;

class RecordingDeck {
public:
    struct Format {
        std::type_index sampleType;
        double rate;
        int frames; // per packet
        int channels;
        double durationMs;
        AudioBuffersFormat buffersFormat;
    };

    virtual ~RecordingDeck();
    RecordingDeck(RecordingDeck const&) = delete;
    RecordingDeck& operator=(RecordingDeck const&) = delete;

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

    void SetRecordingFormat(std::type_index sampleType, double rate, int frames, int channels);
    void SetPlaybackFormat(std::type_index sampleType, double rate, int frames, int channels);

    void EnsureCaptureAnalyser();
    void ResetCaptureAnalysisSettings();
    void SetFlagOpeningSilence(double percent, int ms, SilenceCallback callback, void* argument, bool leadIn);
    void SetFlagTrailingSilence(double percent, int ms, SilenceCallback callback, void* argument);

    // Starts the microphone for a take to be written to takeFile.
    SafeItem<ErrorInfo> StartRecording(String takeFile);
    // Loads the whole file and starts the speakers; done is set when it has been played. A file
    // that cannot be read or played gives its error, nothing starts and done is never set.
    SafeItem<ErrorInfo> StartPlayback(String file, Event* done);
    // Ends the running take (written unless discard, then RecordingFileWritten) or else the
    // running playback.
    SafeItem<ErrorInfo> StopRunning(bool discard);

    // On pause, with nothing running: stops and closes the device and lets both managers release
    // the back end, which goes with its last reference. Device operations answer with an error
    // until ReinstateAudioOnResume, after which the device manager is initialised and the
    // devices opened again.
    void TakedownAudioOnPause();
    void ReinstateAudioOnResume();
    void DebuggingHook() {}

    CaptureAnalyser* GetCaptureAnalyser() { return analyser; }
    AudioPushFileSink& GetFileSink() { return sink; }
    AudioPullFileSource& GetFileSource() { return source; }
    bool Recording() const { return recording; }
    bool Playing() const { return playing; }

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
    AudioPushFileSink sink;
    AudioPullFileSource source;
    AudioOutputManager* output = nullptr;
    Format recordingFormat{typeid(short), 16000.0, 310, 2, 19.375, StereoInterleaved};
    Format playbackFormat{typeid(float), 48000.0, 2880, 2, 60.0, StereoInterleaved};
    int playbackVolume = 100;
    bool recording = false;
    bool playing = false;
    String playbackFile;
    String takeFile;
    Event sourceEnd{true};
};

} // namespace ZEP
