// Records one take at a time from the microphone into a wave file and plays one wave file at a
// time to the speakers, over the engine's recording chain (capture manager, capture analyser
// once asked for, file sink) and playback chain (file source, output manager).
#pragma once

#include "audio/AudioBundle.h"
#include "audio/CaptureAnalyser.h"
#include <zepsndconv/AudioFileSink.h>
#include <zepsndconv/AudioFileSource.h>
#include <zepsndconv/RecordingDeckCore.h>

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>

#include <cstdint>
#include <typeindex>

namespace ZEP {

class AudioCaptureManager;
class AudioOutputManager;

class RecordingDeck : public RecordingDeckCore {
public:
    // One deck per process. The managers are not owned.
    RecordingDeck(AudioCaptureManager* capture, AudioOutputManager* output);
    ~RecordingDeck() override;

    // Called after a take has been written to path.
    virtual void RecordingFileWritten(String path);

    Format const& RecordingFormat() const { return recordingFormat; }

    void EnsureCaptureAnalyser();
    void ResetCaptureAnalysisSettings();
    void SetFlagOpeningSilence(int ms, SilenceCallback callback, void* argument, bool leadIn);
    void SetFlagTrailingSilence(int ms, SilenceCallback callback, void* argument);

    // StartRecording: with the analyser in the chain, a recording format it cannot work on is
    // refused before anything starts. StopRunning writes the take unless discard, then
    // RecordingFileWritten unless the write failed.

    // Told the chain formats by the managers when their devices start.
    static void OnCaptureStarting(std::type_index sampleType, double rate, int frames, int channels,
                                  AudioBuffersFormat format, double durationMs);
    static void OnOutputStarting(std::type_index sampleType, double rate, int frames, int channels,
                                 AudioBuffersFormat format, double durationMs);

    // As StartPlayback; speakersFailed tells whether the speakers failed to start, rather than the
    // file to be read.
    SafeItem<ErrorInfo> PlayFile(String file, Event* done, bool& speakersFailed);

    CaptureAnalyser* GetCaptureAnalyser() { return analyser; }
    // True when the last take ended by StopRunning was to be written and its file could not be.
    bool TakeUnsaved() const { return takeUnsaved; }
    // The milliseconds of sound the last take ended by StopRunning lost (logged with each loss).
    uint64_t TakeLostMs() const { return takeLostMs; }

    bool normalise = false;

protected:
    SafeItem<ErrorInfo> RefuseRecording() override;
    SafeItem<ErrorInfo> StartChain(bool recordingChain) override;
    SafeItem<ErrorInfo> StopChain(bool recordingChain) override;
    SafeItem<ErrorInfo> WriteTake(String file) override;

private:
    AudioBundle recordingBundle;
    AudioBundle playbackBundle;
    AudioCaptureManager* capture;
    CaptureAnalyser* analyser = nullptr;
    AudioOutputManager* output;
    bool takeUnsaved = false;
    bool chainFailed = false; // the last chain start failed
    uint64_t takeLostMs = 0;
};

} // namespace ZEP
