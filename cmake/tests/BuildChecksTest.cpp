// The build's own checks on a small project that includes cmake/Quillora.cmake: a use of a folder
// not below its own stops the configuration, however the use is written (a folder's tests may use
// what their own line names, its code not), and so do a layer table
// that names a folder it has not listed yet and an umbrella header that leaves out a header; a
// warning in the project's code fails the build where warnings are errors, and under clang a member
// touched without the lock that guards it fails it always.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/BuildRun.h"
#include "testsupport/TempFolder.h"

namespace {

// One layering case. WriteProject writes layers as project/layers.cmake and puts lowLines after
// low_lib's own line in low/CMakeLists.txt. The test then looks for told in the configure output.
struct Project {
    char const* name;
    char const* layers; // the layer table
    char const* lowLines; // low/CMakeLists.txt after its library
    char const* told; // "" when configuring succeeds
};

// Lets googletest print a case's name, instead of the struct's bytes, when an expectation on it
// fails.
void PrintTo(Project const& project, std::ostream* out) { *out << project.name; }

// The tests of low have a line of their own, which names high.
char const kTestsLine[] =
    "quillora_layer(high)\nquillora_layer(low)\nquillora_layer(low/tests USES low high)\n";

// Each name becomes a test name through the generator of INSTANTIATE_TEST_SUITE_P, so it must stay
// a valid identifier. The first row configures cleanly, which is why the plain TEST_F cases reuse
// its layer table.
Project const kProjects[] = {
    {"UsesBelow", "quillora_layer(low)\nquillora_layer(high USES low)\n", "", ""},
    {"UsesAboveThroughTheHelper", "quillora_layer(low)\nquillora_layer(high USES low)\n",
     "quillora_library(upward STATIC DEPS high_lib)\n",
     "upward (low) uses high_lib (high), which is not below low in cmake/Layers.cmake"},
    {"UsesAboveByHand", "quillora_layer(low)\nquillora_layer(high USES low)\n",
     "target_link_libraries(low_lib PRIVATE high_lib)\n",
     "low_lib (low) uses high_lib (high), which is not below low in cmake/Layers.cmake"},
    {"FolderInNoLayer", "quillora_layer(high)\n", "",
     "low_lib: its folder low is in no layer of cmake/Layers.cmake"},
    {"LayerNamesOneListedLater", "quillora_layer(high USES low)\nquillora_layer(low)\n", "",
     "Layer high uses low, which is not listed before it"},
    {"TestsUseWhatTheirLineNames", kTestsLine, "quillora_tests(low DEPS low_lib high_lib)\n", ""},
    {"CodeUsesWhatOnlyItsTestsMay", kTestsLine,
     "quillora_tests(low DEPS low_lib high_lib)\ntarget_link_libraries(low_lib PRIVATE high_lib)\n",
     "low_lib (low) uses high_lib (high), which is not below low in cmake/Layers.cmake"},
    {"TestsWithoutALineOfTheirOwn", "quillora_layer(high)\nquillora_layer(low)\n",
     "quillora_tests(low DEPS low_lib high_lib)\n",
     "low_LowTest (low) uses high_lib (high), which is not below low in cmake/Layers.cmake"},
};

// One build folder for the cases, so that the compiler is looked at once; each case writes the
// project anew.
class BuildChecks : public ::testing::TestWithParam<Project> {
protected:
    // The folder is static and made once for the whole suite, shared by the parameterized cases
    // and the TEST_F cases alike. The build folder inside it therefore keeps its CMake cache from
    // one case to the next.
    static void SetUpTestSuite() { tree = std::make_unique<testsupport::TempFolder>("build checks"); }
    static void TearDownTestSuite() { tree.reset(); }

    // Removes only project, so files a previous case added (More.h, fuzz/LowFuzz.cpp, a changed
    // Low.cpp) do not leak into this one, while build is kept. A failed ASSERT here ends the test
    // before its body runs.
    void SetUp() override
    {
        char const* source = std::getenv("QUILLORA_SOURCE_DIR");
        char const* cmakeProgram = std::getenv("QUILLORA_CMAKE");
        ASSERT_TRUE(source && cmakeProgram);
        cmake = cmakeProgram;
        std::filesystem::remove_all(tree->Path("project"));
        // quillora_check_layers() is called last, after both add_subdirectory lines, so it runs
        // once the targets of high and low exist.
        tree->Write("project/CMakeLists.txt",
                    std::string("cmake_minimum_required(VERSION 3.22)\nproject(Small CXX)\n"
                                "find_package(Threads REQUIRED)\nfind_package(GTest REQUIRED)\ninclude(") +
                        source +
                        "/cmake/Quillora.cmake)\ninclude(layers.cmake)\n"
                        "add_subdirectory(high)\nadd_subdirectory(low)\nquillora_check_layers()\n");
        // Only high's CMakeLists.txt is fixed here; low's comes from WriteProject, since the cases
        // differ in low alone.
        tree->Write("project/high/CMakeLists.txt", "quillora_library(high_lib STATIC)\n");
        tree->Write("project/high/High.cpp", "int High() { return 1; }\n");
        tree->Write("project/low/Low.cpp", "int Low() { return 2; }\n");
        // The umbrella header includes every header low_lib has until a test adds More.h.
        tree->Write("project/low/include/low_lib.h", "#pragma once\n#include \"low_lib/Low.h\"\n");
        tree->Write("project/low/include/low_lib/Low.h", "#pragma once\nint Low();\n");
        tree->Write("project/low/tests/LowTest.cpp", "#include <gtest/gtest.h>\nTEST(Low, Two) {}\n");
    }

    // Options go after -S and -B, so the same build folder can be configured again with a changed
    // cache value.
    buildrun::Outcome Configure(std::vector<std::string> const& options = {})
    {
        std::vector<std::string> command = {cmake, "-S", tree->Path("project"), "-B", tree->Path("build")};
        command.insert(command.end(), options.begin(), options.end());
        return buildrun::Run(command, std::chrono::seconds(100));
    }
    buildrun::Outcome Build()
    {
        return buildrun::Run({cmake, "--build", tree->Path("build")}, std::chrono::seconds(100));
    }

    // Must follow SetUp, which has just removed the project folder. low_lib is always declared
    // first, so case lines such as target_link_libraries can name it.
    void WriteProject(char const* layers, std::string const& lowLines)
    {
        tree->Write("project/layers.cmake", layers);
        tree->Write("project/low/CMakeLists.txt", "quillora_library(low_lib STATIC)\n" + lowLines);
    }

    // inline lets the static member be defined inside the class; cmake is reset in each SetUp.
    static inline std::unique_ptr<testsupport::TempFolder> tree;
    std::string cmake;
};

TEST_P(BuildChecks, ConfigureStopsAtAUseAgainstTheLayering)
{
    WriteProject(GetParam().layers, GetParam().lowLines);
    buildrun::Outcome const done = Configure();
    // status is optional; it is checked for a value before being dereferenced below.
    ASSERT_TRUE(done.status.has_value()) << done.output;
    // The first character of told tests for an empty string: empty means the case must configure
    // with status 0.
    if (*GetParam().told) {
        EXPECT_NE(*done.status, 0) << done.output;
        EXPECT_NE(buildrun::Flat(done.output).find(GetParam().told), std::string::npos) << done.output;
    } else {
        EXPECT_EQ(*done.status, 0) << done.output;
    }
}

// Turns each case's name field into the name of its instance of the test.
INSTANTIATE_TEST_SUITE_P(Layering, BuildChecks, ::testing::ValuesIn(kProjects),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(BuildChecks, AnUmbrellaHeaderListsEveryHeaderOfItsLibrary)
{
    WriteProject(kProjects[0].layers, "");
    tree->Write("project/low/include/low_lib/More.h", "#pragma once\n");
    buildrun::Outcome const done = Configure();
    // Compares the optional status with 0 directly, so an empty status also counts as not 0.
    EXPECT_NE(done.status, 0) << done.output;
    EXPECT_NE(buildrun::Flat(done.output).find("low_lib.h leaves out low_lib/More.h"), std::string::npos)
        << done.output;
}

// Configures the same folder twice. With QUILLORA_WERROR OFF the build succeeds but shows the
// warning's flag; with it ON the cached value changes and the same source must fail with the flag
// as an error.
TEST_F(BuildChecks, AWarningFailsTheBuildWhereWarningsAreErrors)
{
    WriteProject(kProjects[0].layers, "");
    tree->Write("project/low/Low.cpp", "int Low() { int unused = 0; return 2; }\n");
    ASSERT_EQ(Configure({"-DQUILLORA_WERROR=OFF"}).status, 0);
    buildrun::Outcome const warned = Build();
    EXPECT_EQ(warned.status, 0) << warned.output;
    EXPECT_NE(warned.output.find("-Wunused-variable"), std::string::npos) << warned.output;

    ASSERT_EQ(Configure({"-DQUILLORA_WERROR=ON"}).status, 0);
    buildrun::Outcome const failed = Build();
    EXPECT_NE(failed.status, 0) << failed.output;
    EXPECT_NE(failed.output.find("-Werror=unused-variable"), std::string::npos) << failed.output;
}

// The fuzzer source sits under low/fuzz and is built only because QUILLORA_FUZZ is ON, so its
// warning must fail the build just as the library's would.
TEST_F(BuildChecks, AWarningInAFuzzerFailsItsBuildWhereWarningsAreErrors)
{
    WriteProject(kProjects[0].layers, "quillora_fuzzers(DEPS low_lib)\n");
    tree->Write(
        "project/low/fuzz/LowFuzz.cpp",
        "#include <cstddef>\n#include <cstdint>\n"
        "extern \"C\" int LLVMFuzzerTestOneInput(uint8_t const*, size_t) { int unused = 0; return 0; }\n");
    ASSERT_EQ(Configure({"-DQUILLORA_WERROR=ON", "-DQUILLORA_FUZZ=ON"}).status, 0);
    buildrun::Outcome const failed = Build();
    EXPECT_NE(failed.status, 0) << failed.output;
    EXPECT_NE(failed.output.find("-Werror=unused-variable"), std::string::npos) << failed.output;
}

// Uses build-clang, not build, because CMake fixes a build folder's compiler at its first
// configure. The include folders give Low.cpp zepgen/Sync.h.
TEST_F(BuildChecks, ClangRefusesAGuardedMemberTouchedWithoutItsLock)
{
    if (std::system("command -v clang++ >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "clang++ is not installed";
    WriteProject(kProjects[0].layers,
                 std::string("target_include_directories(low_lib PRIVATE ") +
                     std::getenv("QUILLORA_SOURCE_DIR") + "/zepgen/include " +
                     std::getenv("QUILLORA_SOURCE_DIR") + "/platform/locks/include)\n");
    // Warnings are not errors here, so only the lock check can fail the second build.
    auto const configure = [&] {
        return buildrun::Run({cmake, "-S", tree->Path("project"), "-B", tree->Path("build-clang"),
                              "-DCMAKE_CXX_COMPILER=clang++", "-DCMAKE_CXX_STANDARD=17",
                              "-DQUILLORA_WERROR=OFF"},
                             std::chrono::seconds(100));
    };
    auto const build = [&] {
        return buildrun::Run({cmake, "--build", tree->Path("build-clang")}, std::chrono::seconds(100));
    };
    // The same class, its member read once with the lock held and once without.
    auto const source = [](char const* read) {
        // Builds a Low.cpp whose Read() body is the given statement; the rest of the class is the
        // same for both builds.
        return std::string("#include \"zepgen/Sync.h\"\n"
                           "struct Counter {\n"
                           "    ZEP::Mutex lock;\n"
                           "    int count ZEP_GUARDED_BY(lock) = 0;\n"
                           "    int Read() { ") +
            read +
            " }\n"
            "};\n"
            "int Low() { return Counter().Read(); }\n";
    };
    // The locked read must build first, so the failure that follows comes from the missing lock
    // and not from the setup.
    tree->Write("project/low/Low.cpp", source("ZEP::MutexLock hold(lock); return count;"));
    ASSERT_EQ(configure().status, 0);
    buildrun::Outcome const held = build();
    EXPECT_EQ(held.status, 0) << held.output;

    // Rebuilds without configuring again; only the source changed, and clang's thread safety
    // message must name the mutex.
    tree->Write("project/low/Low.cpp", source("return count;"));
    buildrun::Outcome const unheld = build();
    EXPECT_NE(unheld.status, 0) << unheld.output;
    EXPECT_NE(unheld.output.find("requires holding mutex 'lock'"), std::string::npos) << unheld.output;
}

} // namespace
