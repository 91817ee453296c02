// The format of the packets a chain carries, or of the buffers a device exchanges, and the
// waiting of the managers' operations that run on the message thread.
#pragma once

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/Sync.h>
#include <zepsndconv/AudioStreamConverter.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <typeindex>

namespace ZEP {

// Told the chain format when a device starts: sample type, rate, frames, channels, layout, duration.
using AudioStartingCallback =
    std::function<void(std::type_index, double, int, int, AudioBuffersFormat, double)>;

struct AudioChainFormat {
    AudioBuffersFormat buffersFormat = StereoInterleaved;
    std::type_index sampleType = typeid(float);
    double rate = 48000.0;
    unsigned frames = 2880; // per packet or device buffer
    int channels = 2;
    double durationMs = 60.0;

    size_t PacketBytes() const;
    // The format a manager is told to carry: one channel for Mono, else two.
    void Enforce(AudioBuffersFormat format, std::type_index sampleType, double rate, double packetMs);
    void Announce(AudioStartingCallback const& callback) const;
    static AudioChainFormat OfDevice(std::type_index sampleType, double rate, int frames, int channels,
                                     AudioBuffersFormat format);
};

// Bytes of one sample: float and int 4, short 2, double 8, anything else 1.
size_t ChainSampleSize(std::type_index sampleType);

// The result of a device operation while the back end is taken down (between a pause and a resume).
SafeItem<ErrorInfo> BackEndTakenDown();

// Buffers of a ring holding about one second of packets (at least two: one slot stays empty).
int RingBufferCount(double packetMs);

// One manager operation carried out on the message thread: its completion event and result.
class AudioOperation {
public:
    // How long a caller waits for the message thread; far above the back end's own waits.
    static constexpr int waitMs = 30000;

    AudioOperation();

    // On the message thread the step runs at once. Elsewhere post is called with the completion
    // event and the caller waits for it, for the shutdown event or for the time-out.
    SafeItem<ErrorInfo> Run(Event& shutdown, std::function<void(Event*)> const& post,
                            std::function<SafeItem<ErrorInfo>()> const& step);
    // Stores the result, then wakes the caller.
    void Complete(SafeItem<ErrorInfo> result);

private:
    Event completed;
    std::mutex lock;
    SafeItem<ErrorInfo> result;
};

// A manager's six operations, in the order of its hooks, and the shutdown that releases them.
enum class AudioOperationKind { Init, Exit, Start, Stop, StartBoth, StopBoth };

class AudioOperations {
public:
    AudioOperations();

    SafeItem<ErrorInfo> Run(AudioOperationKind kind, std::function<void(Event*)> const& post,
                            std::function<SafeItem<ErrorInfo>()> const& step);
    void Complete(AudioOperationKind kind, SafeItem<ErrorInfo> result);
    // Releases every waiting and later operation: the application is shutting down.
    void ReleaseWaits() { shutdown.Set(); }

private:
    AudioOperation operations[6];
    Event shutdown;
};

} // namespace ZEP
