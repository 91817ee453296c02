// Records one take at a time from the microphone into a wave file and plays one wave file at a
// time to the speakers, over the engine's recording chain (capture manager, capture analyser
// once asked for, file sink) and playback chain (file source, output manager).
#pragma once

#include "audio/AudioBundle.h"
#include "audio/CaptureAnalyser.h"
#include <zepsndconv/AudioFileSink.h>
#include <zepsndconv/AudioFileSource.h>

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>

#include <typeindex>

namespace ZEP {

class AudioCaptureManager;
class AudioOutputManager;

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

    // One deck per process. The managers are not owned.
    RecordingDeck(AudioCaptureManager* capture, AudioOutputManager* output);
    virtual ~RecordingDeck();
    RecordingDeck(RecordingDeck const&) = delete;
    RecordingDeck& operator=(RecordingDeck const&) = delete;

    // Called after a take has been written to path.
    virtual void RecordingFileWritten(String path);

    void SetRecordingFormat(std::type_index sampleType, double rate, int frames, int channels);
    void SetPlaybackFormat(std::type_index sampleType, double rate, int frames, int channels);
    Format const& RecordingFormat() const { return recordingFormat; }

    void EnsureCaptureAnalyser();
    void ResetCaptureAnalysisSettings();
    void SetFlagOpeningSilence(int ms, SilenceCallback callback, void* argument, bool leadIn);
    void SetFlagTrailingSilence(int ms, SilenceCallback callback, void* argument);

    // Starts the microphone for a take to be written to takeFile. With the analyser in the
    // chain, a recording format it cannot work on is refused before anything starts.
    SafeItem<ErrorInfo> StartRecording(String takeFile);
    // Loads the whole file and starts the speakers; done is set when it has been played. A file
    // that cannot be read or played gives its error, nothing starts and done is never set.
    SafeItem<ErrorInfo> StartPlayback(String file, Event* done);
    // Ends the running take (written unless discard, then RecordingFileWritten unless the write
    // failed) or else the running playback.
    SafeItem<ErrorInfo> StopRunning(bool discard);

    // Told the chain formats by the managers when their devices start.
    static void OnCaptureStarting(std::type_index sampleType, double rate, int frames, int channels,
                                  AudioBuffersFormat format, double durationMs);
    static void OnOutputStarting(std::type_index sampleType, double rate, int frames, int channels,
                                 AudioBuffersFormat format, double durationMs);

    CaptureAnalyser* GetCaptureAnalyser() { return analyser; }
    AudioPushFileSink& GetFileSink() { return sink; }
    AudioPullFileSource& GetFileSource() { return source; }
    bool Recording() const { return recording; }
    bool Playing() const { return playing; }
    // True when the last take ended by StopRunning was to be written and its file could not be.
    bool TakeUnsaved() const { return takeUnsaved; }

    bool normalise = false;

private:
    AudioBundle recordingBundle;
    AudioBundle playbackBundle;
    AudioCaptureManager* capture;
    CaptureAnalyser* analyser = nullptr;
    AudioPushFileSink sink;
    AudioPullFileSource source;
    AudioOutputManager* output;
    Format recordingFormat{typeid(short), 16000.0, 310, 2, 19.375, StereoInterleaved};
    Format playbackFormat{typeid(float), 48000.0, 2880, 2, 60.0, StereoInterleaved};
    int playbackVolume = 100;
    bool recording = false;
    bool playing = false;
    bool takeUnsaved = false;
    String playbackFile;
    String takeFile;
    Event sourceEnd{true};
};

} // namespace ZEP
