// Simulated audio devices for tests of the audio screens: a microphone that plays numbered WAV
// files, one per capture run ("mic<n>.wav", low noise after the list), and speakers that write
// each run to "out/spk-<n>.wav". The device file is made the process's own for the lifetime of
// the object.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/RehearsalAudio.h"
#include "audio/AudioManagerImp.h"
#include "platform/audio/SoundDevice.h"
#include "platform/audio/WavStream.h"
#include "platform/speech/SpeechEngine.h"
#include "testsupport/TempFolder.h"
#include "zeputil/SystemHelpers.h"

namespace apptest {

inline std::vector<float> Tone(double hz, double seconds, double level = 0.5, unsigned rate = 48000)
{
    std::vector<float> out(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(level * std::sin(2 * M_PI * hz * double(i) / rate));
    return out;
}

inline std::vector<float> Quiet(double seconds, unsigned rate = 16000)
{
    std::vector<float> out(static_cast<size_t>(seconds * rate));
    uint32_t state = 7;
    for (auto& v : out) {
        state = state * 1664525u + 1013904223u;
        v = (static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * 0.001f;
    }
    return out;
}

// A spoken sentence at 16 kHz between room noise before and after it.
inline std::vector<float> Spoken(std::string const& text = "To be, or not to be.", double before = 0.5,
                                 double after = 0.2)
{
    std::vector<int16_t> samples;
    unsigned rate = 0;
    std::string error;
    if (!platform::speech::Synthesise("", 175, 100, text, samples, rate, &error) || samples.empty())
        throw std::runtime_error("cannot render speech: " + error);
    if (rate != 16000)
        samples = platform::speech::Resample(samples, rate, 16000);
    std::vector<float> out = Quiet(before);
    for (int16_t s : samples)
        out.push_back(static_cast<float>(s) / 32767.0f);
    std::vector<float> const tail = Quiet(after);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

inline void WriteMonoWav(std::string const& path, unsigned rate, std::vector<float> const& mono)
{
    platform::audio::WavStreamWriter writer;
    std::string error;
    if (!writer.Open(path, rate, 1, error) || !writer.Append(mono.data(), mono.size()) || !writer.Finish())
        throw std::runtime_error("cannot write " + path + ": " + error);
}

class SimulatedAudio {
public:
    // micFiles capture runs; speed: periods played in the time of one.
    explicit SimulatedAudio(int micFiles, double speed)
    {
        std::string body = "speed = " + std::to_string(speed) + "\n[capture Mic]\n";
        for (int i = 1; i <= micFiles; ++i) {
            body += "wav = mic" + std::to_string(i) + ".wav\n";
            Mic(i, Quiet(0.3));
        }
        body += "after = noise\n[playback Speakers]\nrecord = out/spk\n";
        std::filesystem::create_directories(folder.Dir() / "out");
        platform::audio::SoundContext::UseDeviceFile(folder.Write("devices.cfg", body));
    }
    // The devices of the device file that make writes into the object's folder (its path).
    explicit SimulatedAudio(std::function<std::string(testsupport::TempFolder&)> const& make)
    {
        platform::audio::SoundContext::UseDeviceFile(make(folder));
    }
    ~SimulatedAudio() { platform::audio::SoundContext::UseDeviceFile(std::string()); }

    // What the microphone gives in its capture run number run.
    void Mic(int run, std::vector<float> const& samples)
    {
        WriteMonoWav(folder.Path("mic" + std::to_string(run) + ".wav"), 16000, samples);
    }
    std::string RunPath(int run) const { return folder.Path("out/spk-" + std::to_string(run) + ".wav"); }
    // Finished and started speaker runs so far.
    int Runs() const
    {
        int n = 0;
        while (std::filesystem::exists(RunPath(n + 1)))
            ++n;
        return n;
    }

    testsupport::TempFolder folder{"simulated-audio"};
};

// The millisecond clock of the process run by the microphone's sound: between the back end
// and the hub's capture manager, it counts the frames that arrive and keeps the device's format.
class SoundClock : public ZEP::AudioCaptureManagerInterface {
public:
    explicit SoundClock(RehearsalAudio& audio)
        : real(audio.captureManager)
    {
        audio.BackEnd()->SetCaptureManager(this);
        ZEP::SetMillisecsCountHook(&Now, this);
    }
    ~SoundClock() override { ZEP::SetMillisecsCountHook(nullptr, nullptr); }

    int EnforcedChannelCount() override { return real.EnforcedChannelCount(); }
    ZEP::String GetDeviceName() override { return real.GetDeviceName(); }
    void SetDeviceName(ZEP::String name) override { real.SetDeviceName(name); }
    void DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                        ZEP::AudioBuffersFormat format) override
    {
        ++starts;
        deviceRate = rate;
        deviceFrames = frames;
        deviceChannels = channels;
        real.DeviceStarting(sampleType, rate, frames, channels, format);
    }
    bool AcceptIncomingData(unsigned char const* first, unsigned char const* second,
                            std::type_index sampleType, int count, int channels, int& offset) override
    {
        frames += static_cast<uint64_t>(count);
        return real.AcceptIncomingData(first, second, sampleType, count, channels, offset);
    }
    ZEP::SafeItem<ZEP::ErrorInfo> StartAudioInputHardware() override
    {
        return real.StartAudioInputHardware();
    }
    ZEP::SafeItem<ZEP::ErrorInfo> StopAudioInputHardware() override { return real.StopAudioInputHardware(); }

    static unsigned Now(void* clock)
    {
        auto* self = static_cast<SoundClock*>(clock);
        return static_cast<unsigned>(self->frames.load() * 1000 /
                                     static_cast<uint64_t>(self->deviceRate.load()));
    }

    ZEP::AudioCaptureManager& real;
    std::atomic<uint64_t> frames{0};
    // Capture runs started since this clock was put in.
    std::atomic<int> starts{0};
    std::atomic<double> deviceRate{16000.0};
    std::atomic<int> deviceFrames{0};
    std::atomic<int> deviceChannels{0};
};

// A millisecond clock that stands still until the test moves it.
struct HandClock {
    HandClock() { ZEP::SetMillisecsCountHook(&Now, this); }
    ~HandClock() { ZEP::SetMillisecsCountHook(nullptr, nullptr); }
    static unsigned Now(void* clock) { return static_cast<HandClock*>(clock)->ms.load(); }
    std::atomic<unsigned> ms{1000};
};

} // namespace apptest
