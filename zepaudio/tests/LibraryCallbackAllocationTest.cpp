// Once running, the capture and playback paths allocate nothing on the audio thread, nor the
// chain links on their tasks; the deck's chains take no lock on the audio thread.
#include "support/AudioTestRig.h"

#include <testsupport/TempFolder.h>
#include <zepaudio/AudioFilterManager.h>
#include <zepaudio/AudioTestManager.h>
#include <zepaudio/LibraryCaptureAnalyser.h>
#include <zepaudio/LibraryRecordingDeck.h>
#include <zepsndconv/AudioFileSink.h>
#include <zepsndconv/WavFile.h>
#include <zeputil/SystemHelpers.h>
#include <zeputil/ThreadPool.h>

#include <testsupport/AllocationCounter.h>
#include <testsupport/BusyThreads.h>
#include <testsupport/ThreadDeleterEnvironment.h>
#include <testsupport/WaitUntil.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace ZEP;
using namespace ZEP::zepaudio;
using namespace zepaudiotest;

namespace {

// Wraps one audio-thread callback. Both guards live only for the call, so only what happens inside
// it is charged to this watch. The fields are atomics because the test thread reads them while the
// callback runs.
struct CallWatch {
    template <typename Call> auto Run(Call const& call)
    {
        testsupport::CountAllocations counting(allocations);
        WatchLocks watching(locks);
        auto const result = call();
        // The call is counted only after it has returned. A WaitUntil threshold on calls therefore
        // counts completed calls.
        ++calls;
        return result;
    }
    std::atomic<int> calls{0};
    std::atomic<long> allocations{0};
    LockCounts locks;
};

class WatchedCapture : public TestCaptureManager {
public:
    using TestCaptureManager::TestCaptureManager;
    // Calls AudioCaptureManager's own AcceptIncomingData inside the watch, so the real capture
    // path is what gets counted.
    bool AcceptIncomingData(unsigned char const* first, unsigned char const* second, std::type_index type,
                            int frames, int channels, int& offset) override
    {
        return watch.Run([&] {
            return AudioCaptureManager::AcceptIncomingData(first, second, type, frames, channels, offset);
        });
    }
    CallWatch watch;
};

class WatchedOutput : public TestOutputManager {
public:
    using TestOutputManager::TestOutputManager;
    // Same wrapping for the playback side: AudioOutputManager's WriteOutgoingData runs inside the
    // watch.
    int WriteOutgoingData(unsigned char* first, unsigned char* second, std::type_index type, int frames,
                          int channels, int& offset) override
    {
        return watch.Run([&] {
            return AudioOutputManager::WriteOutgoingData(first, second, type, frames, channels, offset);
        });
    }
    CallWatch watch;
};

// Takes every packet the capture manager pushes, so that its ring never fills.
class Drain : public ExternalPullLink {
public:
    // All work is done here as each packet is pushed: the preceding ring is read and released
    // until empty. That is why Process is left empty.
    void PushProcess() override
    {
        RotatingFixedBuffers& ring = GetPreceeding()->GetBuffers();
        while (ring.BeginRead())
            ring.EndRead();
    }

protected:
    void Process() override {}
};

} // namespace

struct AllocationCase {
    AudioBuffersFormat format;
    double rate;
    double packetMs;
};

TEST(LibraryCallbackAllocationTest, RunningCallbacksAllocateNothing)
{
    // Two cases, both in 60 ms packets: stereo at 48 kHz (2880 frames a packet) and mono at 16 kHz
    // (960 frames a packet).
    AllocationCase const cases[] = {
        {StereoInterleaved, 48000.0, 60.0},
        {Mono, 16000.0, 60.0},
    };
    SetFileDevices({MakeDevice("Mic", 2, 0), MakeDevice("Speakers", 0, 2)});
    // One message thread serves both cases. The managers and links are made anew for each case.
    MessageThread thread;
    for (AllocationCase const& c : cases) {
        WatchedCapture capture(&thread);
        WatchedOutput output(&thread);
        // The back end must be prepared before the enforced parameters are set and the devices
        // opened.
        ASSERT_TRUE(PrepareBackEnd(thread, *capture.GetBackEnd()));
        capture.SetEnforcedCaptureParameters(c.format, typeid(float), c.rate, c.packetMs);
        output.SetEnforcedOutputParameters(c.format, typeid(float), c.rate, c.packetMs);
        output.SetOutputVolume(50);
        Drain drain;
        drain.LinkToPreceeding(&capture);
        PacketSource source;
        // 64 packets, each sized in bytes as samples × channels × sizeof(float). For example, 2880
        // samples × 2 channels × 4 bytes gives 23040 bytes.
        source.Fill(64, output.EnforcedSampleCount() * output.EnforcedChannelCount() * sizeof(float), 0.0f);
        output.LinkToPreceeding(&source);
        // A null item means no error. The same holds for every GetItem check below.
        ASSERT_EQ(capture.InitAudioInputDevice(u"Mic").GetItem(), nullptr);
        ASSERT_EQ(output.InitAudioOutputDevice(u"Speakers").GetItem(), nullptr);
        AudioBundle bundle;
        bundle.AddCaptureIface(&capture);
        bundle.AddOutputIface(&output);
        ASSERT_EQ(bundle.StartAudio().GetItem(), nullptr);
        // Waits up to 60 s for more than 200 completed calls on each side, so both paths have long
        // been running when the counters are read.
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return capture.watch.calls.load() > 200 && output.watch.calls.load() > 200; },
            std::chrono::seconds(60)));
        // Audio is stopped before the counters are read, so no callback can still add to them
        // during the checks.
        EXPECT_EQ(bundle.StopAudio().GetItem(), nullptr);
        EXPECT_EQ(capture.watch.allocations.load(), 0);
        EXPECT_EQ(output.watch.allocations.load(), 0);
        capture.ExitAudioInputDevice();
        // Links are cut while both ends are still alive. Drain and source are declared after the
        // managers and so are destroyed before them.
        drain.LinkToPreceeding(nullptr);
        output.LinkToPreceeding(nullptr);
        capture.ReleaseWaits();
        output.ReleaseWaits();
    }
}

namespace {

// The analyser's clock in the next test reads this through the millisecond hook. It is advanced by
// 60 with each packet written, matching the 60 ms packets.
unsigned fakeClock = 0;
unsigned FakeClock(void*) { return fakeClock; }

class Entry : public ExternalPushLink {
public:
    // The ring holds 16 buffers of the given size.
    explicit Entry(size_t bytes) { GetBuffers().SetProperties(16, bytes); }
    // Fills a whole fixed buffer with one value. If the ring has no free slot, the packet is
    // dropped without notice.
    void Write(float value)
    {
        unsigned char** slot = BeginWrite();
        if (!slot)
            return;
        auto* samples = reinterpret_cast<float*>(*slot);
        std::fill(samples, samples + GetBuffers().FixedBufferSize() / sizeof(float), value);
        EndWrite();
    }

protected:
    void Process() override {}
};

// Exposes the parallel variant's two mixing steps, run in this order.
class Mixer : public AudioParallelPushTestManager {
public:
    void Mix()
    {
        ProvisionalProcess();
        AmalgamateParallelProcessingResults();
    }
};

// A do-nothing callback. The silence watches still run their timing, but firing them has no
// effect.
void Silent(void*) {}

// Drains the ring of link so that it never fills.
void Drain(ChainLink& link)
{
    // Reads and releases each packet so the ring never fills.
    while (link.GetBuffers().BeginRead())
        link.GetBuffers().EndRead();
}

} // namespace

TEST(LibraryCallbackAllocationTest, ChainLinksAllocateNothingPerPacketOnceInitialised)
{
    SetMillisecsCountHook(&FakeClock, nullptr);
    // 2880 frames × 2 channels × 4 bytes = 23040 bytes, one 60 ms stereo float packet at 48 kHz.
    size_t const bytes = 2880 * 2 * sizeof(float);
    std::atomic<long> allocations{0};

    // Source → filter (sweeping) → test signal → analyser (lead-in, both watches) → sink.
    Entry entry(bytes);
    AudioPushFilterManager filter;
    AudioPushTestManager signal;
    CaptureAnalyser analyser;
    AudioPushFileSink sink;
    entry.LinkToFollowing(&filter);
    filter.LinkToFollowing(&signal);
    signal.LinkToFollowing(&analyser);
    analyser.LinkToFollowing(&sink);
    // The entry is external and is left out. Only the internal links are coupled to their
    // predecessors.
    for (InternalPushLink* link :
         std::initializer_list<InternalPushLink*>{&filter, &signal, &analyser, &sink})
        link->CoupleToPredecessor();
    ASSERT_EQ(filter.SetFiltering(200, 4000, 300, 3000, 2).GetItem(), nullptr);
    // The filter is set up once. Only the signal, analyser and sink are set up again for each
    // mode.
    ASSERT_EQ(filter.Initialise(typeid(float), StereoInterleaved, 48000.0, 60.0).GetItem(), nullptr);
    SVArray<double, double> tones;
    tones.Add(440.0);
    tones.Add(880.0);
    AudioTestMode const modes[] = {DistinctTones, SlidingToneCycle, WhiteNoise, Silence};
    // Each mode's set-up runs outside the counting scope. Only the per-packet writes below must
    // allocate nothing.
    for (AudioTestMode mode : modes) {
        if (mode == DistinctTones)
            ASSERT_EQ(signal.SetTestDistinctTones(tones, 100, 50).GetItem(), nullptr);
        else if (mode == SlidingToneCycle)
            ASSERT_EQ(signal.SetTestSlidingToneCycle(200.0, 2000.0, 1).GetItem(), nullptr);
        else if (mode == WhiteNoise)
            signal.SetTestWhiteNoise();
        else
            signal.SetTestSilence();
        ASSERT_EQ(signal.Initialise(typeid(float), StereoInterleaved, 48000.0, 60.0).GetItem(), nullptr);
        // In Silence mode the opening level is 50 rather than 1.0. That run then stays in the
        // held-back lead-in, which is why no sink data is checked for it.
        analyser.SetFlagOpeningSilence(mode == Silence ? 50.0 : 1.0, 300, &Silent, nullptr, true);
        analyser.SetFlagTrailingSilence(50.0, 200, &Silent, nullptr);
        analyser.Initialise(typeid(float), 48000.0, 2);
        sink.Initialise(typeid(float), 48000.0, 2);
        {
            testsupport::CountAllocations counting(allocations);
            // 40 packets of 60 ms give 2400 ms of sound and clock, well past the 300 ms and 200 ms
            // windows, so both watches' timing runs while allocations are counted.
            for (int i = 0; i < 40; ++i) {
                fakeClock += 60;
                entry.Write(0.25f);
            }
        }
        EXPECT_EQ(allocations.load(), 0) << "mode " << int(mode);
        if (mode != Silence) {
            EXPECT_GT(sink.Take()->dataSize, 0u) << "mode " << int(mode);
        }
    }

    // The parallel variant's mixing.
    Entry shared(960 * sizeof(float));
    Mixer mixer;
    shared.LinkToFollowing(&mixer);
    ASSERT_EQ(mixer.Initialise(typeid(float), Mono, 16000.0, 60.0).GetItem(), nullptr);
    {
        testsupport::CountAllocations counting(allocations);
        for (int i = 0; i < 10; ++i) {
            // A slot is written with whatever it already holds, since only allocations are
            // watched.
            unsigned char** slot = shared.GetBuffers().BeginWrite();
            ASSERT_NE(slot, nullptr);
            shared.GetBuffers().EndWrite();
            mixer.Mix();
            // The mixer's own write is ended after Mix, then its ring is drained, so ten rounds
            // never fill it.
            mixer.GetBuffers().EndWrite();
            Drain(mixer);
        }
    }
    EXPECT_EQ(allocations.load(), 0);
    // The hook is removed so later code reads the real clock again.
    SetMillisecsCountHook(nullptr, nullptr);
}

namespace {

// Adds only the two managers, so the deck runs its own chains.
class PlainDeck : public RecordingDeck {
public:
    PlainDeck(AudioCaptureManager* capture, AudioOutputManager* output)
    {
        AddCaptureAndOutputManagers(capture, output);
    }
};

} // namespace

// The deck's own chains: microphone, analyser and file sink for a take; a 16 kHz take from the file
// source for a playback. Their tasks are made when a chain starts, not on the audio thread, and
// the audio thread takes none of the project's locks, while other threads keep the processors
// and the shared event and semaphore locks busy.
TEST(LibraryCallbackAllocationTest, TheDecksChainsAllocateNothingAndTakeNoLockOnTheAudioThread)
{
    testsupport::TempFolder folder;
    std::string const line = folder.Root() + "/line.wav";
    {
        // 16000 × 3 = 48000 mono samples at a steady 8192, a quarter of full scale: a 3 s line at
        // 16 kHz.
        WavFile wave(1, 16000);
        std::vector<short> const level(16000 * 3, 8192);
        wave.AppendAudio(level.data(), level.size() * sizeof(short));
        ASSERT_EQ(wave.WriteOut(FromStdUTF8(line)), nullptr);
    }
    SetFileDevices({MakeDevice("Mic", 2, 0), MakeDevice("Speakers", 0, 2)});
    // Chain tasks run on this four-thread pool. It is unset and released at the end, after the
    // devices have exited.
    ThreadPool pool("allocation test", 4);
    ChainLink::SetThreadPoolToUse(&pool);
    MessageThread thread;
    WatchedCapture capture(&thread);
    WatchedOutput output(&thread);
    ASSERT_TRUE(PrepareBackEnd(thread, *capture.GetBackEnd()));
    CountingSemaphore sharedCount;
    Event sharedEvent(true);
    // The busy threads keep setting and resetting a shared semaphore and event. The shared locks
    // are then contended while the audio thread runs.
    testsupport::BusyThreads load([&] {
        sharedCount.Set();
        sharedEvent.Set();
        sharedCount.Reset();
        sharedEvent.Reset();
    });
    {
        PlainDeck deck(&capture, &output);
        // Short samples at 16 kHz in 960-sample packets, one channel: 60 ms mono packets.
        deck.SetRecordingFormat(typeid(short), 16000.0, 960, 1);
        ASSERT_EQ(deck.InitInputDevice(u"Mic").GetItem(), nullptr);
        ASSERT_EQ(deck.InitOutputDevice(u"Speakers").GetItem(), nullptr);
        deck.ResetCaptureAnalysisSettings();
        // Two rounds of a take followed by a playback. The counters cover all of them.
        for (int run = 0; run < 2; ++run) {
            // The call count is read before each start, so each wait is measured from that run.
            int const before = capture.watch.calls;
            ASSERT_EQ(deck.StartRecording(FromStdUTF8(folder.Root() + "/take.wav")).GetItem(), nullptr);
            EXPECT_TRUE(testsupport::WaitUntil([&] { return capture.watch.calls >= before + 200; },
                                               std::chrono::seconds(60)));
            EXPECT_EQ(deck.StopRunning(true).GetItem(), nullptr);

            Event done(true);
            // The deck is given done and the test waits for it to be signalled.
            ASSERT_EQ(deck.StartPlayback(FromStdUTF8(line), &done).GetItem(), nullptr);
            EXPECT_TRUE(
                testsupport::WaitUntil([&] { return EventSignalled(done); }, std::chrono::seconds(60)));
            EXPECT_EQ(deck.StopRunning(false).GetItem(), nullptr);
        }
        capture.ExitAudioInputDevice();
        output.ExitAudioOutputDevice();
    }
    // Two playbacks of 3 s in device buffers of 60 ms.
    EXPECT_GE(output.watch.calls.load(), 2 * 45);
    // All six counters must stay at zero over both rounds of recording and playback.
    EXPECT_EQ(capture.watch.allocations.load(), 0);
    EXPECT_EQ(output.watch.allocations.load(), 0);
    EXPECT_EQ(capture.watch.locks.taken.load(), 0);
    EXPECT_EQ(output.watch.locks.taken.load(), 0);
    EXPECT_EQ(capture.watch.locks.waited.load(), 0);
    EXPECT_EQ(output.watch.locks.waited.load(), 0);
    // Confirms the competing threads actually ran, so the zero lock counts were taken under load.
    EXPECT_GT(load.Rounds(), 0);
    capture.ReleaseWaits();
    output.ReleaseWaits();
    ChainLink::SetThreadPoolToUse(nullptr);
    pool.AppCanExit();
}
