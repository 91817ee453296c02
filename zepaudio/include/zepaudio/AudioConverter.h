// Converter links: each packet of the preceding link goes on in the sample type, channel layout,
// rate and packet length that the rest of the chain expects. Equal formats pass the packet's
// buffer on without a copy.
#pragma once

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/Sync.h>
#include <zepsndconv/AudioStreamConverter.h>
#include <zeputil/ChainLink.h>
#include <zeputil/RotatingFixedBuffers.h>

#include <cstddef>
#include <cstdint>
#include <typeindex>

namespace ZEP::zepaudio {

class AudioConverter {
protected:
    AudioConverter();

public:
    virtual ~AudioConverter();
    AudioConverter(AudioConverter const&) = delete;
    AudioConverter& operator=(AudioConverter const&) = delete;

    virtual SafeItem<ErrorInfo> Initialise(std::type_index inType, std::type_index outType,
                                           AudioBuffersFormat inFormat, double inRate, size_t inSamples,
                                           AudioBuffersFormat outFormat, double outRate, double outPacketMs);
    // Drops what the sample converter holds between packets.
    virtual void ResetSampling(bool flag);

    bool PassThrough() const { return passThrough; }

    // How long a pass-through packet waits for room in a full ring before it is dropped.
    static constexpr int roomWaitMs = 30000;

protected:
    // Converts the packet in slot into ring.
    virtual void DoConversion(unsigned char** slot, RotatingFixedBuffers& ring);
    size_t NumbOutputSamples() const { return static_cast<size_t>(outSamples); }

    // The chain's stop: ends a wait for room at once. Reset by Initialise and ResetSampling.
    Event stopRequested;

private:
    AudioStreamConverter converter;
    uint64_t inSamples;
    uint64_t outSamples;
    AudioBuffersFormat inFormat;
    std::type_index inType;
    bool passThrough;
};

// The link side shared by the three variants.
class AudioConverterLink : public AudioConverter, public virtual ChainLink {
public:
    SafeItem<ErrorInfo> Initialise(std::type_index inType, std::type_index outType,
                                   AudioBuffersFormat inFormat, double inRate, size_t inSamples,
                                   AudioBuffersFormat outFormat, double outRate, double outPacketMs) override;

protected:
    // Converts every packet waiting in the preceding ring.
    void Process() override;
};

class AudioPushConverter : public AudioConverterLink, public InternalPushLink {
public:
    AudioPushConverter() = default;
    void DebuggingHook() {}
    void PullProcess() override { ChainLink::PullProcess(); }
    void StopLinkedProcessing() override;

protected:
    void Process() override { AudioConverterLink::Process(); }
};

class AudioPullConverter : public AudioConverterLink, public InternalPullLink {
public:
    AudioPullConverter() = default;
    void PushProcess() override { ChainLink::PushProcess(); }
    void StopLinkedProcessing() override;

protected:
    void Process() override { AudioConverterLink::Process(); }
};

class AudioPushPullConverter : public AudioConverterLink, public CrossoverLink {
public:
    AudioPushPullConverter() = default;
    void StopLinkedProcessing() override;

protected:
    void Process() override { AudioConverterLink::Process(); }
};

} // namespace ZEP::zepaudio
