// The flow both audio engines' recording decks share: one take at a time from the recording
// chain into a file sink, one wave file at a time from a file source to the playback chain's
// tail. A deck says how its chains start and stop and how a take is written.
#pragma once

#include "zepsndconv/AudioFileSink.h"
#include "zepsndconv/AudioFileSource.h"
#include "zepsndconv/AudioStreamConverter.h"

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>

#include <typeindex>

namespace ZEP {

class OutputChainTail;

class RecordingDeckCore {
public:
    struct Format {
        std::type_index sampleType;
        double rate;
        int frames; // per packet
        int channels;
        double durationMs;
        AudioBuffersFormat buffersFormat;
    };

    virtual ~RecordingDeckCore() = default;
    RecordingDeckCore(RecordingDeckCore const&) = delete;
    RecordingDeckCore& operator=(RecordingDeckCore const&) = delete;

    void SetRecordingFormat(std::type_index sampleType, double rate, int frames, int channels);
    void SetPlaybackFormat(std::type_index sampleType, double rate, int frames, int channels);

    // Starts the microphone for a take to be written to takeFile, unless the deck refuses it.
    SafeItem<ErrorInfo> StartRecording(String takeFile);
    // Loads the whole file and starts the speakers; done is set when it has been played. A file
    // that cannot be read or played gives its error, nothing starts and done is never set.
    SafeItem<ErrorInfo> StartPlayback(String file, Event* done);
    // Ends the running take (written unless discard or its chain did not stop cleanly) or else
    // the running playback.
    SafeItem<ErrorInfo> StopRunning(bool discard);

    AudioPushFileSink& GetFileSink() { return sink; }
    AudioPullFileSource& GetFileSource() { return source; }
    bool Recording() const { return recording; }
    bool Playing() const { return playing; }

protected:
    RecordingDeckCore() = default;

    // Why a take cannot be recorded now; nothing by default.
    virtual SafeItem<ErrorInfo> RefuseRecording();
    // Starts or stops the recording chain (recordingChain) or the playback chain.
    virtual SafeItem<ErrorInfo> StartChain(bool recordingChain) = 0;
    virtual SafeItem<ErrorInfo> StopChain(bool recordingChain) = 0;
    // Writes the recorded take to file.
    virtual SafeItem<ErrorInfo> WriteTake(String file) = 0;

    AudioPushFileSink sink;
    AudioPullFileSource source;
    OutputChainTail* playbackTail = nullptr; // not owned
    Format recordingFormat{typeid(short), 16000.0, 310, 2, 19.375, StereoInterleaved};
    Format playbackFormat{typeid(float), 48000.0, 2880, 2, 60.0, StereoInterleaved};
    int playbackVolume = 100;
    bool recording = false;
    bool playing = false;
    // The take being stopped is to be thrown away: its chain need not finish what it holds.
    bool discardingTake = false;
    String playbackFile;
    String takeFile;
    Event sourceEnd{true};
};

} // namespace ZEP
