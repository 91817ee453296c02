// What a back end offers the devices: its device lists and streams that run one period at a time.
#pragma once

#include "platform/audio/SoundDevice.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::audio {

enum class PeriodOutcome { Delivered, TimedOut, Failed };

// Hands one period to the device's handler; false when a stop was asked (the handler was not called).
using PeriodDelivery = std::function<bool(float* frames, unsigned count)>;

class DeviceStream {
public:
    DeviceStream(unsigned rate, unsigned channels, unsigned periodFrames)
        : rate(rate)
        , channels(channels)
        , periodFrames(periodFrames)
    {
    }
    virtual ~DeviceStream() = default;
    DeviceStream(DeviceStream const&) = delete;
    DeviceStream& operator=(DeviceStream const&) = delete;

    unsigned Rate() const { return rate; }
    unsigned Channels() const { return channels; }
    unsigned PeriodFrames() const { return periodFrames; }

    // On the starting thread, before the handler thread runs.
    virtual bool Begin(std::string& error) = 0;
    // On the handler thread: waits at most waitMs for the device, then exchanges one period
    // (at most PeriodFrames frames) through deliver. buffer holds PeriodFrames × Channels samples.
    virtual PeriodOutcome RunPeriod(float* buffer, PeriodDelivery const& deliver, int waitMs) = 0;
    // On the handler thread, after its last period.
    virtual void End() = 0;
    // Off the handler thread, once RunPeriod has given Failed: why, in the device's words.
    virtual std::string FailureText() const { return "The device stopped working"; }
    // On the handler thread: the frames lost since the last call (an overrun the back end
    // recovered from), then none until the next loss.
    uint64_t TakeLostFrames() { return lostFrames.exchange(0, std::memory_order_relaxed); }

protected:
    // On the handler thread: frames the device lost and the back end recovered from.
    void NoteLost(uint64_t frames) { lostFrames.fetch_add(frames, std::memory_order_relaxed); }

private:
    unsigned rate;
    unsigned channels;
    unsigned periodFrames;
    std::atomic<uint64_t> lostFrames{0};
};

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    virtual std::string Name() const = 0;
    virtual bool ListDevices(std::vector<DeviceEntry>& capture, std::vector<DeviceEntry>& playback,
                             std::string& error) = 0;
    virtual std::unique_ptr<DeviceStream> OpenStream(StreamSettings const& settings, std::string& error) = 0;
};

// Tells the simulated devices' probe (SetPeriodProbe) that the handler thread enters (true) or
// leaves (false) work it does for the program; nothing without a probe.
void ProbePeriod(bool entering);

std::unique_ptr<DeviceBackend> MakeAlsaBackend();
// Null, with the reason in error, when the device file cannot be read.
std::unique_ptr<DeviceBackend> MakeFileBackend(std::string const& deviceFile, std::string& error);

} // namespace platform::audio
