// The head of a recording chain, as both audio engines' capture managers use it: it turns each
// device buffer into fixed packets of the chain format and pushes them into the chain, silenced
// while muted; when the chain falls behind, packets wait for it in blocks made before the run, up
// to ten seconds of sound, before any is lost. What runs on the device's thread allocates nothing
// and never waits.
#pragma once

#include "zepsndconv/AudioChainFormat.h"
#include "zepsndconv/AudioStreamConverter.h"

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zeputil/ChainLink.h>

#include <atomic>
#include <functional>
#include <typeindex>

namespace ZEP {

class CaptureChainHead : public ExternalPushLink {
public:
    // Silences the packet just written when muted, then publishes it.
    void EndWrite() override;

protected:
    // Before a run's first buffer: sizes the ring and the converter anew; the converter's error when
    // it cannot take the device's format (a rate outside 1000 to 384000 Hz).
    SafeItem<ErrorInfo> PrepareRun(std::type_index sampleType, double rate, int frames, int channels,
                                   AudioBuffersFormat format);
    // On the device's thread: converts the buffer; whole packets go into the chain.
    void Deliver(unsigned char const* first, unsigned char const* second, int frames);
    // Starts this chain, then the device; a device that refuses to start leaves no chain task
    // running behind it.
    SafeItem<ErrorInfo> StartWithChain(std::function<SafeItem<ErrorInfo>()> const& startDevice);

    void Process() override {}

    AudioChainFormat chainFormat;
    AudioChainFormat deviceFormat;
    std::atomic<bool> muted{false};
    AudioStartingCallback startingCallback;
    AudioStreamConverter converter;
};

} // namespace ZEP
