// Starts after a normal one whose data disk became full, read-only or refuses the user, under
// the X server named by DISPLAY (a virtual one under xvfb-run). Each of two starts in a row tells
// the cause, the folder and what to do in a box in the user's language, and standard error has
// it; a click answers it and the program ends with a failure status. The disk is kept by a
// process holding user and mount namespaces of the test's own, which each start joins, so that
// what the first start leaves on it is there for the second. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "ServiceUnderX.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
// The X headers come last.
#include "ProgramWindow.h"

namespace fs = std::filesystem;
using windowtest::ProgramWindow;

namespace {

struct Disk {
    char const* name;
    // How unshare makes the namespaces that hold the disk.
    std::vector<std::string> namespaces;
    // What the shell does to the folder of the user's data "$1" in them.
    std::string prepare;
    char const* cause;
    // What the box tells the user to do, by language.
    std::vector<std::string> advice;
};

// The user's data copied onto a small file system of its own, which a file then fills: to the
// last byte, or but for a few pages' worth, enough for the start's own pages and not for more.
std::string const kSmallDisk =
    "size=$(du -sk \"$1\" | cut -f1) && cp -a \"$1\" \"$1.kept\" && "
    "mount -t tmpfs -o size=$((size + 512))k tmpfs \"$1\" && cp -a \"$1.kept/.\" \"$1/\" && "
    "rm -rf \"$1.kept\" || exit 97; head -c 4194304 /dev/zero >\"$1/filler\" 2>/dev/null";
Disk const kDisks[] = {
    {"full",
     {"--user", "--map-root-user", "--mount"},
     kSmallDisk,
     "No space left on device",
     {"De schijf is vol.", "The disk is full.", "Le disque est plein.", "Der Datenträger ist voll.",
      "Il disco è pieno.", "El disco está lleno."}},
    {"nearly-full",
     {"--user", "--map-root-user", "--mount"},
     kSmallDisk +
         "; rm \"$1/filler\"; free=$(df -k --output=avail \"$1\" | tail -1); "
         "head -c $(((free - 8) * 1024)) /dev/zero >\"$1/filler\"",
     "No space left on device",
     {"De schijf is vol.", "The disk is full.", "Le disque est plein.", "Der Datenträger ist voll.",
      "Il disco è pieno.", "El disco está lleno."}},
    {"read-only",
     {"--user", "--map-root-user", "--mount"},
     "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 97",
     "Read-only file system",
     {"De schijf is alleen-lezen.", "The disk can only be read.", "Le disque est en lecture seule.",
      "Der Datenträger ist schreibgeschützt.", "Il disco è di sola lettura.",
      "El disco es de solo lectura."}},
    // The program owns the folders but has none of the administrator's rights in its namespace.
    {"no-permission",
     {"--user", "--map-user=1000", "--map-group=1000"},
     "chmod -R a-w \"$1\" || exit 97",
     "Permission denied",
     {"Het programma mag niet in deze map schrijven.", "The program may not write to this folder.",
      "Le programme n'a pas le droit d'écrire dans ce dossier.",
      "Das Programm darf in diesen Ordner nicht schreiben.",
      "Il programma non può scrivere in questa cartella.", "El programa no puede escribir en esta carpeta."}},
};

struct Language {
    char const* name;
    char const* locale;
    int row; // in the advice of kDisks
    char const* cannotStart;
};

Language const kGerman{"German", "de_DE.UTF-8", 3, "Das Programm kann nicht starten:"};
Language const kFrench{"French", "fr_FR.UTF-8", 2, "Le programme ne peut pas démarrer :"};
Language const kSpanish{"Spanish", "es_ES.UTF-8", 5, "El programa no puede iniciarse:"};
Language const kItalian{"Italian", "it_IT.UTF-8", 4, "Il programma non può avviarsi:"};

// A few languages, each start slow: every disk once, the full disks in two languages.
std::tuple<Language, Disk> const kCases[] = {{kGerman, kDisks[0]},
                                             {kGerman, kDisks[1]},
                                             {kFrench, kDisks[1]},
                                             {kSpanish, kDisks[2]},
                                             {kItalian, kDisks[3]}};

void PrintTo(Disk const& disk, std::ostream* out) { *out << disk.name; }
void PrintTo(Language const& language, std::ostream* out) { *out << language.name; }

class DataDiskUnderX : public windowtest::ServiceUnderX,
                       public ::testing::WithParamInterface<std::tuple<Language, Disk>> {};

TEST_P(DataDiskUnderX, EveryStartAfterANormalOneTellsTheDisksCauseInABoxInTheUsersLanguage)
{
    auto const& [language, disk] = GetParam();
    std::vector<std::string> probe = {"/usr/bin/unshare"};
    probe.insert(probe.end(), disk.namespaces.begin(), disk.namespaces.end());
    probe.push_back("/bin/true");
    if (testsupport::ChildProcess(probe).WaitForExit(ProgramWindow::kStep) != 0)
        GTEST_SKIP() << "user namespaces are not allowed here";
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    testsupport::TempFolder home("quillora data disk Zoë");
    ProgramWindow program(screen, fs::path(home.Root()) / "Zoë Ærø",
                          std::string("data-disk-") + language.name + "-" + disk.name);
    Prepare(program.home, service->Host(), kDirector, kDirectorDevice, "Zoë Ærø",
            {{u"Native", language.name}, {u"JustInstalled", "no"}});
    fs::path const devices = program.home / "devices.cfg";

    // A normal start, to the start page: its first copy of the web files and the service's answers
    // take their time on a loaded machine, so the bound is generous.
    ASSERT_TRUE(program.Start(devices)) << "no window";
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return program.InstalledPageShown(std::string("start_") + language.name + ".htm"); },
        3 * ProgramWindow::kStep))
        << "the normal start did not reach the start page: " << windowtest::LastPageShown(program.ShownLog())
        << "\nerror log:\n"
        << program.ErrorLog() << "\nstandard error:\n"
        << testsupport::ReadFile(program.ShownLog().string());
    ASSERT_TRUE(program.Close());
    ASSERT_EQ(program.exitStatus, 0);

    // The disk, held for both starts.
    fs::path const ready = program.home / "disk ready";
    std::vector<std::string> hold = {"/usr/bin/unshare"};
    hold.insert(hold.end(), disk.namespaces.begin(), disk.namespaces.end());
    for (std::string const& part :
         {std::string("/bin/sh"), std::string("-c"), disk.prepare + "; : >\"$2\"; exec sleep 600",
          std::string("sh"), program.Data().string(), ready.string()})
        hold.push_back(part);
    testsupport::ChildProcess holder(hold);
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return fs::exists(ready) || holder.Ended(); }, ProgramWindow::kStep));
    ASSERT_TRUE(fs::exists(ready)) << "the disk was not made: " << holder.ExitStatus().value_or(-1);

    program.SeenThrough(holder.Pid());
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        std::vector<std::string> const argv = {
            "/usr/bin/nsenter",
            "--target",
            std::to_string(holder.Pid()),
            "--user",
            "--mount",
            "--preserve-credentials",
            "/bin/sh",
            "-c",
            "unset LANGUAGE LC_ALL LC_MESSAGES; LANG=" + std::string(language.locale) +
                " QUILLORA_DEBUG_OUTPUT=1 exec \"$0\" 2>\"$1\"",
            testsupport::Env("QUILLORA_PROGRAM"),
            program.ShownLog().string()};
        ASSERT_TRUE(program.StartCommand(argv, devices))
            << "no window: " << testsupport::ReadFile(program.ShownLog().string());
        bool const box = program.WaitForPage("askbox_placeholder", "box-" + std::to_string(start));
        std::string const told = testsupport::ReadFile(program.ShownLog().string());
        ASSERT_TRUE(box) << "standard error:\n" << told << "\nerror log:\n" << program.ErrorLog();
        std::string const& text = program.page;
        for (std::string const& wanted : {std::string(language.cannotStart), std::string(disk.cause),
                                          disk.advice[language.row], program.Data().string()})
            EXPECT_NE(text.find(wanted), std::string::npos) << wanted << " in:\n" << text;
        // No lead of the system's own, in English.
        for (char const* english : {"Couldn't", "Failed to", "Error code"})
            EXPECT_EQ(text.find(english), std::string::npos) << english << " in:\n" << text;
        // Styled as the program's pages are.
        EXPECT_NE(text.find("href=\"styles.css\""), std::string::npos) << text;
        EXPECT_NE(told.find(disk.cause), std::string::npos) << "standard error:\n" << told;
        EXPECT_TRUE(program.AnswerClosingBox("OK")) << "the program did not end after the box was answered";
        EXPECT_NE(program.exitStatus, 0);
    }
    program.SeenThrough(0);
    holder.Kill();
    if (std::string(disk.name) == "no-permission")
        for (auto const& entry : fs::recursive_directory_iterator(program.Data()))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(program.Data(), fs::perms::owner_write, fs::perm_options::add);
}

INSTANTIATE_TEST_SUITE_P(AfterANormalStart, DataDiskUnderX, ::testing::ValuesIn(kCases),
                         [](auto const& info) {
                             return windowtest::CaseName(std::get<0>(info.param).name,
                                                         std::get<1>(info.param).name);
                         });

} // namespace
