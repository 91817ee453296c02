// run.sh on a copy of its checkout, with a stand-in for cmake that makes the program as a script
// saying that it ran: a start builds only when a file of the checkout was added, removed or
// changed since the last good build, or when what it builds is missing; files in build folders
// never count.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "support/BuildRun.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;

namespace {

struct Step {
    char const* name;
    std::function<void(testsupport::TempFolder const&)> change;
    bool builds;
};

void Executable(std::string const& path, std::string const& text)
{
    testsupport::WriteFile(path, text);
    ::chmod(path.c_str(), 0755);
}

TEST(RunScript, BuildsOnlyWhenTheCheckoutChangedOrWhatItBuildsIsMissing)
{
    char const* source = std::getenv("QUILLORA_SOURCE_DIR");
    ASSERT_TRUE(source);
    testsupport::TempFolder tree("run script é");
    fs::create_directories(tree.Path("checkout"));
    fs::copy_file(fs::path(source) / "run.sh", tree.Path("checkout/run.sh"));
    fs::copy(fs::path(source) / "scripts", tree.Path("checkout/scripts"), fs::copy_options::recursive);
    tree.Write("checkout/quillora/Main File.cpp", "int main() {}\n");
    // The stand-ins: cmake writes down each call and makes what a build makes; a package
    // installer must not be needed here.
    Executable(tree.Path("bin/cmake"),
               "#!/bin/sh\necho \"$*\" >>\"$CMAKE_CALLS\"\n"
               "case \"$1\" in\n"
               "  -S) mkdir -p build && touch build/CMakeCache.txt ;;\n"
               "  --build) mkdir -p \"build/bin/Local Web\"\n"
               "    printf '#!/bin/sh\\necho the program ran\\n' >build/bin/Quillora\n"
               "    cp build/bin/Quillora build/bin/quillora-service\n"
               "    chmod +x build/bin/Quillora build/bin/quillora-service ;;\n"
               "esac\n");
    Executable(tree.Path("bin/apt-get"), "#!/bin/sh\necho apt-get was called >&2\nexit 1\n");
    Executable(tree.Path("bin/sudo"), "#!/bin/sh\necho sudo was called >&2\nexit 1\n");
    // Settings that name a web service, so that the program is started straight away.
    tree.Write("settings/registry.txt",
               "[Software\\Quillora\\Quillora\\Application]\n"
               "\"Service Host\"=\"127.0.0.1:9\"\n");
    std::string const calls = tree.Path("cmake calls.txt");

    auto later = [](std::string const& path) {
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::hours(1));
    };
    Step const steps[] = {
        {"the first start", [](auto const&) {}, true},
        {"a start with nothing changed", [](auto const&) {}, false},
        {"a source changed",
         [](auto const& t) { t.Write("checkout/quillora/Main File.cpp", "int main() { return 0; }\n"); },
         true},
        {"a source touched", [&](auto const& t) { later(t.Path("checkout/quillora/Main File.cpp")); }, true},
        {"a file added", [](auto const& t) { t.Write("checkout/web/Neue Seite.htm", "<p>é</p>\n"); }, true},
        {"a file removed", [](auto const& t) { fs::remove(t.Path("checkout/web/Neue Seite.htm")); }, true},
        {"the program missing", [](auto const& t) { fs::remove(t.Path("checkout/build/bin/Quillora")); },
         true},
        {"the pages missing", [](auto const& t) { fs::remove_all(t.Path("checkout/build/bin/Local Web")); },
         true},
        {"files in build folders",
         [](auto const& t) {
             t.Write("checkout/build/new.o", "x");
             t.Write("checkout/build-tsan/new.o", "x");
         },
         false},
        {"again nothing changed", [](auto const&) {}, false},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(tree);
        testsupport::WriteFile(calls, "");
        buildrun::Outcome const done = buildrun::Run(
            {"env", "PATH=" + tree.Path("bin") + ":/usr/bin:/bin", "CMAKE_CALLS=" + calls,
             "QUILLORA_REGISTRY_USER_DIR=" + tree.Path("settings"), "bash", tree.Path("checkout/run.sh")},
            std::chrono::seconds(60));
        ASSERT_EQ(done.status, 0) << done.output;
        EXPECT_NE(done.output.find("the program ran"), std::string::npos) << done.output;
        EXPECT_EQ(tree.Read("cmake calls.txt").find("--build") != std::string::npos, step.builds)
            << tree.Read("cmake calls.txt");
    }
}

} // namespace
