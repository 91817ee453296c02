// A first start whose settings or data cannot be written, under the X server named by DISPLAY (a
// virtual one under xvfb-run): the settings disk or the data disk full, read-only, or refusing the
// user permission. The program tells the cause in a box, a click answers it and the program ends
// with a failure status; once the cause is gone the next start goes on to the first run's
// language page. The disk is a small file system of the program's own, made in a mount namespace; the refusal
// of permission runs the program as the owner of a folder it may not write, without the rights
// of the system's administrator. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ProgramUnderX.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Environment.h"
#include "testsupport/TempFolder.h"
// The X headers come last.
#include "ProgramWindow.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Env;

namespace {

constexpr auto kStep = 60s;

struct Disk {
    char const* name;
    // How unshare makes the namespaces the program runs in.
    std::vector<std::string> namespaces;
    // What the shell does to the settings folder "$1" before it runs the program.
    std::string prepare;
    // The system's text of the cause.
    char const* cause;
    // The locale of the user, before any language is chosen; the box's lead and what it tells the
    // user to do, in its language.
    char const* locale;
    char const* cannotStart;
    char const* advice;
};

Disk const kDisks[] = {
    {"full",
     {"--user", "--map-root-user", "--mount"},
     "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 97; head -c 1048576 /dev/zero >\"$1/filler\" "
     "2>/dev/null",
     "No space left on device",
     "de_DE.UTF-8",
     "Das Programm kann nicht starten:",
     "Der Datenträger ist voll. Bitte schaffen Sie Platz und versuchen Sie es erneut."},
    {"read-only",
     {"--user", "--map-root-user", "--mount"},
     "mount -t tmpfs -o ro,size=256k tmpfs \"$1\" || exit 97",
     "Read-only file system",
     "nl_NL.UTF-8",
     "Het programma kan niet starten:",
     "De schijf is alleen-lezen. Maak haar beschrijfbaar en probeer het opnieuw."},
    // The program owns the folder but has none of the administrator's rights in its namespace.
    {"no-permission",
     {"--user", "--map-user=1000", "--map-group=1000"},
     "chmod 0555 \"$1\" || exit 97",
     "Permission denied",
     "it_IT.UTF-8",
     "Il programma non può avviarsi:",
     "Il programma non può scrivere in questa cartella. Concedi al tuo utente il permesso di scriverci, poi "
     "riprova."},
};

void PrintTo(Disk const& disk, std::ostream* out) { *out << disk.name; }

// The folder of the user's home on the disk.
struct Place {
    char const* name;
    char const* folder;
};

Place const kPlaces[] = {{"settings", "config"}, {"data", "share"}};

void PrintTo(Place const& place, std::ostream* out) { *out << place.name; }

class SettingsDiskUnderX : public ::testing::TestWithParam<std::tuple<Place, Disk>> {};

TEST_P(SettingsDiskUnderX, AFirstStartThatCannotWriteItsSettingsIsToldInABoxAndTheNextStartGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(windowtest::RequireProgramAndScreen());
    auto const& [place, disk] = GetParam();
    std::vector<std::string> probe = {"/usr/bin/unshare"};
    probe.insert(probe.end(), disk.namespaces.begin(), disk.namespaces.end());
    probe.push_back("/bin/true");
    if (testsupport::ChildProcess(probe).WaitForExit(kStep) != 0)
        GTEST_SKIP() << "user namespaces are not allowed here";
    testsupport::TempFolder home("quillora settings disk");
    fs::path const root = home.Root();
    fs::path const settings = root / place.folder;
    fs::create_directories(settings);
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    windowtest::ProgramWindow program(screen, root, std::string(place.name) + "-disk-" + disk.name);
    fs::remove_all(program.Data()); // a first start

    // In the namespaces, the settings folder prepared, then the program with its debugger output.
    std::vector<std::string> argv = {"/usr/bin/unshare"};
    argv.insert(argv.end(), disk.namespaces.begin(), disk.namespaces.end());
    for (std::string const& part : {std::string("/bin/sh"), std::string("-c"),
                                    disk.prepare + "; unset LANGUAGE LC_ALL LC_MESSAGES; LANG=" +
                                        disk.locale + " QUILLORA_DEBUG_OUTPUT=1 exec \"$0\" 2>\"$2\"",
                                    Env("QUILLORA_PROGRAM"), settings.string(), program.ShownLog().string()})
        argv.push_back(part);
    ASSERT_TRUE(program.StartCommand(argv))
        << "no window: " << testsupport::ReadFile(program.ShownLog().string());

    // The box: written with the cause, shown by the browser, its button on the screen.
    ASSERT_TRUE(program.WaitForPage(disk.cannotStart, "box"));
    std::string const& text = program.page;
    // The cause, the folder it is in and what to do.
    EXPECT_NE(text.find(disk.cause), std::string::npos) << text;
    EXPECT_NE(text.find((settings / "Quillora").string()), std::string::npos) << text;
    EXPECT_NE(text.find(disk.advice), std::string::npos) << text;
    EXPECT_EQ(text.find("No such file or directory"), std::string::npos) << text;
    // No lead of the system's own, in English.
    for (char const* english : {"Couldn't", "Failed to", "Error code"})
        EXPECT_EQ(text.find(english), std::string::npos) << english << " in:\n" << text;
    // Styled as the program's pages are.
    EXPECT_NE(text.find("href=\"styles.css\""), std::string::npos) << text;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(windowtest::LastPageShown(program.ShownLog()), program.file) << "the box was covered";
    // Standard error has it too.
    EXPECT_NE(testsupport::ReadFile(program.ShownLog().string()).find(disk.cause), std::string::npos);
    EXPECT_TRUE(program.AnswerClosingBox("OK")) << "the program did not end after the box was answered";
    EXPECT_NE(program.exitStatus, 0);

    // The cause gone (the disk's own file system left, the folder writable again): the next
    // start goes on to the language page of a first run.
    fs::permissions(settings, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_TRUE(program.Start(fs::path())) << "no window";
    EXPECT_TRUE(program.WaitForPage("value=\"Nederlands\"", "after"))
        << "the next start did not reach the language page: "
        << windowtest::LastPageShown(program.ShownLog());
    EXPECT_TRUE(fs::is_directory(settings / "Quillora"));
    // A close asked while a page still loads can go unheard: it is asked again, as a user would.
    EXPECT_TRUE(program.Close()) << "the program did not end after its window was closed";
    EXPECT_EQ(program.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(FirstStart, SettingsDiskUnderX,
                         ::testing::Combine(::testing::ValuesIn(kPlaces), ::testing::ValuesIn(kDisks)),
                         [](auto const& info) {
                             return windowtest::CaseName(std::get<0>(info.param).name,
                                                         std::get<1>(info.param).name);
                         });

} // namespace
