// A rehearsal of a 40-line scene through the simulated devices: the recording loop walks the
// scene's play list (the user listens as "Audience", so every line plays), line after line, as
// the rehearsal player starts it. Beside it, as a fair peer, the same 40 files played through
// the same recording deck one after another by a plain loop that waits for each playback's end.
//   cpu_share:      CPU seconds per second of audio, at 400 times real time (the share of one
//                   core the rehearsal takes at real time; goal under 2 %)
//   cpu_ms_per_min: the same as CPU milliseconds per minute of audio
//   gap_ms:         at real time, the mean time from the end of one line to the start of the
//                   next, beyond the lines themselves (goal under 100 ms)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/TessaryApp.h"
#include "framework/testing/HeadlessImp.h"
#include "platform/audio/SoundDevice.h"
#include "platform/audio/WavStream.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 40;
constexpr unsigned kLineRate = 16000;

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// The application over simulated devices at the given speed, with the scene's 40 line files
// (48 kHz mono tones of lineSeconds) and the list that the player would build from them.
struct Rehearsal {
    Rehearsal(double speed, double lineSeconds)
        : audioSeconds(kLines * lineSeconds)
    {
        platform::audio::SoundContext::UseDeviceFile(folder.Write(
            "devices.cfg",
            "speed = " + std::to_string(speed) + "\n[capture Mic]\nafter = noise\n[playback Speakers]\n"));
        BuiltInAddresses addresses;
        addresses.serviceHost = u"127.0.0.1:9";
        app.reset(new TessaryApp([](ZEP::ProxyApp& owner) { return new ZEP::testing::HeadlessImp(owner); },
                                 addresses));
        fs::create_directories(folder.Dir() / "Local Web");
        fs::create_directories(folder.Dir() / "ErrLogs");
        ZEP::SetErrLogPath(testsupport::ZPath(folder.Path("ErrLogs")));
        app->dataFolder = testsupport::ZPath(folder.Root());
        app->localWebFolder = testsupport::ZPath(folder.Path("Local Web"));
        app->appConfig =
            new ZEP::AppConfig(u"QuilloraRehearsalBench", ZEP::FromStdUTF8(folder.Dir().filename().string()),
                               testsupport::ZPath(folder.Root()), false);
        delete app->appConfig->CheckExists(false);
        delete app->appConfig->WriteProfileStr(u"Application", u"PlayerCharacter", u"Audience");
        delete app->appConfig->WriteProfileStr(u"Application", u"SpeakBusiness", u"Yes");
        app->audio.OpenAudioDevices(u"Mic", u"Speakers");
        for (int i = 0; i < kLines; ++i) {
            std::string const path = folder.Path("line" + std::to_string(i) + ".wav");
            // Lines at 16 kHz mono, as takes are stored.
            std::vector<float> tone(static_cast<size_t>(lineSeconds * kLineRate));
            for (size_t s = 0; s < tone.size(); ++s)
                tone[s] =
                    static_cast<float>(0.3 * std::sin(2 * M_PI * (300 + 10 * i) * double(s) / kLineRate));
            platform::audio::WavStreamWriter writer;
            std::string error;
            writer.Open(path, kLineRate, 1, error);
            writer.Append(tone.data(), tone.size());
            writer.Finish();
            files.push_back(ZEP::FromStdUTF8(path));
        }
    }
    ~Rehearsal()
    {
        app.release()->Destroy();
        ZEP::SetErrLogPath(ZEP::String());
        platform::audio::SoundContext::UseDeviceFile(std::string());
    }

    // The scene walked by the recording loop, as "Start Scene" starts it; false on a time-out.
    bool WalkScene()
    {
        RehearsalAudio& audio = app->audio;
        scene.DestroyAll();
        for (int i = 0; i < kLines; ++i)
            scene.Add(ZEP::ScriptLine{i % 2 ? ZEP::String(u"Juliet") : ZEP::String(u"Nurse"), files[i]});
        {
            ZEP::CritSectionLock hold(&audio.lock);
            audio.playFinal.played.DestroyAll();
            audio.playFinal.pending = &scene;
        }
        if (!audio.StartRecordingLoop(true))
            return false;
        audio.playFinal.Set();
        auto const deadline = Clock::now() + std::chrono::minutes(5);
        while (audio.LoopRunning()) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // The peer: the same files through the same deck, each awaited before the next.
    bool PlayOneAfterAnother()
    {
        ZEP::Event done(true);
        ZEP::SVArray<ZEP::Event*, ZEP::Event*> events;
        events.Add(&done);
        for (ZEP::String const& file : files) {
            if (app->audio.deck.StartPlayback(file, &done).GetItem())
                return false;
            bool const ended = ZEP::WaitOnEvents(events, 300000) == 0;
            app->audio.deck.StopRunning(false);
            if (!ended)
                return false;
        }
        return true;
    }

    testsupport::TempFolder folder{"rehearsal-bench"};
    std::unique_ptr<TessaryApp> app;
    std::vector<ZEP::String> files;
    ZEP::ScriptLines scene;
    double const audioSeconds;
};

// The figures of the last run of each benchmark: loop and peer, CPU share and gap.
double loopShare = 0, peerShare = 0, loopGap = 0, peerGap = 0;

template <typename Work>
void Measure(benchmark::State& state, double speed, double lineSeconds, double& figure, Work work)
{
    Rehearsal rehearsal(speed, lineSeconds);
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        double const before = ProcessCpuSeconds();
        auto const start = Clock::now();
        if (!work(rehearsal)) {
            state.SkipWithError("the scene did not play to its end");
            return;
        }
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += ProcessCpuSeconds() - before;
    }
    double const runs = static_cast<double>(state.iterations());
    double const audio = rehearsal.audioSeconds * runs;
    if (speed > 1.0) {
        figure = cpu / audio;
        state.counters["cpu_share"] = figure;
        state.counters["cpu_ms_per_min"] = cpu * 1000.0 / (audio / 60.0);
    } else {
        figure = (wall - audio) * 1000.0 / (kLines * runs);
        state.counters["gap_ms"] = figure;
    }
}

void BM_RehearsalLoopCpu(benchmark::State& state)
{
    Measure(state, 400.0, 1.5, loopShare, [](Rehearsal& r) { return r.WalkScene(); });
}
BENCHMARK(BM_RehearsalLoopCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainPlaybackCpu(benchmark::State& state)
{
    Measure(state, 400.0, 1.5, peerShare, [](Rehearsal& r) { return r.PlayOneAfterAnother(); });
}
BENCHMARK(BM_PlainPlaybackCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RehearsalLoopGap(benchmark::State& state)
{
    Measure(state, 1.0, 0.25, loopGap, [](Rehearsal& r) { return r.WalkScene(); });
}
BENCHMARK(BM_RehearsalLoopGap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PlainPlaybackGap(benchmark::State& state)
{
    Measure(state, 1.0, 0.25, peerGap, [](Rehearsal& r) { return r.PlayOneAfterAnother(); });
}
BENCHMARK(BM_PlainPlaybackGap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (peerShare > 0)
        std::printf("rehearsal of 40 lines: CPU %.2f %% of a core at real time (%.0f ms a minute; goal under "
                    "2 %%), peer %.2f %%, ratio %.2f; gap %.1f ms a line (goal under 100 ms), peer %.1f ms\n",
                    loopShare * 100, loopShare * 60000, peerShare * 100, loopShare / peerShare, loopGap,
                    peerGap);
    return 0;
}
