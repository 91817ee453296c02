// Writing a sound file never destroys the file it replaces: a full disc, a write limit, a kill
// in the middle or a target that is a folder leave the old file as it was and no stray file.
#include <zepsndconv/WavFile.h>

#include "support/SoundTestFiles.h"

#include <testsupport/TempFolder.h>
#include <testsupport/ZepText.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <sys/resource.h>

using namespace soundtest;
using testsupport::ErrorText;
using ZEP::ErrorInfo;
using ZEP::WavFile;

namespace {

// Ten seconds of a 16 kHz mono tone: 320 KB of samples.
std::vector<int16_t> Tone()
{
    std::vector<int16_t> samples(160000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(8000 * std::sin(i * 0.07));
    return samples;
}

struct Operation {
    char const* name;
    char const* target; // the file the operation writes, in the test's folder
    bool targetIsInput; // Convert rewrites its own input
    std::function<ErrorInfo*(testsupport::TempFolder const&)> run;
};

Operation const kOperations[] = {
    {"WriteOut", "take.wav", false,
     [](testsupport::TempFolder const& dir) {
         WavFile wav(1, 16000);
         std::vector<int16_t> const samples = Tone();
         wav.AppendAudio(samples.data(), samples.size() * 2);
         return wav.WriteOut(testsupport::ZPath(dir.Path("take.wav")));
     }},
    {"Convert", "take.wav", true,
     [](testsupport::TempFolder const& dir) {
         return WavFile::Convert(testsupport::ZPath(dir.Path("take.wav")), typeid(short),
                                 ZEP::StereoInterleaved, 48000);
     }},
    {"Compress", "take.adp", false,
     [](testsupport::TempFolder const& dir) {
         return WavFile::Compress(testsupport::ZPath(dir.Path("source.wav")),
                                  testsupport::ZPath(dir.Path("take.adp")));
     }},
    {"Decompress", "take.wav", false,
     [](testsupport::TempFolder const& dir) {
         return WavFile::Decompress(testsupport::ZPath(dir.Path("source.adp")),
                                    testsupport::ZPath(dir.Path("take.wav")));
     }},
};

void PrintTo(Operation const& operation, std::ostream* out) { *out << operation.name; }

class ReplaceFile : public ::testing::TestWithParam<Operation> {
protected:
    void SetUp() override
    {
        WriteBytes(dir.Path("source.wav"), WavImage(1, 16000, Tone()));
        ASSERT_EQ(ErrorText(WavFile::Compress(testsupport::ZPath(dir.Path("source.wav")),
                                              testsupport::ZPath(dir.Path("source.adp")))),
                  "");
        // The old take: a whole file that must survive a failed write, long enough that its
        // conversion outgrows the write limit below.
        std::vector<int16_t> old(20000);
        for (size_t i = 0; i < old.size(); ++i)
            old[i] = static_cast<int16_t>(i * 7);
        oldTake = WavImage(1, 16000, old);
        WriteBytes(Target(), oldTake);
        before = Names();
    }

    std::string Target() const { return dir.Path(GetParam().target); }

    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(dir.Root()))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Runs the operation in a child process whose files may grow to 64 KB only, far less than it
    // writes; ends with 0 when the operation reported an error, 1 when it claimed success.
    void RunUnderWriteLimit(bool ignoreSignal) const
    {
        rlimit const limit{64 * 1024, 64 * 1024};
        if (ignoreSignal)
            std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            std::_Exit(2);
        std::string const text = ErrorText(GetParam().run(dir));
        std::_Exit(text.empty() ? 1 : 0);
    }

    testsupport::TempFolder dir{"zepsndconv"};
    Bytes oldTake;
    std::set<std::string> before;
};

TEST_P(ReplaceFile, SucceedsWholeAndLeavesNoOtherFile)
{
    ASSERT_EQ(ErrorText(GetParam().run(dir)), "");
    EXPECT_NE(ReadBytes(Target()), oldTake);
    if (std::filesystem::path(Target()).extension() == ".wav") {
        EXPECT_FALSE(WavFile::IsCorrupt(testsupport::ZPath(Target())));
    }
    EXPECT_EQ(Names(), before);
}

TEST_P(ReplaceFile, AFullDiscReportsAnErrorAndKeepsTheOldFile)
{
    EXPECT_EXIT(RunUnderWriteLimit(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadBytes(Target()), oldTake);
    EXPECT_EQ(Names(), before);
}

TEST_P(ReplaceFile, AKillInTheMiddleKeepsTheOldFile)
{
    EXPECT_EXIT(RunUnderWriteLimit(false), ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(ReadBytes(Target()), oldTake);
}

TEST_P(ReplaceFile, ATargetThatIsAFolderIsLeftAlone)
{
    if (GetParam().targetIsInput)
        GTEST_SKIP() << "the operation reads its target first";
    std::filesystem::remove(Target());
    std::filesystem::create_directory(Target());
    WriteBytes(Target() + "/inside", oldTake);
    before = Names();
    EXPECT_NE(ErrorText(GetParam().run(dir)), "");
    EXPECT_TRUE(std::filesystem::is_directory(Target()));
    EXPECT_EQ(ReadBytes(Target() + "/inside"), oldTake);
    EXPECT_EQ(Names(), before);
}

INSTANTIATE_TEST_SUITE_P(SoundFiles, ReplaceFile, ::testing::ValuesIn(kOperations),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
