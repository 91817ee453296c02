// The tail of a playback chain, as both audio engines' output managers use it: it pulls the
// packets the chain has ready, scales them by the volume, converts them into pieces of one
// device buffer, serves the device from them (silence when they run out) and notices the end of
// a playback. What runs on the device's thread allocates nothing, throws nothing and never waits.
#pragma once

#include "zepsndconv/AudioChainFormat.h"
#include "zepsndconv/AudioStreamConverter.h"

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/Sync.h>
#include <zeputil/ChainLink.h>

#include <atomic>
#include <cassert>
#include <cstddef>
#include <functional>
#include <typeindex>

namespace ZEP {

class OutputChainTail : public ExternalPullLink {
public:
    // The next ready chain packet, its samples scaled by the volume; null when none is ready.
    unsigned char** BeginRead() override;

    // The playback's end at the source and the event set once it has all been played.
    void SetFileSourceEvents(Event* sourceEnd, Event* done)
    {
        sourceEndEvent = sourceEnd;
        doneEvent = done;
    }
    // Sets the volume (0 to 100) and returns the previous one.
    int SetOutputVolume(int newVolume)
    {
        assert(newVolume >= 0 && newVolume <= 100);
        return volume.exchange(newVolume);
    }

    // Also stops the task that announces the end of a playback, announcing one that came just
    // before the stop.
    void StopLinkedProcessing() override;

protected:
    explicit OutputChainTail(int initialVolume);
    ~OutputChainTail() override;

    // Before a run's first buffer: sizes the queue and the converter anew, each queued piece one
    // device buffer (two channels the device takes apart are kept as a left and a right block); the
    // converter's error when it cannot give the device's format (a rate outside 1000 to 384000 Hz).
    SafeItem<ErrorInfo> PrepareRun(std::type_index sampleType, double rate, int frames, int channels,
                                   AudioBuffersFormat format);
    // On the device's thread: fills frames float frames, interleaved in left, or one channel in
    // each of left and right when planar. offset is the frame position already played of the
    // oldest queued piece. Returns the frames that came from the chain; the rest is silence.
    int FillDevice(float* left, float* right, int frames, int channels, int& offset, bool planar) noexcept;
    // Starts this chain, and capture's when given, then the device; a device that refuses to
    // start leaves no chain task running behind it.
    SafeItem<ErrorInfo> StartWithChains(ChainLink* capture,
                                        std::function<SafeItem<ErrorInfo>()> const& startDevice);

    void Process() override {}

    Event* sourceEndEvent = nullptr;
    Event* doneEvent = nullptr;
    AudioChainFormat chainFormat;
    AudioChainFormat deviceFormat;
    std::atomic<int> volume;
    AudioStartingCallback startingCallback;
    AudioStreamConverter converter;
    bool tailDelivered = false; // this run's end has been converted

private:
    // On the done task: sets the done event of a playback played out.
    static void AnnounceDone(void* tail);

    // Converts one more chain packet into the queue; false when the chain has none ready.
    bool PullPacket() noexcept;
    // Puts pieces into the empty queue: those waiting, a chain packet, or once the source has
    // ended, the converter's tail; false when nothing more is coming now.
    bool RefillQueue() noexcept;
    void ApplyVolume(unsigned char* packet);

    // The device's thread cannot set an event without locks: a task of the chain sets doneEvent.
    InternalLinkTask doneTask;
    std::atomic<bool> playedOut{false}; // this run has been played to its end
};

} // namespace ZEP
