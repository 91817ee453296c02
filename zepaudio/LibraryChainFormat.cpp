#include "zepaudio/LibraryChainFormat.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace ZEP {

SafeItem<ErrorInfo> BackEndTakenDown()
{
    return SafeItem<ErrorInfo>(MakeError(u"The audio devices are taken down until the application resumes"));
}

size_t ChainSampleSize(std::type_index sampleType)
{
    if (sampleType == typeid(float) || sampleType == typeid(int))
        return 4;
    if (sampleType == typeid(short))
        return 2;
    if (sampleType == typeid(double))
        return 8;
    return 1;
}

size_t AudioChainFormat::PacketBytes() const
{
    return static_cast<size_t>(frames) * static_cast<size_t>(channels) * ChainSampleSize(sampleType);
}

void AudioChainFormat::Enforce(AudioBuffersFormat format, std::type_index type, double rate_, double packetMs)
{
    buffersFormat = format;
    sampleType = type;
    rate = rate_;
    durationMs = packetMs;
    channels = format == Mono ? 1 : 2;
    frames = static_cast<unsigned>(rate_ * packetMs / 1000.0);
}

void AudioChainFormat::Announce(AudioStartingCallback const& callback) const
{
    if (callback)
        callback(sampleType, rate, static_cast<int>(frames), channels, buffersFormat, durationMs);
}

AudioChainFormat AudioChainFormat::OfDevice(std::type_index sampleType, double rate, int frames, int channels,
                                            AudioBuffersFormat format)
{
    return {format, sampleType, rate, static_cast<unsigned>(frames), channels, frames / rate * 1000.0};
}

int RingBufferCount(double packetMs)
{
    if (!(packetMs > 0.0))
        return 2;
    return std::max(2, static_cast<int>(1000.0 / packetMs));
}

AudioOperation::AudioOperation()
    : completed(true)
{
}

SafeItem<ErrorInfo> AudioOperation::Run(Event& shutdown, std::function<void(Event*)> const& post,
                                        std::function<SafeItem<ErrorInfo>()> const& step)
{
    if (juce::MessageManager::existsAndIsCurrentThread()) {
        completed.Reset();
        Complete(step());
    } else {
        if (EventSignalled(shutdown))
            return SafeItem<ErrorInfo>(MakeError(u"Audio is shutting down"));
        completed.Reset();
        post(&completed);
        SVArray<Event*, Event*> events;
        events.Add(&completed);
        events.Add(&shutdown);
        int const signalled = WaitOnEvents(events, waitMs);
        if (signalled == 1)
            return SafeItem<ErrorInfo>(MakeError(u"Audio is shutting down"));
        if (signalled != 0)
            return SafeItem<ErrorInfo>(MakeError(u"The audio operation did not complete in time"));
    }
    std::lock_guard<std::mutex> hold(lock);
    return result;
}

void AudioOperation::Complete(SafeItem<ErrorInfo> outcome)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        result = outcome;
    }
    completed.Set();
}

AudioOperations::AudioOperations()
    : shutdown(true)
{
}

SafeItem<ErrorInfo> AudioOperations::Run(AudioOperationKind kind, std::function<void(Event*)> const& post,
                                         std::function<SafeItem<ErrorInfo>()> const& step)
{
    return operations[static_cast<int>(kind)].Run(shutdown, post, step);
}

void AudioOperations::Complete(AudioOperationKind kind, SafeItem<ErrorInfo> result)
{
    operations[static_cast<int>(kind)].Complete(result);
}

} // namespace ZEP
