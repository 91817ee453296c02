// Jobs: an invitation accepted from the local service, a job opened and updated, job list
// entries matched exactly, and job files that never share a name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>

#include "platform/files/DurableWrite.h"
#include "support/ShownScreens.h"
#include "support/StoreServiceFixture.h"
#include "testsupport/FilesRead.h"
#include "zepgen/ReplaceFile.h"

using namespace storetest;
using testsupport::FilesRead;
using ZEP::String;

namespace {

// Fixture for the job tests. Each test builds a production through Commit on the service, then
// drives the store's accept, open, update and load calls and checks the in-memory list, the files
// under the data folder and the profile.
class JobsTest : public StoreServiceFixture {
protected:
    // Commits the company's production and gives Ann's and Bob's crew codes.
    std::map<std::string, std::string> Hamlet() { return Commit("Hamlet", Company()); }

    // Switches to the actor's identity before accepting, because the invitation is accepted as the
    // invited person. ErrorText turns the result into text, so "" means success and every caller
    // compares with "". AcceptInvitation fills script: the tests expect true after Ann accepts and
    // false after Bob does.
    std::string Accept(std::string const& productionCode, std::string const& crewCode, bool& script)
    {
        As(kActor, kActorCode);
        return testsupport::ErrorText(store.AcceptInvitation(Z(productionCode), Z(crewCode), script));
    }
    // For tests that do not look at script; it starts false.
    std::string Accept(std::string const& productionCode, std::string const& crewCode)
    {
        bool script = false;
        return Accept(productionCode, crewCode, script);
    }

    // Formats each entry with FormatJobEntry in list order, so whole lists and their order compare
    // as plain strings such as "Hamlet PC: <code> <crew>".
    std::vector<std::string> Jobs() const
    {
        std::vector<std::string> jobs;
        for (size_t i = 0; i < store.jobs.entries.Size(); ++i)
            jobs.push_back(U8(FormatJobEntry(store.jobs.entries[i])));
        return jobs;
    }

    // Path relative to the data folder, e.g. code X and file "Hamlet.xml" give
    // "Recordings/X/X_Hamlet.xml".
    std::string Recordings(std::string const& code, std::string const& file) const
    {
        return "Recordings/" + code + "/" + code + "_" + file;
    }
};

// Ann's acceptance must store the entry, write the job file, open the job and prepare her
// recordings.
TEST_F(JobsTest, AcceptingAnInvitationStoresOpensAndPreparesTheRoleRecordings)
{
    auto crew = Hamlet();
    std::string const code = CodeOf("Hamlet");
    // A production is open beforehand, so the later check shows that accepting closes it.
    store.currentProduction = std::make_unique<ProductionRecord>(u"Open", u"Open", u"W", u"B");
    bool script = false;
    ASSERT_EQ(Accept(code, crew["Ann"], script), "");

    EXPECT_EQ(Jobs(), std::vector<std::string>{"Hamlet PC: " + code + " " + crew["Ann"]});
    ZEP::VArray<String> listed;
    // The stored JobNames list must hold exactly the formatted entry kept in memory.
    app.ReadStringList(u"JobNames", listed);
    ASSERT_EQ(listed.Size(), 1u);
    EXPECT_EQ(listed[0], FormatJobEntry(store.jobs.entries[0]));
    EXPECT_EQ(U8(store.jobXmlPath), InData("Hamlet_Job.xml"));
    EXPECT_NE(testsupport::ReadFile(InData("Hamlet_Job.xml")).find("<CastOrCrewJob>"), std::string::npos);
    ASSERT_TRUE(store.currentJob);
    EXPECT_FALSE(store.currentProduction);
    EXPECT_EQ(U8(store.currentJob->ProductionCode), code);
    ASSERT_EQ(store.currentJob->Personnel.Size(), 1u);
    EXPECT_EQ(U8(store.currentJob->Personnel.ValueAt(0).Name), "Ann");

    // Recording files are expected for these three roles and not for Horatio.
    for (char const* file : {"Hamlet.xml", "Ophelia.xml", "StageManager.xml"})
        EXPECT_TRUE(dir.Exists(Recordings(code, file))) << file;
    EXPECT_FALSE(dir.Exists(Recordings(code, "Horatio.xml")));
    EXPECT_TRUE(script);
    // Profile keys after acceptance: both production keys cleared, LastViewed set to Job and the
    // audio keys set to a scene and a character.
    struct Entry {
        char16_t const* name;
        char const* value;
    } const entries[] = {{u"Production", ""},
                         {u"OriginalProduction", ""},
                         {u"LastViewed", "Job"},
                         {u"AudioScene", "Act 1"},
                         {u"AudioCharacter", "Hamlet"}};
    for (auto const& e : entries)
        EXPECT_EQ(U8(Profile(e.name)), e.value) << U8(e.name);
    // The job's list entry: the next start opens this job even beside another of the same name.
    EXPECT_EQ(U8(Profile(u"Job")), "Hamlet PC: " + code + " " + crew["Ann"]);
}

// A second acceptance with the same codes must find its entry by codes, not by position.
TEST_F(JobsTest, AcceptingTheSameCodesAgainAddsNoEntryWhereverItStands)
{
    auto crew = Hamlet();
    std::string const code = CodeOf("Hamlet");
    ASSERT_EQ(Accept(code, crew["Ann"]), "");
    // Zulu is appended and Alpha inserted at index 0, so Hamlet's entry now stands at index 1
    // between them. The second acceptance must leave the three in place.
    store.jobs.entries.Add({u"Zulu", u"P000000009", u"C000000009"});
    store.jobs.entries.Insert({u"Alpha", u"P000000008", u"C000000008"}, 0);
    ASSERT_EQ(Accept(code, crew["Ann"]), "");
    EXPECT_EQ(
        Jobs(),
        (std::vector<std::string>{"Alpha PC: P000000008 C000000008", "Hamlet PC: " + code + " " + crew["Ann"],
                                  "Zulu PC: P000000009 C000000009"}));
}

// Removing Ann and adding her again gives her a new crew code. Accepting with it must replace the
// old Hamlet entry, not add a second one.
TEST_F(JobsTest, APersonRemovedAndAddedAgainKeepsOneJobOfTheProduction)
{
    auto crew = Hamlet();
    std::string const code = CodeOf("Hamlet");
    // Zulu is listed before the acceptance. The expected list still puts Hamlet's entry first,
    // ahead of Zulu.
    store.jobs.entries.Add({u"Zulu", u"P000000009", u"C000000009"});
    ASSERT_EQ(Accept(code, crew["Ann"]), "");
    Commit("Hamlet", {{"RemovedPersonnel", "Ann"}});
    auto again = Commit(
        "Hamlet", {{"UpdatedPersonnel", "Ann,ann@example.com"}, {"UpdatedActingRoles", "Ann,Hamlet,p"}});
    // The new code must exist and differ from the first; otherwise the test could pass by matching
    // the old entry.
    ASSERT_NE(again["Ann"], "");
    ASSERT_NE(again["Ann"], crew["Ann"]);
    ASSERT_EQ(Accept(code, again["Ann"]), "");
    std::string const entry = "Hamlet PC: " + code + " " + again["Ann"];
    EXPECT_EQ(Jobs(), (std::vector<std::string>{entry, "Zulu PC: P000000009 C000000009"}));
    EXPECT_EQ(U8(Profile(u"Job")), entry);
}

// A rejected crew code must leave everything as it was.
TEST_F(JobsTest, AWrongCrewCodeChangesNothing)
{
    auto crew = Hamlet();
    std::string const code = CodeOf("Hamlet");
    // The profile entry and the open job are set beforehand, so their values afterwards show that
    // the failed call touched neither.
    SetProfile(u"Job", u"Before");
    store.currentJob = std::make_unique<ProductionRecord>(u"Before", u"Before", u"W", u"B");
    EXPECT_NE(Accept(code, "C999999999"), "");
    EXPECT_TRUE(Jobs().empty());
    // No job file and no JobNames.cfg are written on failure.
    EXPECT_FALSE(dir.Exists("Hamlet_Job.xml"));
    EXPECT_FALSE(dir.Exists("JobNames.cfg"));
    EXPECT_EQ(U8(store.currentJob->Name), "Before");
    EXPECT_EQ(U8(Profile(u"Job")), "Before");
}

// Bob's acceptance gives no recordings document and leaves the audio keys alone. His recordings
// folder is still made.
TEST_F(JobsTest, AnUnderstudyOpensNoRoleRecordingAndLeavesTheAudioEntries)
{
    auto crew = Hamlet();
    std::string const code = CodeOf("Hamlet");
    SetProfile(u"AudioScene", u"Kept scene");
    SetProfile(u"AudioCharacter", u"Kept character");
    // script starts true, so coming back false shows AcceptInvitation cleared it.
    bool script = true;
    ASSERT_EQ(Accept(code, crew["Bob"], script), "");
    EXPECT_FALSE(script);
    EXPECT_FALSE(store.recordings.document);
    EXPECT_EQ(U8(Profile(u"AudioScene")), "Kept scene");
    EXPECT_EQ(U8(Profile(u"AudioCharacter")), "Kept character");
    EXPECT_TRUE(dir.Exists("Recordings/" + code));
}

// "Romeo & Juliet" and "Romeo Juliet" both reduce to the file name RomeoJuliet. The later job gets
// its code added to the file name, and the first keeps the plain name.
TEST_F(JobsTest, JobsWhoseNamesReduceToTheSameSafeNameKeepFilesOfTheirOwn)
{
    auto first = Commit("Romeo & Juliet", Company());
    auto second = Commit("Romeo Juliet", Company());
    std::string const firstCode = CodeOf("Romeo & Juliet"), secondCode = CodeOf("Romeo Juliet");
    ASSERT_EQ(Accept(firstCode, first["Ann"]), "");
    ASSERT_EQ(Accept(secondCode, second["Ann"]), "");
    EXPECT_EQ(U8(store.jobXmlPath), InData("RomeoJuliet_" + secondCode + "_Job.xml"));
    // Accepting the first again keeps to its own file.
    ASSERT_EQ(Accept(firstCode, first["Ann"]), "");
    EXPECT_EQ(U8(store.jobXmlPath), InData("RomeoJuliet_Job.xml"));

    struct Case {
        char16_t const* job;
        std::string code;
        std::string file;
        std::string crew;
    } const cases[] = {{u"Romeo Juliet", secondCode, "RomeoJuliet_" + secondCode + "_Job.xml", second["Ann"]},
                       {u"Romeo & Juliet", firstCode, "RomeoJuliet_Job.xml", first["Ann"]}};
    // Opening by each name must load the matching code and file and store the matching entry in
    // the profile.
    for (auto const& c : cases) {
        ASSERT_EQ(testsupport::ErrorText(store.OpenJob(c.job)), "") << U8(c.job);
        EXPECT_EQ(U8(store.currentJob->ProductionCode), c.code) << U8(c.job);
        EXPECT_EQ(U8(store.jobXmlPath), InData(c.file));
        EXPECT_EQ(U8(Profile(u"Job")), U8(c.job) + " PC: " + c.code + " " + c.crew);
    }
}

// Two productions called Hamlet: the jobs page tells them apart by their codes, each opens its
// own job, and the entry kept in the profile opens the same job at the next start.
TEST_F(JobsTest, TwoJobsOfTheSameNameEachOpen)
{
    auto first = Hamlet();
    std::string const firstCode = CodeOf("Hamlet");
    // The third argument gives this second production the name Hamlet, so both entries share a
    // name and only their codes differ.
    auto second = Commit("Hamlet at the Globe", Company(), "Hamlet");
    std::string const secondCode = CodeOf("Hamlet at the Globe");
    ASSERT_NE(firstCode, secondCode);
    ASSERT_EQ(Accept(firstCode, first["Ann"]), "");
    ASSERT_EQ(Accept(secondCode, second["Ann"]), "");
    ASSERT_EQ(store.jobs.entries.Size(), 2u);
    // Index 0 holds the later acceptance, so its code is secondCode. NameShown adds the code in
    // parentheses because the names clash.
    for (size_t i = 0; i < 2; ++i) {
        std::string const code = i == 0 ? secondCode : firstCode;
        String const shown = NameShown(store.jobs.entries, i);
        EXPECT_EQ(U8(shown), "Hamlet (" + code + ")");
        // The open job is reset before each OpenJob, so the code checked afterwards can only come
        // from that call.
        store.currentJob.reset();
        ASSERT_EQ(testsupport::ErrorText(store.OpenJob(shown)), "");
        EXPECT_EQ(U8(store.currentJob->ProductionCode), code);
        // The profile entry written by that open must reopen the same job on its own, as it does
        // at the next start.
        String const kept = Profile(u"Job");
        store.currentJob.reset();
        ASSERT_EQ(testsupport::ErrorText(store.OpenJob(kept)), "");
        EXPECT_EQ(U8(store.currentJob->ProductionCode), code);
    }
    // With one entry left its name no longer clashes and is shown without a code.
    store.jobs.entries.Remove(0);
    EXPECT_EQ(U8(NameShown(store.jobs.entries, 0)), "Hamlet");
}

// A job list that a kill or an older program left cut short, emptied or gone is made again from
// the job files at the next start: the user is told once, the damaged list is kept aside, the
// crew codes come back and every job opens, also two of the same name.
TEST_F(JobsTest, ADamagedJobListIsMadeAgainFromTheJobFiles)
{
    auto first = Hamlet();
    auto second = Commit("Hamlet at the Globe", Company(), "Hamlet");
    auto third = Commit("Zoë's Tale", Company(), "Zoë's Tale of O'Brien");
    // The codes are ordered as the list stands, the last acceptance first, so codes[i] is expected
    // at index i.
    std::string const codes[] = {CodeOf("Zoë's Tale"), CodeOf("Hamlet at the Globe"), CodeOf("Hamlet")};
    ASSERT_EQ(Accept(codes[2], first["Ann"]), "");
    ASSERT_EQ(Accept(codes[1], second["Ann"]), "");
    ASSERT_EQ(Accept(codes[0], third["Bob"]), "");
    std::vector<std::string> const accepted = Jobs();
    ASSERT_EQ(accepted.size(), 3u);
    std::string const list = InData("JobNames.cfg");
    // The list as the acceptances wrote it; each rebuild must reproduce these bytes.
    std::string const whole = testsupport::ReadFile(list);
    ShownScreens screens;
    // Messages to the user go to ShownScreens, so the test can count and read them.
    store.screens = &screens;

    struct Case {
        char const* damage;
        std::string bytes; // what the list holds; none for a missing list
        bool kept;
    } const cases[] = {
        {"emptied", "", true},
        {"cut short", whole.substr(0, whole.size() - 20), true},
        {"cut in its first entry", whole.substr(0, 9), true},
        {"missing", "", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.damage);
        // Leftovers from the previous case are removed so each case starts from its own damage
        // alone.
        std::filesystem::remove(list + ".damaged");
        std::filesystem::remove(list);
        // The missing case writes nothing, and no set-aside copy is checked for it.
        if (c.kept)
            testsupport::WriteFile(list, c.bytes);
        // The last job opened is in the profile; its crew code is not needed from there.
        SetProfile(u"Job", String());
        screens.calls.clear();
        // Clearing the entries and loading again stands in for a fresh start.
        store.jobs.entries.DestroyAll();
        store.jobs.Load();
        EXPECT_EQ(Jobs(), accepted);
        // Every case, the missing list included, gives exactly one message, and it names the list
        // file.
        ASSERT_EQ(screens.Asked().size(), 1u);
        EXPECT_NE(screens.Asked()[0].find("JobNames.cfg"), std::string::npos) << screens.Asked()[0];
        EXPECT_NE(screens.Asked()[0].find("made again from the job files"), std::string::npos);
        if (c.kept) {
            EXPECT_EQ(testsupport::ReadFile(list + ".damaged"), c.bytes);
        }
        // Each rebuilt entry must open, including the two named Hamlet, and must give the code at
        // the same index.
        for (size_t i = 0; i < 3; ++i) {
            store.currentJob.reset();
            ASSERT_EQ(testsupport::ErrorText(store.OpenJob(NameShown(store.jobs.entries, i))), "");
            EXPECT_EQ(U8(store.currentJob->ProductionCode), codes[i]);
        }
        // The next start finds the list whole.
        screens.calls.clear();
        // A second load must find the rebuilt list whole: no message, and the same bytes as before
        // the damage.
        store.jobs.Load();
        EXPECT_EQ(Jobs(), accepted);
        EXPECT_EQ(testsupport::ReadFile(list), whole);
        EXPECT_TRUE(screens.Asked().empty());
    }
}

// A full disk keeps the list and the files as they were and says so; once there is room the same
// acceptance lists the job, and a later start finds it listed and opens it.
TEST_F(JobsTest, AcceptingOnAFullDiskIsToldAndTheNextAcceptanceIsKept)
{
    auto first = Hamlet();
    auto second = Commit("Zoë's Tale", Company(), "Zoë's Tale of O'Brien");
    ASSERT_EQ(Accept(CodeOf("Hamlet"), first["Ann"]), "");
    std::string const list = InData("JobNames.cfg");
    std::string const before = testsupport::ReadFile(list);
    // While this hook is set, durable writes fail with ENOSPC. It is cleared right after the call,
    // so the later acceptance writes normally.
    platform::files::SetDurableWriteTestHook({0, 0, 64, ENOSPC});
    bool script = false, unsaved = false;
    std::string const code = CodeOf("Zoë's Tale");
    As(kActor, kActorCode);
    std::string const full =
        testsupport::ErrorText(store.AcceptInvitation(Z(code), Z(second["Bob"]), script, &unsaved));
    platform::files::SetDurableWriteTestHook({});
    // unsaved reports that the acceptance was not kept on disk.
    EXPECT_TRUE(unsaved);
    // The error is rebuilt from its text so DamagedFiles can classify it as a full disk.
    std::unique_ptr<ZEP::ErrorInfo> const error(ZEP::MakeError(Z(full)));
    EXPECT_TRUE(DamagedFiles::IsDiskFull(*error)) << full;
    // The message must contain the data folder path, so the user knows where space is needed.
    EXPECT_NE(full.find(InData("")), std::string::npos) << "names the file: " << full;
    // The list file keeps its bytes and the in-memory list keeps its single job.
    EXPECT_EQ(testsupport::ReadFile(list), before);
    EXPECT_EQ(Jobs().size(), 1u);

    ASSERT_EQ(Accept(code, second["Bob"]), "");
    std::vector<std::string> const accepted = Jobs();
    ASSERT_EQ(accepted.size(), 2u);
    // The next start.
    ShownScreens screens;
    store.screens = &screens;
    // A fresh load with no message shows that the retried acceptance reached the list file.
    store.jobs.entries.DestroyAll();
    store.jobs.Load();
    EXPECT_EQ(Jobs(), accepted);
    EXPECT_TRUE(screens.Asked().empty());
    store.currentJob.reset();
    // Index 0 is the latest acceptance, so it must open Zoë's Tale.
    ASSERT_EQ(testsupport::ErrorText(store.OpenJob(NameShown(store.jobs.entries, 0))), "");
    EXPECT_EQ(U8(store.currentJob->ProductionCode), code);
}

// Whatever stands where the list should be, the start goes on: a folder, a pipe, a link or zeros
// are set aside under a name the user is told, and the list is made again from the job files.
TEST_F(JobsTest, AJobListThatIsNoListIsSetAsideAndMadeAgain)
{
    auto first = Hamlet();
    ASSERT_EQ(Accept(CodeOf("Hamlet"), first["Ann"]), "");
    std::vector<std::string> const accepted = Jobs();
    std::string const list = InData("JobNames.cfg");
    std::string const whole = testsupport::ReadFile(list);
    std::string const outside = state.Path("Zoë's notes.txt");
    testsupport::WriteFile(outside, "precious");
    ShownScreens screens;
    store.screens = &screens;
    // Each case puts something other than a plain list file where the list should be.
    struct Case {
        char const* what;
        std::function<void()> make;
    } const cases[] = {
        {"a folder", [&] { testsupport::WriteFile(list + "/inside.txt", "x"); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); }},
        {"a link to a file outside", [&] { std::filesystem::create_symlink(outside, list); }},
        {"a link to nothing", [&] { std::filesystem::create_symlink(state.Path("none"), list); }},
        {"zeros", [&] { testsupport::WriteFile(list, std::string(4096, '\0')); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // RemoveTree is used because an earlier case may have left a folder at either path.
        testsupport::RemoveTree(list);
        testsupport::RemoveTree(list + ".damaged");
        c.make();
        screens.calls.clear();
        store.jobs.entries.DestroyAll();
        // Bounded: a list that is never read to its end must not hold up the start.
        auto loaded = std::async(std::launch::async, [&] {
            try {
                store.jobs.Load();
                return std::string();
            } catch (std::exception const& e) {
                // An exception becomes text, so a throw fails the check below instead of escaping
                // the thread.
                return std::string("thrown: ") + e.what();
            }
        });
        if (loaded.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the list is still being read";
            // The future from std::async blocks in its destructor until the thread ends, so the
            // test cannot go on while Load still hangs. _Exit ends the process instead.
            std::_Exit(1);
        }
        EXPECT_EQ(loaded.get(), "");
        EXPECT_EQ(Jobs(), accepted);
        ASSERT_EQ(screens.Asked().size(), 1u);
        // The message names the set-aside path.
        EXPECT_NE(screens.Asked()[0].find(list + ".damaged"), std::string::npos) << screens.Asked()[0];
        // symlink_status is used so a set-aside link counts even when it points at nothing.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(list + ".damaged")));
        // The rebuilt list is written as a plain file with the accepted bytes, while the file a
        // link pointed at keeps its contents.
        EXPECT_EQ(testsupport::ReadFile(list), whole);
        EXPECT_EQ(testsupport::ReadFile(outside), "precious");
        store.currentJob.reset();
        ASSERT_EQ(testsupport::ErrorText(store.OpenJob(NameShown(store.jobs.entries, 0))), "");
    }
}

// A job list and a job file damaged together: the job whose entry was lost too is told and its
// file kept aside, never dropped in silence; a job still listed keeps its entry, to be told when
// it is opened.
TEST_F(JobsTest, AJobFileDamagedWithTheListIsToldWhenItsEntryIsLost)
{
    auto hamlet = Hamlet();
    auto macbeth = Commit("Zoë's Macbeth", Company());
    ASSERT_EQ(Accept(CodeOf("Hamlet"), hamlet["Ann"]), "");
    ASSERT_EQ(Accept(CodeOf("Zoë's Macbeth"), macbeth["Bob"]), "");
    std::vector<std::string> const accepted = Jobs(); // Macbeth first, Hamlet last
    ASSERT_EQ(accepted.size(), 2u);
    std::string const list = InData("JobNames.cfg");
    // Indexes match the list order: 0 is Macbeth's file, 1 is Hamlet's.
    std::string const files[] = {InData(U8(MakeFileSafeName(u"Zoë's Macbeth")) + "_Job.xml"),
                                 InData("Hamlet_Job.xml")};
    // kept[1] holds the list bytes and kept[2] and kept[3] the two job files. Each case restores
    // the files from these.
    std::string const kept[] = {list, testsupport::ReadFile(list), testsupport::ReadFile(files[0]),
                                testsupport::ReadFile(files[1])};
    ShownScreens screens;
    store.screens = &screens;
    struct Case {
        char const* damage;
        std::string listBytes;
        // Index into files of the job whose file is cut in this case.
        size_t damagedJob; // of files
        std::vector<std::string> listed;
        bool told;
    } const cases[] = {
        {"list cut in Hamlet's entry, Hamlet's file cut",
         kept[1].substr(0, kept[1].size() - 20),
         1,
         {accepted[0]},
         true},
        {"list zero-filled, Macbeth's file cut", std::string(kept[1].size(), '\0'), 0, {accepted[1]}, true},
        {"list cut in Hamlet's entry, Macbeth's file cut",
         kept[1].substr(0, kept[1].size() - 20),
         0,
         {accepted[1], accepted[0]},
         false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.damage);
        // Both job files are restored and their set-aside copies removed, so only this case's
        // damage applies.
        for (size_t i = 0; i < 2; ++i) {
            testsupport::RemoveTree(files[i] + ".damaged");
            testsupport::WriteFile(files[i], kept[2 + i]);
        }
        testsupport::RemoveTree(list + ".damaged");
        // The damaged job file keeps its first 50 bytes.
        std::string const cut = kept[2 + c.damagedJob].substr(0, 50);
        testsupport::WriteFile(files[c.damagedJob], cut);
        testsupport::WriteFile(list, c.listBytes);
        SetProfile(u"Job", String());
        screens.calls.clear();
        store.jobs.entries.DestroyAll();
        store.jobs.Load();
        EXPECT_EQ(Jobs(), c.listed);
        std::vector<std::string> const asked = screens.Asked();
        // The list message comes first. When a job was dropped, a second message follows for its
        // file.
        ASSERT_EQ(asked.size(), c.told ? 2u : 1u);
        EXPECT_NE(asked[0].find(list), std::string::npos) << asked[0];
        if (c.told) {
            // The second message names the set-aside file and mentions Register For Job. The
            // set-aside copy holds the cut bytes.
            EXPECT_NE(asked[1].find(files[c.damagedJob] + ".damaged"), std::string::npos) << asked[1];
            EXPECT_NE(asked[1].find("Register For Job"), std::string::npos) << asked[1];
            EXPECT_EQ(testsupport::ReadFile(files[c.damagedJob] + ".damaged"), cut);
        } else {
            // Macbeth is still listed here, so its cut file stays under its usual name, to be told
            // when it is opened.
            EXPECT_EQ(testsupport::ReadFile(files[c.damagedJob]), cut);
        }
    }
}

// Job files of an older service hold no crew code: it comes from the entry kept in the profile,
// else it stays unknown until the invitation is accepted again.
TEST_F(JobsTest, AJobListMadeAgainTakesCrewCodesFromTheProfileOrTheNextAcceptance)
{
    auto first = Hamlet();
    auto second = Commit("Othello", Company());
    std::string const hamlet = CodeOf("Hamlet"), othello = CodeOf("Othello");
    ASSERT_EQ(Accept(othello, second["Ann"]), "");
    ASSERT_EQ(Accept(hamlet, first["Bob"]), "");
    std::vector<std::string> const accepted = Jobs();
    // Each file's CrewCode line is erased, from its tab through its newline, so the files look
    // like an older service's.
    for (char const* file : {"Hamlet_Job.xml", "Othello_Job.xml"}) {
        std::string text = testsupport::ReadFile(InData(file));
        size_t const at = text.find("\t<CrewCode>");
        ASSERT_NE(at, std::string::npos);
        text.erase(at, text.find('\n', at) + 1 - at);
        testsupport::WriteFile(InData(file), text);
    }
    // Othello was accepted first; its file is made an hour older to keep that order. The
    // expectation after the rebuild puts it after Hamlet, as in the accepted list.
    std::filesystem::last_write_time(InData("Othello_Job.xml"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    testsupport::WriteFile(InData("JobNames.cfg"), "");
    store.jobs.entries.DestroyAll();
    store.jobs.Load();
    // Hamlet, the last job accepted, is in the profile, so its crew code comes back. Othello's is
    // shown as "?".
    EXPECT_EQ(Jobs(), (std::vector<std::string>{accepted[0], "Othello PC: " + othello + " ?"}));

    // Accepting Othello again fills in its crew code in place.
    ASSERT_EQ(Accept(othello, second["Ann"]), "");
    EXPECT_EQ(Jobs(), (std::vector<std::string>{accepted[0], accepted[1]}));
    // The stored list must be rewritten to match the in-memory list line for line.
    ZEP::VArray<String> listed;
    app.ReadStringList(u"JobNames", listed);
    std::vector<std::string> lines;
    for (size_t i = 0; i < listed.Size(); ++i)
        lines.push_back(U8(listed[i]));
    EXPECT_EQ(lines, Jobs());
}

TEST_F(JobsTest, OpeningAJobClosesTheProductionAndMakesItsRecordingsFolder)
{
    auto crew = Hamlet();
    std::string const code = CodeOf("Hamlet");
    ASSERT_EQ(Accept(code, crew["Bob"]), "");
    // The Recordings folder is removed, so OpenJob itself must make the job's folder.
    std::filesystem::remove_all(dir.Dir() / "Recordings");
    store.currentJob.reset();
    // An open production and its profile keys are set, so the test can check that opening a job
    // closes it and clears them.
    store.currentProduction = std::make_unique<ProductionRecord>(u"Open", u"Open", u"W", u"B");
    SetProfile(u"Production", u"Open");
    SetProfile(u"LastViewed", u"Production");

    // Opening works by the plain job name as well as by a full entry.
    ASSERT_EQ(testsupport::ErrorText(store.OpenJob(u"Hamlet")), "");
    EXPECT_FALSE(store.currentProduction);
    ASSERT_TRUE(store.currentJob);
    EXPECT_EQ(U8(store.currentJob->Name), "Hamlet");
    EXPECT_EQ(U8(Profile(u"LastViewed")), "Job");
    EXPECT_EQ(U8(Profile(u"Production")), "");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Dir() / "Recordings" / code));
}

TEST_F(JobsTest, AJobWithoutItsFileGivesAnErrorAndChangesNothing)
{
    store.currentProduction = std::make_unique<ProductionRecord>(u"Open", u"Open", u"W", u"B");
    SetProfile(u"LastViewed", u"Production");
    // A known jobXmlPath shows that the failed open does not overwrite it.
    store.jobXmlPath = u"kept";
    EXPECT_NE(testsupport::ErrorText(store.OpenJob(u"Nothing Here")), "");
    EXPECT_TRUE(store.currentProduction);
    EXPECT_EQ(U8(store.jobXmlPath), "kept");
    EXPECT_EQ(U8(Profile(u"LastViewed")), "Production");
}

TEST_F(JobsTest, UpdateJobFetchesTheChosenEntryAgainAndReopensTheOpenJob)
{
    auto crew = Hamlet();
    std::string const code = CodeOf("Hamlet");
    ASSERT_EQ(Accept(code, crew["Ann"]), "");
    Params changed = Company();
    // The last of Company()'s parameter pairs is replaced with three scenes. The open job holds
    // two until it is updated.
    changed.back() = {"UpdatedScenes", "Act 1,Act 2,Act 3"};
    Commit("Hamlet", changed);
    As(kActor, kActorCode);
    std::string const entry = U8(FormatJobEntry(store.jobs.entries[0]));

    // Only an exact entry or name is chosen: a part of one is not.
    for (char16_t const* part : {u"Ham", u"Hamlet PC: ", u"amlet"}) {
        // Each partial string must be refused and must leave the open job with its two scenes.
        EXPECT_NE(testsupport::ErrorText(store.UpdateJob(part)), "") << U8(part);
        EXPECT_EQ(store.currentJob->Scenes.Size(), 2u);
    }
    // The exact formatted entry updates both the open job and its file, with no new list entry.
    ASSERT_EQ(testsupport::ErrorText(store.UpdateJob(Z(entry))), "");
    EXPECT_EQ(store.currentJob->Scenes.Size(), 3u);
    EXPECT_NE(testsupport::ReadFile(InData("Hamlet_Job.xml")).find("Act 3"), std::string::npos);
    EXPECT_EQ(Jobs().size(), 1u);
}

// With no job open, UpdateJob by name only rewrites the file and opens nothing.
TEST_F(JobsTest, UpdateJobOfAJobThatIsNotOpenOnlyRewritesItsFile)
{
    auto crew = Hamlet();
    std::string const code = CodeOf("Hamlet");
    ASSERT_EQ(Accept(code, crew["Ann"]), "");
    store.currentJob.reset();
    Params changed = Company();
    changed.back() = {"UpdatedScenes", "Prologue"};
    Commit("Hamlet", changed);
    As(kActor, kActorCode);
    ASSERT_EQ(testsupport::ErrorText(store.UpdateJob(u"Hamlet")), "");
    EXPECT_FALSE(store.currentJob);
    EXPECT_NE(testsupport::ReadFile(InData("Hamlet_Job.xml")).find("Prologue"), std::string::npos);
}

// The director renames the production: "Update Job" gives the job its new name in the list, in
// its file and in the profile, so that the next start opens the updated job.
TEST_F(JobsTest, AJobFollowsItsProductionsCodeThroughARename)
{
    auto crew = Hamlet();
    std::string const code = CodeOf("Hamlet");
    ASSERT_EQ(Accept(code, crew["Ann"]), "");
    std::string const before = U8(FormatJobEntry(store.jobs.entries[0]));
    Params changed = Company();
    changed.back() = {"UpdatedScenes", "Act 1,Act 2,Act 3"};
    // The third argument renames the production. Its code stays the same, which is how the old
    // entry finds it.
    Commit("Hamlet", changed, "Hamlet at the Globe");
    As(kActor, kActorCode);
    ASSERT_EQ(testsupport::ErrorText(store.UpdateJob(Z(before))), "");
    std::string const entry = "Hamlet at the Globe PC: " + code + " " + crew["Ann"];
    EXPECT_EQ(Jobs(), std::vector<std::string>{entry});
    EXPECT_EQ(U8(Profile(u"Job")), entry);
    // The file under the old name is gone once the job takes the new name.
    EXPECT_FALSE(dir.Exists("Hamlet_Job.xml"));

    // The next start: the list and the profile open the updated job.
    ProductionStore next(app, userEmail, deviceCode);
    next.jobs.Load();
    ASSERT_EQ(next.jobs.entries.Size(), 1u);
    ASSERT_EQ(testsupport::ErrorText(next.OpenJob(Profile(u"Job"))), "");
    EXPECT_EQ(U8(next.currentJob->Name), "Hamlet at the Globe");
    EXPECT_EQ(next.currentJob->Scenes.Size(), 3u);
    // An entry of the old name, as an older profile keeps it, finds the job by its code.
    next.currentJob.reset();
    // An entry with the old name still opens the renamed job, because the match falls back to the
    // code.
    ASSERT_EQ(testsupport::ErrorText(next.OpenJob(Z(before))), "");
    EXPECT_EQ(U8(next.currentJob->Name), "Hamlet at the Globe");
}

// A job file damaged under its usual name is told and set aside when the job is opened from its
// list entry, as every start does, and "Update Job" brings it back; with the list damaged too,
// the open job stays listed.
TEST_F(JobsTest, ADamagedJobFileUnderItsUsualNameIsToldAndSetAside)
{
    auto crew = Hamlet();
    std::string const code = CodeOf("Hamlet");
    ASSERT_EQ(Accept(code, crew["Ann"]), "");
    std::string const entry = U8(FormatJobEntry(store.jobs.entries[0]));
    ShownScreens screens;
    store.screens = &screens;
    std::string const job = InData("Hamlet_Job.xml");
    // The job file and the list are both zero-filled.
    testsupport::WriteFile(job, std::string(300, '\0'));
    testsupport::WriteFile(InData("JobNames.cfg"), std::string(40, '\0'));

    store.jobs.entries.DestroyAll();
    // The open job is not reset before Load, and the rebuilt list keeps its entry.
    store.jobs.Load();
    EXPECT_EQ(Jobs(), std::vector<std::string>{entry});
    store.currentJob.reset();
    screens.calls.clear();
    // Opening from the entry must fail, show one message naming the file, and move the file's
    // bytes to the .damaged copy.
    EXPECT_NE(testsupport::ErrorText(store.OpenJob(Z(entry))), "");
    ASSERT_EQ(screens.Asked().size(), 1u);
    EXPECT_NE(screens.Asked()[0].find(job), std::string::npos) << screens.Asked()[0];
    EXPECT_EQ(testsupport::ReadFile(job + ".damaged"), std::string(300, '\0'));
    // No code-suffixed file is made in place of the damaged one.
    EXPECT_FALSE(dir.Exists("Hamlet_" + code + "_Job.xml"));

    // UpdateJob fetches the job again and writes it back under its usual name, after which it
    // opens.
    ASSERT_EQ(testsupport::ErrorText(store.UpdateJob(Z(entry))), "");
    ASSERT_EQ(testsupport::ErrorText(store.OpenJob(Z(entry))), "");
    EXPECT_EQ(U8(store.currentJob->ProductionCode), code);
    EXPECT_EQ(U8(store.jobXmlPath), job);
}

TEST_F(JobsTest, AcceptingOrUpdatingKeepsTheReplyWithoutReadingTheJobFileBack)
{
    // Names and values outside ASCII exercise the text round trip through the file.
    auto crew = Commit("Zoë Ærø-Łódź",
                       {{"AddedCharacters", "Офелия,Zoë Ærø-Łódź"},
                        {"UpdatedPersonnel", "Ann,ann@example.com"},
                        {"UpdatedCrewRoles", "Ann,no,no,no,no,no"},
                        {"UpdatedActingRoles", "Ann,Офелия,p"},
                        {"UpdatedScenes", "Акт 1"}});
    std::string const code = CodeOf("Zoë Ærø-Łódź");
    // Pass 0 accepts and pass 1 updates. Each must keep the job from the reply without reading its
    // file.
    for (int pass = 0; pass < 2; ++pass) {
        // FilesRead records the files read under the data folder while it watches.
        FilesRead watch(dir.Dir().string());
        ASSERT_TRUE(watch.Watching());
        if (pass == 0) {
            ASSERT_EQ(Accept(code, crew["Ann"]), "");
        } else {
            ASSERT_EQ(testsupport::ErrorText(store.UpdateJob(NameShown(store.jobs.entries, 0))), "");
        }
        std::vector<std::string> const read = watch.ReadBack();
        ASSERT_TRUE(store.currentJob);
        std::string const path = U8(store.jobXmlPath);
        std::string const fileName = std::filesystem::u8path(path).filename().u8string();
        // The job's own file name must not appear among the files read during the call.
        for (std::string const& name : read)
            EXPECT_NE(name, fileName) << pass;

        // The job kept is the one its file gives.
        ZEP::XML file;
        ASSERT_EQ(testsupport::ErrorText(file.ReadFile(Z(path))), "");
        ProductionRecord fromFile;
        ASSERT_EQ(testsupport::ErrorText(ReadProductionRecord(file, fromFile)), "");
        ProductionRecord const& kept = *store.currentJob;
        EXPECT_EQ(U8(kept.Name), "Zoë Ærø-Łódź");
        EXPECT_EQ(U8(kept.Name), U8(fromFile.Name));
        EXPECT_EQ(U8(kept.ProductionCode), U8(fromFile.ProductionCode));
        ASSERT_EQ(kept.Characters.Size(), fromFile.Characters.Size());
        for (size_t i = 0; i < kept.Characters.Size(); ++i)
            EXPECT_EQ(U8(kept.Characters[i]), U8(fromFile.Characters[i]));
        ASSERT_EQ(kept.Scenes.Size(), 1u);
        EXPECT_EQ(U8(kept.Scenes[0]), "Акт 1");
        ASSERT_EQ(kept.Personnel.Size(), 1u);
        EXPECT_EQ(U8(kept.Personnel.ValueAt(0).Name), "Ann");
        EXPECT_NE(testsupport::ReadFile(path).find("Офелия"), std::string::npos);
    }
}

} // namespace
