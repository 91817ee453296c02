// The library's file sink and file source: takes written with their trailing silence cut, wave
// files refused before anything changes, and a pushed source replacing what arrives.
#include "zepsndconv/AudioFileSink.h"
#include "zepsndconv/AudioFileSource.h"

#include <testsupport/TempFolder.h>
#include <zepsndconv/WavFile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ZEP;

namespace {

// A head link whose slots the test fills directly; Process has nothing to do.
class Entry : public ExternalPushLink {
public:
    // Slots of bytes each; Write must not copy more than that.
    explicit Entry(size_t bytes) { GetBuffers().SetProperties(8, bytes); }
    template <typename Sample> void Write(std::vector<Sample> const& samples)
    {
        unsigned char** slot = BeginWrite();
        ASSERT_NE(slot, nullptr);
        // Copies the whole vector into the next write slot, asserting above that one was free.
        std::memcpy(*slot, samples.data(), samples.size() * sizeof(Sample));
        EndWrite();
    }

protected:
    void Process() override {}
};

// Writes a 16-bit wave file and returns its path, so a call can sit inside an argument. EXPECT_EQ
// is used because gtest's ASSERT macros work only in functions returning void.
std::string WriteWave(std::string const& path, unsigned short channels, unsigned rate,
                      std::vector<short> const& samples)
{
    WavFile wave(channels, rate);
    wave.AppendAudio(samples.data(), samples.size() * sizeof(short));
    EXPECT_EQ(wave.WriteOut(FromStdUTF8(path)), nullptr);
    return path;
}

} // namespace

TEST(LibraryAudioFileEndsTest, TheSinkWritesItsTakeWithTheTrailingSilenceCut)
{
    testsupport::TempFolder folder;
    Entry entry(960 * sizeof(float));
    AudioPushFileSink sink;
    entry.LinkToFollowing(&sink);
    sink.CoupleToPredecessor();
    // Before Initialise there is no take to write. The caller deletes the returned error.
    ErrorInfo* none = sink.WriteFile(FromStdUTF8(folder.Root() + "/none.wav"));
    EXPECT_NE(none, nullptr) << "no take yet";
    delete none;
    // 16000 Hz and one channel, matching the entry's 960-float packets.
    sink.Initialise(typeid(float), 16000.0, 1);
    entry.Write(std::vector<float>(960, 0.5f));
    // One loud packet of 0.5 is followed by 20 silent ones, 19200 samples or 1.2 s of silence.
    for (int i = 0; i < 20; ++i)
        entry.Write(std::vector<float>(960, 0.0f));
    sink.SetDiscardedSilencePercentageVolumeThreshold(1.0);
    std::string const path = folder.Root() + "/take.wav";
    ASSERT_EQ(sink.WriteFile(FromStdUTF8(path)), nullptr);
    WavFile take;
    ASSERT_EQ(take.Read(FromStdUTF8(path)), nullptr);
    EXPECT_EQ(take.sampleRate, 16000u);
    ASSERT_GE(take.dataSize, 960u * 2);
    // Half a second of the silence after the last loud sample stays.
    EXPECT_EQ(take.dataSize, (960u + 8000u) * 2) << "the silent end is cut";
    // 0.5 × 32767 truncates to 16383 as the first 16-bit sample.
    EXPECT_EQ(reinterpret_cast<short const*>(take.data)[0], short(0.5 * 32767));

    // A folder that does not exist makes the write fail.
    ErrorInfo* error = sink.WriteFile(FromStdUTF8(folder.Root() + "/missing/folder/take.wav"));
    EXPECT_NE(error, nullptr);
    delete error;
}

TEST(LibraryAudioFileEndsTest, UnplayableWaveFilesAreRefusedAndChangeNothing)
{
    testsupport::TempFolder folder;
    AudioPullFileSource source;
    Event end(true);
    // A good mono 16 kHz file is set first, so each refusal can be checked against its state.
    ASSERT_EQ(source.SetSourceFile(FromStdUTF8(WriteWave(folder.Root() + "/good.wav", 1, 16000,
                                                         std::vector<short>(1600, 100))),
                                   &end),
              nullptr);
    // A missing file, a three-channel file and a 500 Hz file.
    std::string const bad[] = {
        folder.Root() + "/missing.wav",
        WriteWave(folder.Root() + "/three.wav", 3, 16000, std::vector<short>(300, 1)),
        WriteWave(folder.Root() + "/slow.wav", 1, 500, std::vector<short>(300, 1)),
    };
    for (std::string const& path : bad) {
        ErrorInfo* error = source.SetSourceFile(FromStdUTF8(path), &end);
        EXPECT_NE(error, nullptr) << path;
        delete error;
        // Each refused file leaves the channel count from the good file.
        EXPECT_EQ(source.Channels(), 1) << path;
    }
}

TEST(LibraryAudioFileEndsTest, APushedSourceReplacesEachArrivingPacketWithTheFile)
{
    testsupport::TempFolder folder;
    Entry entry(960 * sizeof(short));
    AudioPushFileSource source;
    entry.LinkToFollowing(&source);
    source.CoupleToPredecessor();
    Event end(true);
    // 40 packets' worth of 960 samples of 1000, 2.4 s at 16 kHz.
    ASSERT_EQ(source.SetSourceFile(FromStdUTF8(WriteWave(folder.Root() + "/file.wav", 1, 16000,
                                                         std::vector<short>(960 * 40, 1000))),
                                   &end),
              nullptr);
    source.Initialise(typeid(short), Mono, 16000.0, 60.0);
    int packets = 0;
    // Up to 60 rounds, ending early once the source signals the end of the file.
    for (int i = 0; i < 60 && !EventSignalled(end); ++i) {
        while (unsigned char** out = source.GetBuffers().BeginRead()) {
            // Each packet out holds the file's value rather than the entry's -7.
            EXPECT_EQ(reinterpret_cast<short const*>(*out)[500], 1000);
            source.GetBuffers().EndRead();
            ++packets;
        }
        entry.Write(std::vector<short>(960, -7));
        // The source takes each arriving packet off the entry's buffer.
        EXPECT_FALSE(entry.GetBuffers().TestRead()) << "the arriving packet was dropped";
    }
    EXPECT_TRUE(EventSignalled(end));
    // At least 20 of the file's 40 packets came out.
    EXPECT_GE(packets, 20);
}
