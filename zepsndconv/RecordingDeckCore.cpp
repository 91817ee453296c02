/*
 * Runs a deck that either records a take or plays a file through playbackTail, never both at once.
 * The recording and playing flags record which chain was started successfully, and StopRunning
 * uses them to stop that chain and, for a kept recording, write the take to the file given when
 * recording started.
 */
#include "zepsndconv/RecordingDeckCore.h"

#include "zepsndconv/OutputChainTail.h"

namespace ZEP {

void RecordingDeckCore::SetRecordingFormat(std::type_index type, double rate, int frames, int channels)
{
    // Duration in milliseconds from frames and rate: 480 frames at 48000 Hz give 10 ms. The
    // buffers layout is kept as it was.
    recordingFormat = {type, rate, frames, channels, frames * 1000.0 / rate, recordingFormat.buffersFormat};
}

void RecordingDeckCore::SetPlaybackFormat(std::type_index type, double rate, int frames, int channels)
{
    playbackFormat = {type, rate, frames, channels, frames * 1000.0 / rate, playbackFormat.buffersFormat};
}

// An empty item refuses nothing.
SafeItem<ErrorInfo> RecordingDeckCore::RefuseRecording() { return SafeItem<ErrorInfo>(); }

SafeItem<ErrorInfo> RecordingDeckCore::StartRecording(String file)
{
    recording = playing = false;
    takeFile = file;
    SafeItem<ErrorInfo> result = RefuseRecording();
    if (result.GetItem())
        return result;
    result = StartChain(true);
    if (!result.GetItem())
        recording = true;
    return result;
}

SafeItem<ErrorInfo> RecordingDeckCore::StartPlayback(String file, Event* done)
{
    recording = playing = false;
    if (done)
        done->Reset();
    playbackFile = file;
    SafeItem<ErrorInfo> result(source.SetSourceFile(file, &sourceEnd));
    // The tail gets the events and the volume even when setting the source failed.
    playbackTail->SetFileSourceEvents(&sourceEnd, done);
    playbackTail->SetOutputVolume(playbackVolume);
    if (result.GetItem())
        return result;
    result = StartChain(false);
    if (!result.GetItem())
        playing = true;
    return result;
}

SafeItem<ErrorInfo> RecordingDeckCore::StopRunning(bool discard)
{
    SafeItem<ErrorInfo> result;
    if (recording) {
        // Set only while the chain stops.
        discardingTake = discard;
        result = StopChain(true);
        discardingTake = false;
        recording = false;
        // A failed stop or a discarded take writes nothing.
        if (result.GetItem() || discard)
            return result;
        result = WriteTake(takeFile);
    } else if (playing) {
        result = StopChain(false);
        playing = false;
    }
    return result;
}

} // namespace ZEP
