// What a back end offers the devices: its device lists and streams that run one period at a time.
#pragma once

#include "platform/audio/SoundDevice.h"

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

private:
    unsigned rate;
    unsigned channels;
    unsigned periodFrames;
};

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    virtual std::string Name() const = 0;
    virtual bool ListDevices(std::vector<DeviceEntry>& capture, std::vector<DeviceEntry>& playback,
                             std::string& error) = 0;
    virtual std::unique_ptr<DeviceStream> OpenStream(StreamSettings const& settings, std::string& error) = 0;
};

std::unique_ptr<DeviceBackend> MakeAlsaBackend();
// Null, with the reason in error, when the device file cannot be read.
std::unique_ptr<DeviceBackend> MakeFileBackend(std::string const& deviceFile, std::string& error);

} // namespace platform::audio
