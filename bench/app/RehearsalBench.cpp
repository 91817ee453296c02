// A rehearsal of a scene through the simulated devices: the recording loop walks the scene's
// play list (the user listens as "Audience", so every line plays), line after line, as the
// rehearsal player starts it. Beside it, as a fair peer, the same files played through the same
// recording deck one after another by a plain loop that waits for each playback's end. Scenes of
// 10, 40 and 160 lines of 16 kHz mono, as takes are stored; ours and the peer in interleaved
// rounds, the side going first turning each round, medians of each side.
//   CPU:  CPU milliseconds per minute of audio at 400 times real time (the share of one core
//         the rehearsal takes at real time; goal under 2 %), ours / peer
//   gap:  at real time, the mean time from the end of one line to the start of the next,
//         beyond the lines themselves (goal under 100 ms)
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
#include "testsupport/BenchRounds.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned kLineRate = 16000;

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// The application over simulated devices at the given speed, with the scene's line files
// (16 kHz mono tones of lineSeconds) and the list that the player would build from them.
struct Rehearsal {
    Rehearsal(int lines, double speed, double lineSeconds)
        : lines(lines)
        , audioSeconds(lines * lineSeconds)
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
        for (int i = 0; i < lines; ++i) {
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
        for (int i = 0; i < lines; ++i)
            scene.Add(ZEP::ScriptLine{i % 2 ? ZEP::String(u"Juliet") : ZEP::String(u"Nurse"), files[i]});
        {
            ZEP::CritSectionLock hold(&audio.lock);
            audio.sceneLines.played.DestroyAll();
            audio.sceneLines.pending = &scene;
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
    int const lines;
    double const audioSeconds;
};

// Runs both sides rounds times, the side going first turning each round, and gives the
// medians of what measure takes of each; false when a scene did not play to its end.
bool Rounds(Rehearsal& rehearsal, int rounds, double (*measure)(Rehearsal&, bool (Rehearsal::*)()),
            testsupport::RoundMedians& medians)
{
    std::vector<double> ours, peer;
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            bool const loop = (side == 0) == (r % 2 == 0);
            double const figure =
                measure(rehearsal, loop ? &Rehearsal::WalkScene : &Rehearsal::PlayOneAfterAnother);
            if (figure < 0)
                return false;
            (loop ? ours : peer).push_back(figure);
        }
    }
    medians = {testsupport::Median(ours), testsupport::Median(peer)};
    return true;
}

double CpuSeconds(Rehearsal& rehearsal, bool (Rehearsal::*work)())
{
    double const before = ProcessCpuSeconds();
    return (rehearsal.*work)() ? ProcessCpuSeconds() - before : -1;
}

double WallSeconds(Rehearsal& rehearsal, bool (Rehearsal::*work)())
{
    auto const start = Clock::now();
    if (!(rehearsal.*work)())
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main()
{
    int const rounds = 3;
    std::printf(
        "rehearsal loop / plain playback loop through the same deck, 16 kHz mono lines, medians of %d "
        "interleaved rounds\n",
        rounds);
    for (int lines : {10, 40, 160}) {
        testsupport::RoundMedians cpu, wall;
        double cpuAudio = 0, gapAudio = 0;
        {
            Rehearsal rehearsal(lines, 400.0, 1.5);
            cpuAudio = rehearsal.audioSeconds;
            if (!Rounds(rehearsal, rounds, &CpuSeconds, cpu)) {
                std::printf("%d lines: the scene did not play to its end\n", lines);
                return 1;
            }
        }
        {
            Rehearsal rehearsal(lines, 1.0, 0.25);
            gapAudio = rehearsal.audioSeconds;
            if (!Rounds(rehearsal, rounds, &WallSeconds, wall)) {
                std::printf("%d lines: the scene did not play to its end\n", lines);
                return 1;
            }
        }
        double const perMinute = 60.0 / cpuAudio * 1000.0;
        std::printf(
            "%3d lines: CPU ours %.0f ms a minute of audio (%.2f %% of a core; goal under 2 %%), peer %.0f "
            "ms, ours/peer %.2f; gap ours %.1f ms a line (goal under 100 ms), peer %.1f ms\n",
            lines, cpu.ours * perMinute, cpu.ours / cpuAudio * 100, cpu.peer * perMinute, cpu.Ratio(),
            (wall.ours - gapAudio) * 1000.0 / lines, (wall.peer - gapAudio) * 1000.0 / lines);
    }
    return 0;
}
