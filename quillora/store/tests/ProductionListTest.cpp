// The production name list and opening a production, from its file or from the local service.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>

#include "platform/files/DurableWrite.h"
#include "support/ShownScreens.h"
#include "testsupport/FilesRead.h"

#include "support/StoreServiceFixture.h"
#include "zepgen/ReplaceFile.h"
#include "zepxml/XML.h"

using namespace storetest;
using testsupport::FilesRead;
using ZEP::String;
using namespace std::string_literals;

namespace {

// Adds a helper that reads back the list the store persisted, so each test sees what the next
// start would load.
class ProductionListTest : public StoreServiceFixture {
protected:
    // The list as the string list file gives it back.
    std::vector<std::string> ListFile()
    {
        ZEP::VArray<String> list;
        // The list is read through app, the same path the store uses to persist it.
        app.ReadStringList(u"ProductionNames", list);
        std::vector<std::string> entries;
        for (size_t i = 0; i < list.Size(); ++i)
            entries.push_back(U8(list[i]));
        return entries;
    }
};

TEST_F(ProductionListTest, AnEmptyListIsFilledFromTheServiceAndWritten)
{
    Commit("Hamlet", Company());
    // Macbeth is committed under the name "The Scottish Play". That name becomes the entry's first
    // part, and Macbeth stays as its original name.
    Commit("Macbeth", {{"AddedCharacters", "Macbeth"}}, "The Scottish Play");
    As(kDirector, kDirectorCode);
    // Load on an empty list fetches the service's productions and writes the list file.
    store.productions.Load();
    ASSERT_EQ(store.productions.entries.Size(), 2u);
    // The most recently created first.
    // Each with its code, which tells it from productions of the same name.
    std::string const macbeth = "The Scottish Play+Macbeth+" + CodeOf("Macbeth");
    // Entries from the service have three parts: name, original name and code.
    std::string const hamlet = "Hamlet+Hamlet+" + CodeOf("Hamlet");
    EXPECT_EQ(U8(FormatProductionEntry(store.productions.entries[0])), macbeth);
    EXPECT_EQ(U8(FormatProductionEntry(store.productions.entries[1])), hamlet);
    EXPECT_EQ(ListFile(), (std::vector<std::string>{macbeth, hamlet}));
    EXPECT_EQ(LoggedErrors(), 0);
}

// A folder, a pipe or a link where the list should be holds up no start: it is set aside under a
// name the user is told, and the list is fetched and written anew; a file it links to is untouched.
TEST_F(ProductionListTest, AListThatIsNoFileIsSetAsideAndFetchedAgain)
{
    Commit("Hamlet", Company());
    std::string const list = InData("ProductionNames.cfg");
    // A file in another folder with a non-ASCII name. The link case must leave its content
    // untouched.
    std::string const outside = state.Path("Офелия.txt");
    testsupport::WriteFile(outside, "precious");
    ShownScreens screens;
    // Messages the store shows go to this recorder, and Asked gives them back for checking.
    store.screens = &screens;
    struct Case {
        char const* what;
        std::function<void()> make;
    } const cases[] = {
        {"a folder", [&] { testsupport::WriteFile(list + "/inside.txt", "x"); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); }},
        {"a link to a file outside", [&] { std::filesystem::create_symlink(outside, list); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no list and no .damaged copy, since the previous case set one
        // aside.
        testsupport::RemoveTree(list);
        testsupport::RemoveTree(list + ".damaged");
        c.make();
        screens.calls.clear();
        // With the entries cleared, Load takes the path that reads the file and fetches from the
        // service.
        store.productions.entries.DestroyAll();
        As(kDirector, kDirectorCode);
        // Load runs on another thread with a 60-second limit, because opening a pipe for reading
        // can block with no writer. On a hang, _Exit ends the run, since destroying a std::async
        // future waits for its thread and would stall the suite.
        auto loaded = std::async(std::launch::async, [&] { store.productions.Load(); });
        if (loaded.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the list is still being read";
            std::_Exit(1);
        }
        ASSERT_EQ(screens.Asked().size(), 1u);
        // The message names where the list was moved: its own path with ".damaged" added.
        EXPECT_NE(screens.Asked()[0].find(list + ".damaged"), std::string::npos) << screens.Asked()[0];
        EXPECT_NE(screens.Asked()[0].find("fetched again from the service"), std::string::npos);
        EXPECT_EQ(ListFile(), std::vector<std::string>{"Hamlet+Hamlet+" + CodeOf("Hamlet")});
        // The file behind the link keeps its content, so only the link was moved aside.
        EXPECT_EQ(testsupport::ReadFile(outside), "precious");
    }
}

// A list cut short, zero-filled or holding bytes that are no list is told and set aside; the
// productions of this computer come back from their files, those of the service from the
// service, and no line of the damage becomes a production.
TEST_F(ProductionListTest, ADamagedListIsToldSetAsideAndMadeAgain)
{
    Commit("Hamlet", Company());
    std::string const code = CodeOf("Hamlet");
    // A local production with no code, listed alongside the committed Hamlet.
    store.CreateProduction(u"Zoë's Tale", u"W", u"B");
    std::string const list = InData("ProductionNames.cfg");
    std::string const whole = testsupport::ReadFile(list);
    ShownScreens screens;
    store.screens = &screens;
    // The zero-byte case is built with the s suffix so that the std::string keeps the bytes after
    // the first zero. A plain literal converted to std::string stops at that zero.
    struct Case {
        char const* damage;
        std::string bytes;
    } const cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"zero-filled", std::string(whole.size(), '\0')},
        {"garbage with zero bytes",
         "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xfe+\x01\x02\r\nnot a list\r\n"s},
        {"garbage", "\x89PNG\r\n\x1a\n+\xff\xfe\r\nnot a list+\x01\r\n"},
        {"lines that are no production", "Hamlet\r\nnot a list\r\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.damage);
        // Removing the previous case's copy makes the check below compare this case's bytes only.
        std::filesystem::remove(list + ".damaged");
        testsupport::WriteFile(list, c.bytes);
        screens.calls.clear();
        As(kDirector, kDirectorCode);
        store.productions.Load();
        ASSERT_EQ(screens.Asked().size(), 1u);
        EXPECT_NE(screens.Asked()[0].find(list), std::string::npos) << screens.Asked()[0];
        EXPECT_NE(screens.Asked()[0].find("made again"), std::string::npos) << screens.Asked()[0];
        // The copy set aside holds exactly the bytes that were found.
        EXPECT_EQ(testsupport::ReadFile(list + ".damaged"), c.bytes);
        // The local production comes back from its file, without a code, and Hamlet from the
        // service, with its code.
        EXPECT_EQ(ListFile(), (std::vector<std::string>{"Zoë's Tale+Zoë's Tale", "Hamlet+Hamlet+" + code}));
        // Whole again: the next start tells nothing.
        screens.calls.clear();
        // A second Load on the remade list shows nothing, which confirms the new file reads whole.
        store.productions.Load();
        EXPECT_TRUE(screens.Asked().empty());
    }
}

// An emptied or missing list beside production files is made again from them and told: a
// production file that cannot be read gives the entry of its committed copy, and one without a
// copy is told and kept aside; the list comes back whole, nothing on disk left unlisted.
TEST_F(ProductionListTest, AnEmptiedListBesideProductionFilesIsMadeAgainFromThem)
{
    Commit("Hamlet", Company());
    // Opening Hamlet downloads it and writes its production file and committed copy.
    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
    ASSERT_TRUE(store.CreateProduction(u"Zoë's Tale", u"W", u"B"));
    ASSERT_TRUE(store.CreateProduction(u"Ofelia", u"W", u"B"));
    std::string const list = InData("ProductionNames.cfg");
    // Ofelia has no committed copy, so zero-filling its file leaves nothing to recover it from.
    std::string const lost = InData("Ofelia_Production.xml");
    ShownScreens screens;
    store.screens = &screens;
    // Covers a zero-length list and a list that is absent.
    for (bool const emptied : {true, false}) {
        SCOPED_TRACE(emptied ? "emptied" : "missing");
        // Hamlet's file is cut short, but its committed copy still supplies its entry.
        testsupport::WriteFile(InData("Hamlet_Production.xml"), "<QuilloraProduction><Produc");
        testsupport::WriteFile(lost, std::string(64, '\0'));
        testsupport::RemoveTree(lost + ".damaged");
        testsupport::RemoveTree(list + ".damaged");
        // The list is removed in both cases; the emptied case then writes a zero-length list.
        testsupport::RemoveTree(list);
        if (emptied)
            testsupport::WriteFile(list, "");
        screens.calls.clear();
        store.productions.entries.DestroyAll();
        store.productions.Load();
        std::vector<std::string> listed = ListFile();
        // Sorted, because this test checks which entries come back, not their order.
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed,
                  (std::vector<std::string>{"Hamlet+Hamlet+" + CodeOf("Hamlet"), "Zoë's Tale+Zoë's Tale"}));
        std::vector<std::string> const asked = screens.Asked();
        // Two messages: one for the remade list, one for Ofelia's file set aside.
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_NE(asked[0].find(list), std::string::npos) << asked[0];
        EXPECT_NE(asked[0].find("made again"), std::string::npos) << asked[0];
        EXPECT_NE(asked[1].find(lost + ".damaged"), std::string::npos) << asked[1];
        EXPECT_EQ(testsupport::ReadFile(lost + ".damaged"), std::string(64, '\0'));
        // Only an existing empty list is set aside; an absent list leaves no .damaged copy.
        EXPECT_EQ(emptied, std::filesystem::exists(list + ".damaged"));
    }
}

// A list with entries takes the productions committed elsewhere at each start, its own kept and
// none listed twice.
TEST_F(ProductionListTest, AListWithEntriesTakesTheProductionsOfTheServiceAtEachStart)
{
    Commit("Hamlet", Company());
    // A list that already has entries is not made again, but Load still adds the service's
    // productions to it.
    testsupport::WriteFile(InData("ProductionNames.cfg"), "Old+Old\r\n");
    // Two starts: the second finds Hamlet already listed and must not add it again.
    for (int start = 0; start < 2; ++start) {
        store.productions.Load();
        ASSERT_EQ(store.productions.entries.Size(), 2u);
        EXPECT_EQ(U8(FormatProductionEntry(store.productions.entries[0])), "Old+Old");
        // rfind with position 0 can only match at the start, so this is a prefix check that does
        // not fix the code's value.
        EXPECT_EQ(U8(FormatProductionEntry(store.productions.entries[1])).rfind("Hamlet+Hamlet+P", 0), 0u);
    }
}

TEST_F(ProductionListTest, ARefusedRequestIsLoggedAndTheEmptyListWritten)
{
    Commit("Hamlet", Company());
    // A device code the service refuses.
    As(kDirector, "99999999");
    store.productions.Load();
    EXPECT_EQ(store.productions.entries.Size(), 0u);
    // Even after the refusal, the list file is written, empty.
    EXPECT_TRUE(dir.Exists("ProductionNames.cfg"));
    EXPECT_TRUE(ListFile().empty());
    EXPECT_GE(LoggedErrors(), 1);
}

TEST_F(ProductionListTest, AProductionOnlyOnTheServiceOpensWithBothFilesAndFinishedFlags)
{
    Commit("Hamlet", Company());
    std::string const code = CodeOf("Hamlet");
    SetProfile(u"Job", u"Some Job");
    SetProfile(u"CharactersFinished", u"no");
    // A job is open, with its profile entry and a stale finished flag, before the production is
    // opened.
    store.currentJob = std::make_unique<ProductionRecord>(u"J", u"J", u"W", u"B");

    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
    ASSERT_TRUE(store.currentProduction);
    // Opening the production closes the open job.
    EXPECT_FALSE(store.currentJob);
    EXPECT_EQ(U8(store.currentProduction->ProductionCode), code);
    EXPECT_EQ(store.currentProduction->Characters.Size(), 3u);
    EXPECT_EQ(store.currentProduction->Scenes.Size(), 2u);
    EXPECT_TRUE(dir.Exists("Hamlet_Production.xml"));
    // The production file and the committed copy are byte-for-byte the same.
    EXPECT_EQ(testsupport::ReadFile(InData("Hamlet_Production.xml")),
              testsupport::ReadFile(InData("Hamlet_Committed.xml")));
    // The file carries the reply's top tag.
    EXPECT_NE(testsupport::ReadFile(InData("Hamlet_Production.xml")).find("<QuilloraProduction>"),
              std::string::npos);

    struct Entry {
        char16_t const* name;
        char const* value;
    } const entries[] = {{u"Job", ""},
                         {u"LastViewed", "Production"},
                         {u"CurrentMixerScreen", "0"},
                         {u"Production", "Hamlet"},
                         {u"OriginalProduction", "Hamlet"},
                         {u"CharactersFinished", "yes"},
                         {u"PersonnelFinished", "yes"},
                         {u"RolesFinished", "yes"},
                         {u"PrincipalsFinished", "yes"},
                         {u"ScenesFinished", "yes"}};
    for (auto const& e : entries)
        EXPECT_EQ(U8(Profile(e.name)), e.value) << U8(e.name);
    ASSERT_TRUE(store.mix.document);
    // Opening also creates a mix document whose top tag is the production code followed by "_mix".
    EXPECT_EQ(U8(store.mix.document->TopTag()->GetName()), code + "_mix");
}

// A production made while the disk refuses its file is told once, by its cause; it is neither
// listed nor opened, so no later write of the list saves it and the next start does not list it.
TEST_F(ProductionListTest, AProductionWhoseFileCannotBeWrittenIsToldOnceAndNeverListed)
{
    // Hamlet is created and open, and each failed create below must leave it so.
    ASSERT_TRUE(store.CreateProduction(u"Hamlet", u"W", u"B"));
    ShownScreens screens;
    store.screens = &screens;
    // A shared_ptr holding null with a custom deleter still runs the deleter when it goes out of
    // scope. The hook is therefore cleared even if an ASSERT ends the test early.
    std::shared_ptr<void> const restore(nullptr, [](void*) { platform::files::SetDurableWriteTestHook({}); });
    struct Case {
        int err;
        char const* cause;
    } const cases[] = {
        {ENOSPC, "The disk is full."},
        {EROFS, "The disk can only be read."},
        {EACCES, "The program may not write to this folder."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.cause);
        screens.calls.clear();
        // Makes the durable write report c.err as its failure.
        platform::files::SetDurableWriteTestHook({0, 0, 0, c.err});
        EXPECT_FALSE(store.CreateProduction(u"Zoë's Tale", u"Zoë Ærø", u"Act I"));
        // The hook is cleared straight away, so later writes behave normally.
        platform::files::SetDurableWriteTestHook({});
        ASSERT_EQ(screens.Asked().size(), 1u);
        EXPECT_NE(screens.Asked()[0].find(c.cause), std::string::npos) << screens.Asked()[0];
        ASSERT_TRUE(store.currentProduction);
        EXPECT_EQ(U8(store.currentProduction->Name), "Hamlet");
        EXPECT_EQ(U8(store.productionXmlPath), InData("Hamlet_Production.xml"));
        EXPECT_EQ(U8(Profile(u"Production")), "Hamlet");
    }
    store.screens = nullptr;
    // With the recorder removed, Macbeth is created normally, and the list holds Macbeth and
    // Hamlet with no entry for the failed production.
    ASSERT_TRUE(store.CreateProduction(u"Macbeth", u"W", u"B"));
    EXPECT_EQ(ListFile(), (std::vector<std::string>{"Macbeth+Macbeth", "Hamlet+Hamlet"}));
    // Clearing the entries and loading again shows the list on disk matches.
    store.productions.entries.DestroyAll();
    store.productions.Load();
    ASSERT_EQ(store.productions.entries.Size(), 2u);
    EXPECT_EQ(U8(FormatProductionEntry(store.productions.entries[0])), "Macbeth+Macbeth");
    EXPECT_EQ(U8(FormatProductionEntry(store.productions.entries[1])), "Hamlet+Hamlet");
}

TEST_F(ProductionListTest, ACommittedCopyThatCannotBeWrittenIsToldAndTheProductionOpens)
{
    Commit("Hamlet", Company());
    ShownScreens screens;
    store.screens = &screens;
    // A folder where the committed copy goes.
    std::filesystem::create_directories(dir.Dir() / "Hamlet_Committed.xml" / "inside");
    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
    ASSERT_TRUE(store.currentProduction);
    EXPECT_TRUE(dir.Exists("Hamlet_Production.xml"));
    // The one message names the committed copy's path, yet the production opens.
    ASSERT_EQ(screens.Asked().size(), 1u);
    EXPECT_NE(screens.Asked()[0].find(InData("Hamlet_Committed.xml")), std::string::npos)
        << screens.Asked()[0];
    EXPECT_GE(LoggedErrors(), 1);
    store.screens = nullptr;
}

TEST_F(ProductionListTest, ALocalFileIsReadWithoutAskingTheServiceOrSettingFlags)
{
    // A director whose device code the service refuses: only the local file can open.
    As(kDirector, "99999999");
    // The record's name is "Renamed" and its original name "Local Play", and the paths are set
    // from the original name.
    ProductionRecord record(u"Renamed", u"Local Play", u"W", u"B");
    record.Characters.AddWithSort(u"King");
    store.currentProduction = std::make_unique<ProductionRecord>(record);
    store.SetProductionPaths(u"Local Play");
    ASSERT_EQ(testsupport::ErrorText(store.WriteProductionXml()), "");
    // The record is dropped after writing its file, so OpenProduction has to read it from disk.
    store.currentProduction.reset();
    SetProfile(u"PersonnelFinished", u"no");

    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Local Play")), "");
    EXPECT_EQ(U8(store.currentProduction->Name), "Renamed");
    EXPECT_EQ(U8(Profile(u"Production")), "Renamed");
    EXPECT_EQ(U8(Profile(u"OriginalProduction")), "Local Play");
    // A local open leaves the finished flags as they were and writes no committed copy.
    EXPECT_EQ(U8(Profile(u"PersonnelFinished")), "no");
    EXPECT_FALSE(dir.Exists("LocalPlay_Committed.xml"));
}

TEST_F(ProductionListTest, AFailedDownloadLeavesTheOpenProductionAndItsFiles)
{
    Commit("Hamlet", Company());
    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
    // The paths are kept so the test can check that the failed open changes none of them.
    std::string const path = U8(store.productionXmlPath), committed = U8(store.committedXmlPath);

    // "Nowhere" is not on the service, so OpenProduction gives an error.
    EXPECT_NE(testsupport::ErrorText(store.OpenProduction(u"Nowhere")), "");
    ASSERT_TRUE(store.currentProduction);
    EXPECT_EQ(U8(store.currentProduction->OriginalName), "Hamlet");
    EXPECT_EQ(U8(store.productionXmlPath), path);
    EXPECT_EQ(U8(store.committedXmlPath), committed);
    EXPECT_EQ(U8(Profile(u"Production")), "Hamlet");
    EXPECT_FALSE(dir.Exists("Nowhere_Production.xml"));
    // An edit of the open production still goes to its own file.
    store.currentProduction->Writer = u"Changed";
    // WriteProductionXml still writes to Hamlet's path after the failed open.
    ASSERT_EQ(testsupport::ErrorText(store.WriteProductionXml()), "");
    EXPECT_NE(testsupport::ReadFile(path).find("Changed"), std::string::npos);
}

TEST_F(ProductionListTest, AFailedDownloadWithNothingOpenEmptiesTheProfileEntries)
{
    SetProfile(u"Production", u"Stale");
    SetProfile(u"OriginalProduction", u"Stale");
    // With nothing open, a failed open empties both profile entries.
    EXPECT_NE(testsupport::ErrorText(store.OpenProduction(u"Nowhere")), "");
    EXPECT_FALSE(store.currentProduction);
    EXPECT_EQ(U8(Profile(u"Production")), "");
    EXPECT_EQ(U8(Profile(u"OriginalProduction")), "");
}

TEST_F(ProductionListTest, AMalformedLocalFileIsReplacedByTheDownload)
{
    Commit("Hamlet", Company());
    testsupport::WriteFile(InData("Hamlet_Production.xml"), "<QuilloraProduction><Production>");
    // The malformed local file fails to read, so the download replaces it and an error is logged.
    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
    EXPECT_EQ(store.currentProduction->Characters.Size(), 3u);
    EXPECT_GE(LoggedErrors(), 1);
}

TEST_F(ProductionListTest, ADownloadIsSavedFromTheReplyWithoutReadingTheFilesBack)
{
    // Non-ASCII names for the production, characters and scenes test the encoding from the reply
    // through to the file.
    Commit("Zoë Ærø-Łódź",
           {{"AddedCharacters", "Офелия,Zoë Ærø-Łódź,Hamlet"}, {"UpdatedScenes", "Акт 1,Act 2"}});
    FilesRead watch(dir.Dir().string());
    // FilesRead records which files in the folder are read. During the open, neither the
    // production file nor the committed copy may be among them.
    ASSERT_TRUE(watch.Watching());
    std::string const opened = testsupport::ErrorText(store.OpenProduction(u"Zoë Ærø-Łódź"));
    std::vector<std::string> const read = watch.ReadBack();
    ASSERT_EQ(opened, "");
    ASSERT_TRUE(store.currentProduction);
    std::string const path = U8(store.productionXmlPath), committed = U8(store.committedXmlPath);
    std::string const fileName = std::filesystem::u8path(path).filename().u8string();
    std::string const committedName = std::filesystem::u8path(committed).filename().u8string();
    for (std::string const& name : read) {
        EXPECT_NE(name, fileName);
        EXPECT_NE(name, committedName);
    }

    // The files are what reading the production file back and writing it again gives.
    ZEP::XML again;
    ASSERT_EQ(testsupport::ErrorText(again.ReadFile(Z(path))), "");
    std::string const rewritten = InData("rewritten.xml");
    // Reading the production file and writing it to a third file gives the normalised form, which
    // both saved files must equal.
    ASSERT_EQ(testsupport::ErrorText(again.Write(Z(rewritten))), "");
    EXPECT_EQ(testsupport::ReadFile(committed), testsupport::ReadFile(rewritten));
    EXPECT_EQ(testsupport::ReadFile(path), testsupport::ReadFile(rewritten));
    ProductionRecord fromFile;
    // The record read from the file is compared field by field with the one kept in memory.
    ASSERT_EQ(testsupport::ErrorText(ReadProductionRecord(again, fromFile)), "");
    ProductionRecord const& kept = *store.currentProduction;
    EXPECT_EQ(U8(kept.Name), "Zoë Ærø-Łódź");
    EXPECT_EQ(U8(kept.Name), U8(fromFile.Name));
    EXPECT_EQ(U8(kept.OriginalName), U8(fromFile.OriginalName));
    EXPECT_EQ(U8(kept.ProductionCode), U8(fromFile.ProductionCode));
    EXPECT_EQ(U8(kept.Writer), U8(fromFile.Writer));
    EXPECT_EQ(U8(kept.Book), U8(fromFile.Book));
    ASSERT_EQ(kept.Characters.Size(), 3u);
    ASSERT_EQ(kept.Characters.Size(), fromFile.Characters.Size());
    for (size_t i = 0; i < kept.Characters.Size(); ++i)
        EXPECT_EQ(U8(kept.Characters[i]), U8(fromFile.Characters[i]));
    ASSERT_EQ(kept.Scenes.Size(), fromFile.Scenes.Size());
    for (size_t i = 0; i < kept.Scenes.Size(); ++i)
        EXPECT_EQ(U8(kept.Scenes[i]), U8(fromFile.Scenes[i]));
    // The Cyrillic character name must also appear in the production file.
    EXPECT_NE(testsupport::ReadFile(path).find("Офелия"), std::string::npos);
}

} // namespace
