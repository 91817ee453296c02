// A start whose data folder cannot be used, under the X server named by DISPLAY (a virtual one
// under xvfb-run): the folder a link to a disk that is not mounted, its lock's folder a link or
// another user's, or a folder in which the lock cannot be made. The program tells what is wrong
// and what to do in a box in the user's language, a click answers it and the program ends with a
// failure status, leaving the folder as it was; where the cause can be taken away, the next start
// opens the user's data. A user without the administrator's rights is played by user and mount
// namespaces of the program's own. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "ServiceUnderX.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"
// The X headers come last.
#include "ProgramWindow.h"

namespace fs = std::filesystem;
using windowtest::ProgramWindow;

namespace {

// The user's data folder is a link to disk/Quillora; the disk is unmounted (renamed) and mounted
// again by the case.
struct FolderCase {
    char const* name;
    char const* language;
    bool ownUser; // run as a user without the administrator's rights
    // What is done to the user's data folder (the link's target) before the start.
    std::function<void(fs::path const& data, fs::path const& link)> spoil;
    // What is told, after "The program cannot start:" in the language.
    std::vector<std::string> told;
    // The cause taken away again; nullptr where only the user can (another user's folder).
    std::function<void(fs::path const& data, fs::path const& link)> mend;
};

fs::path Unmounted(fs::path const& data) { return data.parent_path().string() + " unmounted"; }

FolderCase const kCases[] = {
    {"disk_not_mounted",
     "Spanish",
     false,
     [](fs::path const& data, fs::path const&) { fs::rename(data.parent_path(), Unmounted(data)); },
     {"El programa no puede iniciarse:",
      "La carpeta de datos es un enlace a un lugar que no existe o no es una carpeta (¿está conectado su "
      "disco?):",
      "Conecte el disco o repare el enlace"},
     [](fs::path const& data, fs::path const&) { fs::rename(Unmounted(data), data.parent_path()); }},
    {"lock_folder_a_link",
     "French",
     false,
     [](fs::path const& data, fs::path const&) {
         fs::create_directory(data.parent_path() / "verrou");
         fs::permissions(data.parent_path() / "verrou", fs::perms::owner_all, fs::perm_options::replace);
         fs::remove_all(data / "Instance");
         fs::create_directory_symlink(data.parent_path() / "verrou", data / "Instance");
     },
     {"Le programme ne peut pas démarrer :",
      "Le dossier du verrou du programme est un lien, que le programme ne suit pas :",
      "(le programme crée lui-même le dossier)"},
     [](fs::path const& data, fs::path const&) { fs::remove(data / "Instance"); }},
    // The folder shared with a group, its lock's folder made by another user of the group.
    {"another_users_lock",
     "German",
     true,
     [](fs::path const& data, fs::path const&) {
         fs::permissions(data,
                         fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                             fs::perms::others_exec,
                         fs::perm_options::replace);
         fs::remove_all(data / "Instance");
         fs::create_directory(data / "Instance");
         fs::permissions(data / "Instance", fs::perms::owner_all, fs::perm_options::replace);
         ASSERT_EQ(::chown((data / "Instance").c_str(), 12345, 12345), 0);
     },
     {"Das Programm kann nicht starten:", "Dieser Datenordner ist für einen anderen Benutzer gesperrt:",
      "Jeder Benutzer braucht einen eigenen Datenordner"},
     nullptr},
    // A folder the user may not write, the program's own folders in it, its lock's folder not
    // made yet.
    {"lock_not_made",
     "Italian",
     true,
     [](fs::path const& data, fs::path const&) {
         for (char const* folder : {"ErrLogs", "Snapshots", "Local Web", "Downloads"})
             fs::create_directories(data / folder);
         fs::remove_all(data / "Instance");
         fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
     },
     {"Il programma non può avviarsi:", "Il blocco non può essere preso; questo avvio termina:",
      "Permission denied"},
     [](fs::path const& data, fs::path const&) {
         fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
     }},
};

void PrintTo(FolderCase const& c, std::ostream* out) { *out << c.name; }

class DataFolderUnderX : public windowtest::ServiceUnderX,
                         public ::testing::WithParamInterface<FolderCase> {};

TEST_P(DataFolderUnderX, WhatIsWrongWithTheDataFolderIsToldInABoxInTheUsersLanguage)
{
    FolderCase const& c = GetParam();
    std::vector<std::string> const asUser = {"/usr/bin/unshare", "--user", "--map-user=1000",
                                             "--map-group=1000"};
    if (c.ownUser &&
        testsupport::ChildProcess({asUser[0], asUser[1], asUser[2], asUser[3], "/bin/true"})
                .WaitForExit(ProgramWindow::kStep) != 0)
        GTEST_SKIP() << "user namespaces are not allowed here";
    if (c.ownUser && ::geteuid() != 0)
        GTEST_SKIP() << "needs the administrator's rights to play another user";
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    testsupport::TempFolder home("quillora data folder Zoë");
    ProgramWindow program(screen, fs::path(home.Root()) / "Zoë Ærø", std::string("data-folder-") + c.name);

    // The user's data on another disk, reached through a link: Hamlet directed and committed.
    fs::path const data = program.home / "disco Zoë" / "Quillora";
    fs::create_directories(data);
    ASSERT_NE(CommitHamlet(data.string(),
                           [](ProductionStore& store) {
                               store.editing.ToggleRole(u"Ophelia", 0);
                               store.editing.AddScene(u"Act 1");
                           }),
              "");
    fs::remove_all(program.Data());
    fs::create_directory_symlink(data, program.Data());
    testsupport::WriteFile((program.home / "devices.cfg").string(),
                           "[capture Mic]\nafter = noise\n[playback Speakers]\n");
    windowtest::ProgramSettings settings =
        windowtest::FirstRunDone(service->Host(), kDirector, kDirectorDevice, "Zoë Ærø");
    for (auto const& [entry, value] :
         std::vector<std::pair<char16_t const*, std::string>>{{u"Native", c.language},
                                                              {u"LastViewed", "Production"},
                                                              {u"OriginalProduction", "Hamlet"},
                                                              {u"RecordingScript", "no"},
                                                              {u"JustInstalled", "no"}})
        settings.emplace_back(u"Application", entry, value);
    program.Set(settings);
    ASSERT_FALSE(HasFatalFailure());
    std::string const productions = testsupport::ReadFile((data / "ProductionNames.cfg").string());
    ASSERT_NE(productions.find("Hamlet"), std::string::npos);

    c.spoil(data, program.Data());
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> argv;
    if (c.ownUser)
        argv = asUser;
    for (std::string const& part : {std::string("/bin/sh"), std::string("-c"),
                                    std::string("QUILLORA_DEBUG_OUTPUT=1 exec \"$0\" 2>\"$1\""),
                                    testsupport::Env("QUILLORA_PROGRAM"), program.ShownLog().string()})
        argv.push_back(part);
    ASSERT_TRUE(program.StartCommand(argv, program.home / "devices.cfg"))
        << "no window: " << testsupport::ReadFile(program.ShownLog().string());

    // The box: what is wrong, where, and what to do, in the user's language.
    ASSERT_TRUE(program.WaitForPage("askbox_placeholder", "box"));
    std::string const box = program.page;
    for (std::string const& text : c.told)
        EXPECT_NE(box.find(text), std::string::npos) << text << " in:\n" << box;
    EXPECT_NE(box.find(program.Data().string()), std::string::npos) << box;
    EXPECT_EQ(box.find("Not a directory"), std::string::npos) << box;
    EXPECT_TRUE(program.AnswerClosingBox("OK")) << "the program did not end after the box was answered";
    EXPECT_NE(program.exitStatus, 0);

    // Nothing of the user's was set aside or replaced.
    EXPECT_EQ(fs::read_symlink(program.Data()), data);
    EXPECT_FALSE(fs::exists(fs::symlink_status(program.Data().string() + ".damaged")));
    if (!c.mend)
        return;
    c.mend(data, program.Data());
    EXPECT_EQ(testsupport::ReadFile((data / "ProductionNames.cfg").string()), productions);

    // The cause gone: the next start opens the user's data, the production directed before.
    ASSERT_TRUE(program.Start(program.home / "devices.cfg")) << "no window";
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return program.InstalledPageShown(std::string("start_") + c.language + ".htm"); },
        ProgramWindow::kStep))
        << "the next start did not reach the start page: " << windowtest::LastPageShown(program.ShownLog())
        << "\nerror log:\n"
        << program.ErrorLog();
    EXPECT_TRUE(fs::is_symlink(program.Data()));
    EXPECT_TRUE(program.Close());
    EXPECT_EQ(program.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Start, DataFolderUnderX, ::testing::ValuesIn(kCases),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace

// The settings file cut mid-line just after the language: the box is in the language kept and
// says that the registration must be done again; its button leads to the first run's language
// page, the damaged file kept.
TEST(DamagedSettingsUnderX, AreToldInTheLanguageKeptWithWhatMustBeDoneAgain)
{
    ASSERT_NO_FATAL_FAILURE(windowtest::RequireProgramAndScreen());
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    testsupport::TempFolder home("quillora damaged settings Zoë");
    ProgramWindow program(screen, fs::path(home.Root()) / "Zoë Ærø", "damaged-settings-Spanish");
    windowtest::ProgramSettings settings =
        windowtest::FirstRunDone("127.0.0.1:9", "zoe@example.com", "12345678", "Zoë Ærø");
    settings.emplace_back(u"Application", u"Native", "Spanish");
    program.Set(settings);
    fs::path const store = program.home / "config/Quillora" / platform::registry::kStoreFileName;
    std::string const whole = testsupport::ReadFile(store.string());
    size_t const cut = whole.find("\"Opening Screen\"=");
    ASSERT_NE(cut, std::string::npos) << whole;
    ASSERT_NE(whole.find("\"Native\"=\"Spanish\""), std::string::npos) << whole;
    testsupport::WriteFile(store.string(), whole.substr(0, cut + 6));

    ASSERT_TRUE(program.Start(fs::path())) << "no window";
    ASSERT_TRUE(program.WaitForPage("askbox_placeholder", "box"));
    std::string const box = program.page;
    for (std::string const& text :
         {std::string("No se pudo leer un archivo:"), store.string(),
          std::string(
              "El registro de este ordenador se perdió con él: regístrese de nuevo con su dirección de "
              "correo electrónico")})
        EXPECT_NE(box.find(text), std::string::npos) << text << " in:\n" << box;
    program.Mark();
    program.Click("OK");
    EXPECT_TRUE(program.WaitForPage("value=\"Nederlands\"", "language", false))
        << "the first run did not start again: " << windowtest::LastPageShown(program.ShownLog());
    EXPECT_TRUE(fs::exists(store.string() + ".damaged"));
    EXPECT_TRUE(program.Close());
    EXPECT_EQ(program.exitStatus, 0);
}
