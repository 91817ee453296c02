// The build's JUCE patch step run as a script on a small module tree standing in for the installed
// one: the copy is patched and its sources compiled; a patch that finds nothing to replace or
// changes nothing, another JUCE version, or a source left outside the copy stops the step; a
// changed installed source makes the copy again.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "support/BuildRun.h"
#include "testsupport/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string const kWindowing = "line one\nint rests = 0;\nline three\n";

// A patch of native/juce_fake_Windowing.cpp replacing one line by another, its hunk said to be at
// line at.
std::string Patch(std::string const& from, std::string const& to, int at = 1)
{
    std::string const lines = std::to_string(at) + ",3";
    return "# Why the change is made.\n"
           "--- a/native/juce_fake_Windowing.cpp\n"
           "+++ b/native/juce_fake_Windowing.cpp\n"
           "@@ -" +
        lines + " +" + lines +
        " @@\n"
        " line one\n-" +
        from + "\n+" + to + "\n line three\n";
}

using buildrun::Flat;
using buildrun::Outcome;

class JucePatchStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.Write("installed modules/juce_fake/juce_fake.cpp",
                   "#include \"native/juce_fake_Windowing.cpp\"\n");
        tree.Write("installed modules/juce_fake/native/juce_fake_Windowing.cpp", kWindowing);
        // The same module reached through a link, as a packaged JUCE folder may be spelt.
        fs::create_symlink(tree.Dir() / "installed modules", tree.Dir() / "JUCE modules");
        patch = tree.Write("patches/juce-fake-rests.patch", Patch("int rests = 0;", "int rests = 1;"));
    }

    std::string Installed() const { return tree.Path("installed modules/juce_fake"); }
    std::string Copy() const { return tree.Path("build folder/juce-patched/juce_fake"); }
    std::vector<std::string> Sources() const
    {
        return {tree.Path("JUCE modules/juce_fake/juce_fake.cpp"),
                Installed() + "/native/../native/juce_fake_Windowing.cpp"};
    }

    // Runs the step as the build does for one module; its status and everything it printed.
    Outcome Run(std::string const& version, std::vector<std::string> const& sources)
    {
        char const* source = std::getenv("QUILLORA_SOURCE_DIR");
        char const* cmake = std::getenv("QUILLORA_CMAKE");
        EXPECT_TRUE(source && cmake);
        std::string list;
        for (auto const& s : sources)
            list += (list.empty() ? "" : ";") + s;
        return buildrun::Run({cmake ? cmake : "", "-DJUCE_VERSION=" + version,
                              "-DINSTALLED=" + tree.Path("JUCE modules/juce_fake"), "-DCOPY=" + Copy(),
                              "-DPATCHES=" + patch, "-DSOURCES=" + list, "-P",
                              std::string(source ? source : "") + "/cmake/JucePatch.cmake"},
                             std::chrono::seconds(60));
    }

    // The sources the step printed for compiling.
    static std::vector<std::string> Printed(std::string const& output)
    {
        std::string const mark = "Patched sources: ";
        size_t at = output.find(mark);
        std::vector<std::string> sources;
        if (at == std::string::npos)
            return sources;
        std::string const list = output.substr(at + mark.size(), output.find('\n', at) - at - mark.size());
        for (size_t from = 0, to; from <= list.size(); from = to + 1) {
            to = list.find(';', from);
            if (to == std::string::npos)
                to = list.size();
            sources.push_back(list.substr(from, to - from));
        }
        return sources;
    }

    testsupport::TempFolder tree{"juce patch step"};
    std::string patch;
};

TEST_F(JucePatchStep, ThePatchedCopyIsWhatIsCompiledHoweverTheSourcesAreSpelt)
{
    Outcome const done = Run("7.0.5", Sources());
    ASSERT_EQ(done.status, 0) << done.output;
    EXPECT_EQ(testsupport::ReadFile(Copy() + "/native/juce_fake_Windowing.cpp"),
              "line one\nint rests = 1;\nline three\n");
    EXPECT_EQ(testsupport::ReadFile(Installed() + "/native/juce_fake_Windowing.cpp"), kWindowing);
    EXPECT_EQ(
        Printed(done.output),
        (std::vector<std::string>{Copy() + "/juce_fake.cpp", Copy() + "/native/juce_fake_Windowing.cpp"}))
        << done.output;
}

struct Refusal {
    char const* name;
    char const* version;
    std::string patch; // empty: the good one
    bool sourceOutside;
    char const* told;
};

void PrintTo(Refusal const& refusal, std::ostream* out) { *out << refusal.name; }

Refusal const kRefusals[] = {
    {"NothingToReplace", "7.0.5", Patch("int rests = 2;", "int rests = 1;"), false,
     "does not apply exactly to"},
    {"FoundOnlyElsewhere", "7.0.5", Patch("int rests = 0;", "int rests = 1;", 40), false,
     "does not apply exactly to"},
    {"ChangesNothing", "7.0.5", Patch("int rests = 0;", "int rests = 0;"), false, "changes nothing in"},
    {"AnotherJuceVersion", "7.0.6", "", false,
     "JUCE 7.0.6 is installed; the patches in cmake/patches are for 7.0.5"},
    {"ASourceOutsideTheCopy", "7.0.5", "", true, "not the patched copy in"},
};

class JucePatchStepRefusal : public JucePatchStep, public ::testing::WithParamInterface<Refusal> {};

TEST_P(JucePatchStepRefusal, StopsTheBuildAndSaysWhy)
{
    if (!GetParam().patch.empty())
        testsupport::WriteFile(patch, GetParam().patch);
    std::vector<std::string> sources = Sources();
    if (GetParam().sourceOutside)
        sources.push_back(tree.Write("elsewhere/juce_fake_Extra.cpp", "int extra;\n"));
    Outcome const done = Run(GetParam().version, sources);
    ASSERT_TRUE(done.status.has_value()) << done.output;
    EXPECT_NE(*done.status, 0) << done.output;
    EXPECT_NE(Flat(done.output).find(GetParam().told), std::string::npos) << done.output;
    EXPECT_TRUE(Printed(done.output).empty()) << done.output;
    // A copy that is not whole is not taken for one by the next build.
    if (!GetParam().sourceOutside) {
        EXPECT_FALSE(fs::exists(Copy() + "/.patched"));
    }
}

INSTANTIATE_TEST_SUITE_P(Step, JucePatchStepRefusal, ::testing::ValuesIn(kRefusals),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(JucePatchStep, AChangedInstalledSourceMakesTheCopyAgain)
{
    ASSERT_EQ(Run("7.0.5", Sources()).status, 0);
    // Unchanged sources keep the copy as it is.
    std::string const marker = Copy() + "/made before";
    testsupport::WriteFile(marker, "");
    ASSERT_EQ(Run("7.0.5", Sources()).status, 0);
    EXPECT_TRUE(fs::exists(marker));

    // An upgrade of the installed module, the patched file untouched.
    testsupport::WriteFile(Installed() + "/juce_fake.cpp",
                           "#include \"native/juce_fake_Windowing.cpp\"\n// 2\n");
    Outcome const done = Run("7.0.5", Sources());
    ASSERT_EQ(done.status, 0) << done.output;
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(testsupport::ReadFile(Copy() + "/juce_fake.cpp"),
              "#include \"native/juce_fake_Windowing.cpp\"\n// 2\n");
    EXPECT_EQ(testsupport::ReadFile(Copy() + "/native/juce_fake_Windowing.cpp"),
              "line one\nint rests = 1;\nline three\n");

    // A changed patch makes it again too.
    testsupport::WriteFile(patch, Patch("int rests = 0;", "int rests = 2;"));
    ASSERT_EQ(Run("7.0.5", Sources()).status, 0);
    EXPECT_EQ(testsupport::ReadFile(Copy() + "/native/juce_fake_Windowing.cpp"),
              "line one\nint rests = 2;\nline three\n");
}

} // namespace
