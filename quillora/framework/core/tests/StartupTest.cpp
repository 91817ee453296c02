// Start-up: folders, error log, single-instance check, purging, network objects and the
// installation of the web files, on the start-up thread.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "framework/testing/TestApp.h"
#include "platform/files/DurableWrite.h"
#include "platform/registry/Registry.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/ErrorLog.h"
#include "zepxml/SoapQueue.h"

namespace fs = std::filesystem;
using namespace ZEP;
using ZEP::testing::TestApp;

namespace {

// One name for every application of this program: the user data folder and the installation
// folder are fixed by the first use in a process.
char16_t const* const kApp = u"QuilloraStartupTest";

fs::path DataFolder()
{
    char const* data = std::getenv("XDG_DATA_HOME");
    return (data ? fs::path(data) : fs::path(std::getenv("HOME")) / ".local" / "share") /
        "QuilloraStartupTest";
}

// The installed web files: <program folder>/../share/<app>/Local Web.
fs::path InstalledWeb()
{
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "share" / "QuilloraStartupTest" /
        "Local Web";
}

char const kHelpPage[] = "<form action=\"http://faqhandler_placeholder.htm\">\r\n"
                         "<input type=\"hidden\" name=\"src\" value=\"usagefaq.htm\" />\r\n</form>\r\n";

class Installation : public ::testing::Environment {
public:
    void SetUp() override
    {
        fs::remove_all(InstalledWeb().parent_path());
        testsupport::WriteFile(InstalledWeb() / "styles.css", "body { background: hsla(0, 0%, 0%, 1) }");
        testsupport::WriteFile(InstalledWeb() / "home.htm", "<html>home</html>");
        testsupport::WriteFile(InstalledWeb() / "help.htm", kHelpPage);
        testsupport::WriteFile(InstalledWeb() / "notes.txt", kHelpPage);
        testsupport::WriteFile(InstalledWeb() / "Dutch" / "faq1.txt", "Vraag 1");
        for (char const* skipped :
             {"Quillora", "PkgInfo", "Assets.car", "AppIcon.png", "embedded.mobileprovision", "Info.plist"})
            testsupport::WriteFile(InstalledWeb() / skipped, "packaging");
    }
    void TearDown() override { fs::remove_all(InstalledWeb().parent_path()); }
};

::testing::Environment* const installation = ::testing::AddGlobalTestEnvironment(new Installation);

class StartUp : public ::testing::Test {
protected:
    void SetUp() override { fs::remove_all(DataFolder()); }
};

size_t LogEntries()
{
    size_t count = 0;
    std::error_code ec;
    for (auto const& entry : fs::directory_iterator(DataFolder() / "ErrLogs", ec)) {
        std::string text = testsupport::ReadFile(entry.path().string());
        for (char c : text)
            count += c == '\0';
    }
    return count;
}

} // namespace

TEST_F(StartUp, MakesFoldersPointsTheLogAndInstallsTheWebFiles)
{
    testsupport::WriteFile((DataFolder() / "Local Web" / "styles.css").string(), "the user's own copy");
    testsupport::WriteFile((DataFolder() / "Local Web" / "tmp3.htm").string(), "an old page");
    testsupport::WriteFile((DataFolder() / "Local Web" / "fr.txt").string(), "downloaded");
    TestApp app(kApp);
    app.Initialise();
    ASSERT_TRUE(app.WaitForSetUp());

    for (char const* folder : {"ErrLogs", "Snapshots", "Local Web", "Downloads"})
        EXPECT_TRUE(fs::is_directory(DataFolder() / folder)) << folder;
    EXPECT_EQ(ToStdUTF8(app.dataFolder), DataFolder().string());
    EXPECT_EQ(ToStdUTF8(app.snapshotsFolder), (DataFolder() / "Snapshots").string());
    EXPECT_EQ(ToStdUTF8(app.localWebFolder), (DataFolder() / "Local Web").string());
    EXPECT_NE(app.appConfig, nullptr);

    fs::path web = DataFolder() / "Local Web";
    EXPECT_EQ(testsupport::ReadFile((web / "styles.css").string()),
              "body { background: hsla(0, 0%, 0%, 1) }");
    EXPECT_EQ(testsupport::ReadFile((web / "home.htm").string()), "<html>home</html>");
    // An installed page's forms carry the program's secret; other files are copied as they are.
    EXPECT_EQ(testsupport::ReadFile((web / "help.htm").string()),
              "<form action=\"http://faqhandler_placeholder.htm/~" + ToStdUTF8(app.gate.Secret()) +
                  "\">\r\n<input type=\"hidden\" name=\"src\" value=\"usagefaq.htm\" />\r\n</form>\r\n");
    EXPECT_EQ(testsupport::ReadFile((web / "notes.txt").string()), kHelpPage);
    // The language folders come along.
    EXPECT_EQ(testsupport::ReadFile((web / "Dutch" / "faq1.txt").string()), "Vraag 1");
    for (char const* skipped :
         {"Quillora", "PkgInfo", "Assets.car", "AppIcon.png", "embedded.mobileprovision", "Info.plist"})
        EXPECT_FALSE(fs::exists(web / skipped)) << skipped;
    EXPECT_FALSE(fs::exists(web / "tmp3.htm")) << "old temporary pages are purged";
    EXPECT_EQ(testsupport::ReadFile((web / "fr.txt").string()), "downloaded") << "other files stay";

    // The error log now writes into ErrLogs.
    ErrorInfo* error = MakeError(String(u"a logged error"));
    LogAndResetError(error);
    EXPECT_EQ(LogEntries(), 1u);

    // No server host: no network objects were asked for, and shutting them down does nothing.
    EXPECT_EQ(app.httpClientsMade, 0);
    EXPECT_EQ(app.soapQueuesMade, 0);
    EXPECT_EQ(app.httpClient, nullptr);
    EXPECT_EQ(app.soapQueue, nullptr);
    app.ShutDownHttp();
}

TEST_F(StartUp, ASecondInstanceFailsQuietlyAndPurgesNothing)
{
    TestApp first(kApp);
    first.Initialise();
    ASSERT_TRUE(first.WaitForSetUp());
    size_t entries = LogEntries();
    testsupport::WriteFile((DataFolder() / "Local Web" / "tmp1.htm").string(), "the first instance's page");

    TestApp second(kApp);
    second.Ui().SetAlreadyRunning(true);
    second.Initialise();
    EXPECT_FALSE(second.WaitForSetUp());
    EXPECT_EQ(second.purges.load(), 0);
    EXPECT_TRUE(fs::exists(DataFolder() / "Local Web" / "tmp1.htm"));
    EXPECT_EQ(LogEntries(), entries);
    // A failed start-up ends the program.
    EXPECT_TRUE(
        second.Ui().WaitForCalls([](auto const& calls) { return !calls.empty() && calls.back() == "Quit"; }));
}

TEST_F(StartUp, AServerHostStartsTheNetworkObjectsAndShutDownStopsThem)
{
    TestApp app(kApp, u"127.0.0.1:9");
    app.Initialise();
    ASSERT_TRUE(app.WaitForSetUp());
    EXPECT_EQ(app.httpClientsMade, 1);
    EXPECT_EQ(app.soapQueuesMade, 1);
    ASSERT_NE(app.httpClient, nullptr);
    ASSERT_NE(app.soapQueue, nullptr);
    EXPECT_TRUE(app.soapQueue->Running());
    app.ShutDownHttp();
    EXPECT_EQ(app.httpClient, nullptr);
    EXPECT_EQ(app.soapQueue, nullptr);
}

TEST_F(StartUp, AStartUpThreadThatCannotStartIsAFailedSetUp)
{
    // Self-deleting threads cannot start while no reaper is current: here the newer
    // application's reaper was the current one and has gone.
    TestApp app(kApp);
    delete new TestApp(kApp);
    app.Initialise();
    EXPECT_EQ(app.SetUpOutcome(), std::optional<bool>(false)) << "reported before Initialise returns";
    EXPECT_TRUE(
        app.Ui().WaitForCalls([](auto const& calls) { return !calls.empty() && calls.back() == "Quit"; }));
}

std::string LogText()
{
    std::string text;
    std::error_code ec;
    for (auto const& entry : fs::directory_iterator(DataFolder() / "ErrLogs", ec))
        text += testsupport::ReadFile(entry.path().string());
    return text;
}

// Starts app, whose start must fail; what it told on standard error.
std::string FailedStartTells(TestApp& app)
{
    ::testing::internal::CaptureStderr();
    app.Initialise();
    bool const started = app.WaitForSetUp();
    std::string const told = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(started);
    return told;
}

// A folder of the user's outside the program's, with a note in it.
fs::path Outside()
{
    fs::path const outside = DataFolder().string() + " outside";
    if (!fs::exists(outside / "notes.txt"))
        testsupport::WriteFile((outside / "notes.txt").string(), "the user's notes");
    return outside;
}

// Something else where a folder of the program should be is set aside under a name the log
// tells, and the start goes on; a link to a folder outside is set aside too, but the user data
// folder may be a link to a folder elsewhere (another disk), which is used as it is.
TEST_F(StartUp, WhatStandsWhereAFolderShouldBeIsSetAsideAndTheStartGoesOn)
{
    struct Case {
        char const* what;
        fs::path folder;
        std::function<void(fs::path const&)> make;
    } const cases[] = {
        {"a file for the data folder", DataFolder(),
         [](fs::path const& at) { testsupport::WriteFile(at.string(), "in the way"); }},
        {"zeros for the log folder", DataFolder() / "ErrLogs",
         [](fs::path const& at) { testsupport::WriteFile(at.string(), std::string(512, '\0')); }},
        {"a pipe for the snapshots", DataFolder() / "Snapshots",
         [](fs::path const& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a link to nothing for the web pages", DataFolder() / "Local Web",
         [](fs::path const& at) { fs::create_symlink(at.string() + " gone", at); }},
        {"a file for the downloads", DataFolder() / "Downloads",
         [](fs::path const& at) { testsupport::WriteFile(at.string(), "in the way"); }},
        {"a link to a folder outside for the web pages", DataFolder() / "Local Web",
         [](fs::path const& at) { fs::create_directory_symlink(Outside(), at); }},
        {"a link to a folder outside for the log", DataFolder() / "ErrLogs",
         [](fs::path const& at) { fs::create_directory_symlink(Outside(), at); }},
        {"a link to a folder outside for a language's pages", DataFolder() / "Local Web" / "Dutch",
         [](fs::path const& at) { fs::create_directory_symlink(Outside(), at); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(DataFolder());
        fs::create_directories(c.folder.parent_path());
        c.make(c.folder);
        {
            TestApp app(kApp);
            app.Initialise();
            ASSERT_TRUE(app.WaitForSetUp());
        }
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(c.folder)));
        fs::path const kept = c.folder.string() + ".damaged";
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept)));
        EXPECT_NE(LogText().find(kept.string()), std::string::npos) << LogText();
        // Nothing was written where a link leads: the user's notes there are as they were.
        std::vector<std::string> outside;
        for (auto const& entry : fs::directory_iterator(Outside()))
            outside.push_back(entry.path().filename().string());
        EXPECT_EQ(outside, std::vector<std::string>{"notes.txt"});
        EXPECT_EQ(testsupport::ReadFile((Outside() / "notes.txt").string()), "the user's notes");
    }
    fs::remove_all(Outside());
    // A link to a folder is used as it is.
    fs::remove_all(DataFolder());
    fs::create_directories(DataFolder().string() + " elsewhere");
    fs::create_directories(DataFolder().parent_path());
    fs::create_directory_symlink(DataFolder().string() + " elsewhere", DataFolder());
    {
        TestApp app(kApp);
        app.Initialise();
        ASSERT_TRUE(app.WaitForSetUp());
    }
    EXPECT_TRUE(fs::is_symlink(DataFolder()));
    EXPECT_TRUE(fs::is_directory(DataFolder().string() + " elsewhere/ErrLogs"));
    fs::remove(DataFolder());
    fs::remove_all(DataFolder().string() + " elsewhere");
}

TEST_F(StartUp, InstallationProblemsAreLoggedAndTheStartGoesOn)
{
    // A user's file that cannot be replaced (a folder of the same name) is logged (the message
    // part ends in a blank, so two blanks come before the path); the others are still copied.
    fs::create_directories(DataFolder() / "Local Web" / "home.htm");
    {
        TestApp app(kApp);
        app.Initialise();
        ASSERT_TRUE(app.WaitForSetUp());
    }
    EXPECT_NE(LogText().find("Copy failed for  " + (DataFolder() / "Local Web" / "home.htm").string()),
              std::string::npos);
    EXPECT_TRUE(fs::exists(DataFolder() / "Local Web" / "styles.css"));

    // No installed web files at all: logged, and the start still succeeds.
    fs::rename(InstalledWeb(), InstalledWeb().string() + ".away");
    {
        TestApp app(kApp);
        app.Initialise();
        EXPECT_TRUE(app.WaitForSetUp());
    }
    fs::rename(InstalledWeb().string() + ".away", InstalledWeb());
    EXPECT_NE(LogText().find(InstalledWeb().string()), std::string::npos);
}

TEST_F(StartUp, LinksInTheUsersWebFolderAreSetAsideAndWhatTheyLeadToKept)
{
    testsupport::TempFolder outside{"startup-outside"};
    std::string const passwd = outside.Write("passwd copy", "root:x:0:0:root:/root:/bin/bash\n");
    fs::path const web = DataFolder() / "Local Web";
    fs::create_directories(web / "Dutch");
    for (char const* name : {"help.htm", "styles.css", "Dutch/faq1.txt"})
        fs::create_symlink(passwd, web / name);
    {
        TestApp app(kApp);
        app.Initialise();
        ASSERT_TRUE(app.WaitForSetUp());
        EXPECT_EQ(testsupport::ReadFile((web / "help.htm").string()),
                  "<form action=\"http://faqhandler_placeholder.htm/~" + ToStdUTF8(app.gate.Secret()) +
                      "\">\r\n<input type=\"hidden\" name=\"src\" value=\"usagefaq.htm\" />\r\n</form>\r\n");
    }
    EXPECT_EQ(outside.Read("passwd copy"), "root:x:0:0:root:/root:/bin/bash\n");
    EXPECT_EQ(testsupport::ReadFile((web / "styles.css").string()),
              "body { background: hsla(0, 0%, 0%, 1) }");
    EXPECT_EQ(testsupport::ReadFile((web / "Dutch" / "faq1.txt").string()), "Vraag 1");
    for (char const* name : {"help.htm", "styles.css", "Dutch/faq1.txt"}) {
        EXPECT_FALSE(fs::is_symlink(web / name)) << name;
        EXPECT_EQ(fs::read_symlink(web / (std::string(name) + ".damaged")), passwd) << name;
        EXPECT_NE(LogText().find((web / name).string() + " kept as " + (web / name).string() + ".damaged"),
                  std::string::npos)
            << name;
    }
}

TEST_F(StartUp, InstalledFolderThatIsTheUsersOwnCopiesNothing)
{
    struct SameFolder : TestApp {
        SameFolder()
            : TestApp(kApp)
        {
        }
        void BeforeInstallLocalWeb(String) override { localWebFolder = FromStdUTF8(InstalledWeb().string()); }
    } app;
    app.Initialise();
    ASSERT_TRUE(app.WaitForSetUp());
    EXPECT_FALSE(fs::exists(DataFolder() / "Local Web" / "home.htm"));
}

TEST_F(StartUp, PurgeNumberedFilesTakesOnlyNamesNumberedBetweenPrefixAndSuffix)
{
    struct Case {
        char const* name;
        bool purged;
    } cases[] = {
        {"help3.htm", true},     {"help12345.htm", true}, {"helpful.htm", false}, {"help_English.htm", false},
        {"help.htm", false},     {"help3a.htm", false},   {"help-3.htm", false},  {"help3.htm.bak", false},
        {"helpful3.htm", false}, {"apphelp3.htm", false}, {"help 3.htm", false},
    };
    TestApp app(kApp);
    app.localWebFolder = FromStdUTF8((DataFolder() / "Local Web").string());
    fs::path web = DataFolder() / "Local Web";
    for (auto const& c : cases)
        testsupport::WriteFile((web / c.name).string(), "x");

    app.PurgeNumberedFiles(u"help", u".htm", 0);

    for (auto const& c : cases)
        EXPECT_EQ(fs::exists(web / c.name), !c.purged) << c.name;
}

TEST_F(StartUp, PurgeNumberedFilesKeepsTheHighestNumbers)
{
    struct Case {
        int from, to, keep;
        int firstKept; // every number below it is gone, the rest stay
    } cases[] = {
        {1, 89, 30, 60},
        {60, 179, 30, 150},
        {1, 30, 30, 1}, // fewer than keep + 1: nothing goes
        {1, 20, 0, 21}, // keep 0: all go
    };
    TestApp app(kApp);
    app.localWebFolder = FromStdUTF8((DataFolder() / "Local Web").string());
    for (auto const& c : cases) {
        fs::remove_all(DataFolder());
        fs::path web = DataFolder() / "Local Web";
        for (int n = c.from; n <= c.to; ++n)
            testsupport::WriteFile((web / ("tmp" + std::to_string(n) + ".htm")).string(), "x");
        testsupport::WriteFile((web / "tmpl.css").string(), "not numbered, other suffix");
        testsupport::WriteFile((web / "help1.htm").string(), "another prefix");

        app.PurgeNumberedFiles(u"tmp", u".htm", c.keep);

        for (int n = c.from; n <= c.to; ++n)
            EXPECT_EQ(fs::exists(web / ("tmp" + std::to_string(n) + ".htm")), n >= c.firstKept)
                << "tmp" << n << " with " << c.from << ".." << c.to << " keep " << c.keep;
        EXPECT_TRUE(fs::exists(web / "tmpl.css"));
        EXPECT_TRUE(fs::exists(web / "help1.htm"));
    }
}

// A first start whose settings cannot be written, the settings disk full: the start fails, and
// the user is told the true cause on standard error (no page can be shown before the window has
// its first one); the log has it too. Once there is room, the next start goes on.
TEST_F(StartUp, AFullSettingsDiskAtTheFirstStartIsToldWithItsCause)
{
    testsupport::TempFolder settings("startup-settings");
    platform::registry::SetUserRootFolder(settings.Path("Zoë's settings"));
    std::shared_ptr<void> const restore(nullptr, [](void*) {
        platform::files::SetDurableWriteTestHook({});
        platform::registry::SetUserRootFolder(std::string());
    });
    platform::files::SetDurableWriteTestHook({0, 0, 0, ENOSPC});
    {
        TestApp app(kApp);
        std::string const told = FailedStartTells(app);
        std::string const cause = std::strerror(ENOSPC);
        EXPECT_NE(told.find(cause), std::string::npos) << told;
        EXPECT_NE(ToStdUTF8(app.setUpProblem).find(cause), std::string::npos) << ToStdUTF8(app.setUpProblem);
        EXPECT_EQ(told.find(std::strerror(ENOENT)), std::string::npos) << told;
        EXPECT_TRUE(app.Ui().WaitForCalls(
            [](auto const& calls) { return !calls.empty() && calls.back() == "Quit"; }));
    }
    platform::files::SetDurableWriteTestHook({});
    TestApp again(kApp);
    again.Initialise();
    EXPECT_TRUE(again.WaitForSetUp());
    EXPECT_TRUE(again.setUpProblem.IsEmpty());
}

// The data folder a link to a disk that is not mounted: the start ends, telling where the link
// leads, and leaves the link alone; with the disk back, the next start uses the user's folder.
TEST_F(StartUp, ADataFolderLinkedToAMissingDiskEndsTheStartAndIsKept)
{
    fs::path const disk = DataFolder().string() + " disk";
    fs::remove_all(disk);
    fs::remove_all(DataFolder().string() + ".damaged");
    fs::create_directories(DataFolder().parent_path());
    fs::create_directory_symlink(disk / "Quillora Zoë", DataFolder());
    std::shared_ptr<void> const tidy(nullptr, [&](void*) {
        fs::remove(DataFolder());
        fs::remove_all(disk);
    });
    {
        TestApp app(kApp);
        std::string const told = FailedStartTells(app);
        std::string const problem = ToStdUTF8(app.setUpProblem);
        EXPECT_NE(problem.find(DataFolder().string() + " -> " + (disk / "Quillora Zoë").string()),
                  std::string::npos)
            << problem;
        EXPECT_NE(problem.find("is its disk connected?"), std::string::npos) << problem;
        EXPECT_NE(told.find(problem), std::string::npos) << told;
    }
    EXPECT_EQ(fs::read_symlink(DataFolder()), disk / "Quillora Zoë");
    EXPECT_FALSE(fs::exists(fs::symlink_status(DataFolder().string() + ".damaged")));
    EXPECT_FALSE(fs::exists(disk));

    // The disk mounted again with the user's data on it.
    testsupport::WriteFile((disk / "Quillora Zoë" / "ProductionNames.cfg").string(), "Hamlet\n");
    {
        TestApp app(kApp);
        app.Initialise();
        ASSERT_TRUE(app.WaitForSetUp());
        EXPECT_TRUE(app.setUpProblem.IsEmpty());
    }
    EXPECT_TRUE(fs::is_symlink(DataFolder()));
    EXPECT_TRUE(fs::is_directory(disk / "Quillora Zoë" / "Local Web"));
    EXPECT_EQ(testsupport::ReadFile((disk / "Quillora Zoë" / "ProductionNames.cfg").string()), "Hamlet\n");
}

// The data disk refusing the program's pages at a first start (full, read-only, not allowed):
// the start ends, told by the cause, rather than going on to pages that are not there; once
// the disk takes them again, the next start goes on.
TEST_F(StartUp, ADataDiskThatRefusesThePagesEndsTheStartWithTheCause)
{
    {
        TestApp app(kApp); // the settings made, as a first start makes them
        app.Initialise();
        ASSERT_TRUE(app.WaitForSetUp());
    }
    std::shared_ptr<void> const restore(nullptr, [](void*) { platform::files::SetDurableWriteTestHook({}); });
    for (int cause : {ENOSPC, EROFS, EACCES}) {
        SCOPED_TRACE(std::strerror(cause));
        fs::remove_all(DataFolder() / "Local Web");
        platform::files::SetDurableWriteTestHook({0, 0, 0, cause});
        {
            TestApp app(kApp);
            app.Initialise();
            EXPECT_FALSE(app.WaitForSetUp());
            std::string const problem = ToStdUTF8(app.setUpProblem);
            EXPECT_NE(problem.find(std::strerror(cause)), std::string::npos) << problem;
            EXPECT_NE(problem.find((DataFolder() / "Local Web").string()), std::string::npos) << problem;
        }
        platform::files::SetDurableWriteTestHook({});
        TestApp again(kApp);
        again.Initialise();
        EXPECT_TRUE(again.WaitForSetUp());
        EXPECT_TRUE(fs::exists(DataFolder() / "Local Web" / "home.htm"));
    }
}
