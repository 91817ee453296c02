// Chain links for the engine's tests: a sink that collects every packet pushed to it and a
// source whose packets the test writes.
#pragma once

#include <zeputil/ChainLink.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace audiotest {

// Follows a push link: takes every packet of the preceding ring as it is published.
class PacketSink : public ZEP::ChainLink {
public:
    void PushProcess() override
    {
        ZEP::RotatingFixedBuffers& ring = GetPreceeding()->GetBuffers();
        while (ring.TestRead()) {
            unsigned char const* packet = ring.ForPeekRead();
            std::lock_guard<std::mutex> hold(lock);
            packets.emplace_back(packet, packet + ring.FixedBufferSize());
            ring.EndRead();
        }
    }
    void StopLinkedProcessing() override { ++stops; }

    std::vector<std::vector<unsigned char>> Packets()
    {
        std::lock_guard<std::mutex> hold(lock);
        return packets;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return packets.size();
    }

    std::atomic<int> stops{0};

protected:
    void Process() override {}

private:
    std::mutex lock;
    std::vector<std::vector<unsigned char>> packets;
};

// Precedes a pull link: packets written by the test wait in its ring.
class PacketSource : public ZEP::ExternalPushLink {
public:
    PacketSource(int count, size_t bytes) { GetBuffers().SetProperties(count, bytes); }

    // Writes one packet of samples of type T; false when the ring is full.
    template <typename T> bool Push(std::vector<T> const& samples)
    {
        unsigned char** slot = BeginWrite();
        if (!slot)
            return false;
        std::memcpy(*slot, samples.data(), samples.size() * sizeof(T));
        GetBuffers().EndWrite();
        return true;
    }
    void StopLinkedProcessing() override { ++stops; }

    std::atomic<int> stops{0};

protected:
    void Process() override {}
};

} // namespace audiotest
