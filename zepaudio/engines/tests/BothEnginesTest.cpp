// Both audio engines in one program: the library's classes in ZEP::zepaudio, the program's of the
// same names in ZEP. Including both sets of headers in one file would not compile if their
// classes shared names; linked together, each engine keeps its own code.
#include <audio/AudioBundle.h>
#include <audio/AudioCaptureManager.h>
#include <audio/AudioOutputManager.h>
#include <audio/CaptureAnalyser.h>
#include <audio/RecordingDeck.h>
#include <zepaudio.h>

#include <testsupport/ThreadDeleterEnvironment.h>
#include <zeputil/SystemHelpers.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

constexpr size_t packetFrames = 960; // 60 ms at 16 kHz

unsigned clockMs = 0;
unsigned ReadClock(void*) { return clockMs; }

// Writes 16 kHz mono 16-bit packets into the chain.
class Take : public ZEP::ExternalPushLink {
public:
    Take() { GetBuffers().SetProperties(8, packetFrames * sizeof(short)); }
    bool Write(std::vector<short> const& samples)
    {
        unsigned char** slot = BeginWrite();
        if (!slot)
            return false;
        std::memcpy(*slot, samples.data(), GetBuffers().FixedBufferSize());
        EndWrite();
        return true;
    }

protected:
    void Process() override {}
};

// Takes every packet the analyser passes on.
class Sink : public ZEP::ExternalPullLink {
public:
    void PushProcess() override
    {
        ZEP::RotatingFixedBuffers& ring = GetPreceeding()->GetBuffers();
        while (ring.BeginRead()) {
            ring.EndRead();
            ++packets;
        }
    }
    int packets = 0;

protected:
    void Process() override {}
};

void Count(void* calls) { ++*static_cast<int*>(calls); }

// One engine's analyser between a take and a sink, on the writer's thread.
template <class Analyser> struct AnalyserChain {
    AnalyserChain()
    {
        take.LinkToFollowing(&analyser);
        analyser.LinkToFollowing(&sink);
        analyser.CoupleToPredecessor();
    }
    ~AnalyserChain()
    {
        take.LinkToFollowing(nullptr);
        analyser.LinkToFollowing(nullptr);
    }
    Take take;
    Analyser analyser;
    Sink sink;
    int openingCalls = 0;
};

class BothEnginesTest : public ::testing::Test {
protected:
    BothEnginesTest()
    {
        clockMs = 0;
        ZEP::SetMillisecsCountHook(&ReadClock, nullptr);
    }
    ~BothEnginesTest() override { ZEP::SetMillisecsCountHook(nullptr, nullptr); }
};

} // namespace

static_assert(!std::is_same_v<ZEP::RecordingDeck, ZEP::zepaudio::RecordingDeck>);
static_assert(!std::is_same_v<ZEP::AudioBundle, ZEP::zepaudio::AudioBundle>);
static_assert(!std::is_same_v<ZEP::AudioCaptureManager, ZEP::zepaudio::AudioCaptureManager>);
static_assert(!std::is_same_v<ZEP::AudioOutputManager, ZEP::zepaudio::AudioOutputManager>);

// Each analyser judges by its own rules: the program's works on 16 kHz mono 16-bit packets only,
// the library's on any; on the same silent 16 kHz take both give up waiting for speech once their
// opening time has passed, and the library's hears a loud tone as speech at once.
TEST_F(BothEnginesTest, EachEnginesAnalyserKeepsItsOwnRulesOnTheSameTake)
{
    AnalyserChain<ZEP::CaptureAnalyser> program;
    AnalyserChain<ZEP::zepaudio::CaptureAnalyser> library;
    program.take.GetBuffers().SetProperties(8, 2880 * 2 * sizeof(float));
    library.take.GetBuffers().SetProperties(8, 2880 * 2 * sizeof(float));
    EXPECT_NE(program.analyser.Initialise(typeid(float), 48000.0, 2).GetItem(), nullptr);
    library.analyser.Initialise(typeid(float), 48000.0, 2);
    EXPECT_EQ(library.analyser.GetBuffers().FixedBufferSize(), 2880 * 2 * sizeof(float));

    program.take.GetBuffers().SetProperties(8, packetFrames * sizeof(short));
    library.take.GetBuffers().SetProperties(8, packetFrames * sizeof(short));
    program.analyser.SetFlagOpeningSilence(600, &Count, &program.openingCalls, false);
    library.analyser.SetFlagOpeningSilence(10.0, 600, &Count, &library.openingCalls, false);
    EXPECT_EQ(program.analyser.Initialise(typeid(short), 16000.0, 1).GetItem(), nullptr);
    library.analyser.Initialise(typeid(short), 16000.0, 1);
    std::vector<short> const silence(packetFrames, 0);
    for (int packet = 0; packet < 20; ++packet) {
        ASSERT_TRUE(program.take.Write(silence));
        ASSERT_TRUE(library.take.Write(silence));
        clockMs += 60;
        if (clockMs < 600) {
            EXPECT_EQ(program.openingCalls, 0) << clockMs;
            EXPECT_EQ(library.openingCalls, 0) << clockMs;
        }
    }
    EXPECT_EQ(program.openingCalls, 1);
    EXPECT_EQ(library.openingCalls, 1);

    std::vector<short> tone(packetFrames);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<short>(16384 * std::sin(2 * 3.14159265358979 * 1000 * double(i) / 16000));
    library.analyser.ResetCaptureAnalysisSettings();
    library.analyser.SetFlagOpeningSilence(10.0, 600, &Count, &library.openingCalls, false);
    library.analyser.Initialise(typeid(short), 16000.0, 1);
    int const passed = library.sink.packets;
    ASSERT_TRUE(library.take.Write(tone));
    EXPECT_EQ(library.analyser.State(), 1);
    EXPECT_EQ(library.sink.packets, passed + 1); // the packet that broke the silence goes on
    EXPECT_EQ(library.openingCalls, 1);
}
