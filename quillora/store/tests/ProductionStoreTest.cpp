// The production store object: safe file names, the files and folders of a production and a
// job, and the wizard's progress flags in the profile.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "framework/testing/TestApp.h"
#include "platform/files/DurableWrite.h"
#include "store/ProductionStore.h"
#include "support/ShownScreens.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/AppConfig.h"

using ZEP::String;

// Every character that is not an ASCII letter or digit is dropped, including blanks, punctuation,
// path separators and accented or non-Latin letters, so "../..\\etc/passwd" becomes "etcpasswd"
// with no separator left, and a name of blanks becomes empty.
TEST(MakeFileSafeName, KeepsOnlyAsciiLettersAndDigits)
{
    struct Case {
        char16_t const* text;
        char16_t const* safe;
    } const cases[] = {
        {u"Romeo & Juliet (2)", u"RomeoJuliet2"}, {u"   ", u""},
        {u"../..\\etc/passwd", u"etcpasswd"},     {u"Les Misérables Ω", u"LesMisrables"},
        {u"P123456789", u"P123456789"},           {u"", u""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(MakeFileSafeName(c.text), String(c.safe)) << ZEP::ToStdUTF8(c.text);
}

class ProductionStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The data folder is the temporary folder, so every path the store builds is under dir and
        // can be compared through InData.
        app.dataFolder = testsupport::ZPath(dir.Root());
        // A configuration key of this test's own, so that no entry is left from another test.
        app.appConfig =
            new ZEP::AppConfig(u"QuilloraStoreTest", ZEP::FromStdUTF8(dir.Dir().filename().string()),
                               testsupport::ZPath(dir.Root()), false);
        // A fatal failure in SetUp skips the test body, so no test runs against a configuration
        // that could not be found or created.
        ASSERT_EQ(testsupport::ErrorText(app.appConfig->CheckExists(false)), "");
    }

    // Only ProductionCode varies, because the folder getters below build their paths from the code
    // alone.
    std::unique_ptr<ProductionRecord> Record(char16_t const* code)
    {
        auto record = std::make_unique<ProductionRecord>(u"Name", u"Name", u"W", u"B");
        record->ProductionCode = code;
        return record;
    }

    std::string InData(std::string const& name) { return dir / name; }

    // The wizard's progress flags live in the "Application" section.
    String Profile(char16_t const* entry) { return app.appConfig->GetReadOnlyString(u"Application", entry); }

    testsupport::TempFolder dir;
    ZEP::testing::TestApp app;
    // No user: these uses make no request.
    ZEP::String const noUser;
    // Members are initialized in declaration order, so app and noUser exist before the store is
    // built from them.
    ProductionStore store{app, noUser, noUser};
};

TEST_F(ProductionStoreTest, StartsEmpty)
{
    EXPECT_EQ(store.productions.listName, String(u"ProductionNames"));
    EXPECT_EQ(store.jobs.listName, String(u"JobNames"));
    EXPECT_EQ(store.productions.entries.Size() + store.jobs.entries.Size(), 0u);
    EXPECT_FALSE(store.currentProduction || store.currentJob);
    EXPECT_FALSE(store.recordings.document || store.mix.document || store.playback.document);
    EXPECT_TRUE(store.productionXmlPath.IsEmpty() && store.committedXmlPath.IsEmpty() &&
                store.jobXmlPath.IsEmpty());
    EXPECT_EQ(store.mix.mixInsertionIndex, 0u);
}

// The two file names are the safe form of the original name plus "_Production.xml" or
// "_Committed.xml", placed directly in the data folder.
TEST_F(ProductionStoreTest, ProductionPathsUseTheSafeOriginalName)
{
    store.SetProductionPaths(u"Romeo & Juliet (2)");
    EXPECT_EQ(ZEP::ToStdUTF8(store.productionXmlPath), InData("RomeoJuliet2_Production.xml"));
    EXPECT_EQ(ZEP::ToStdUTF8(store.committedXmlPath), InData("RomeoJuliet2_Committed.xml"));
}

// Recordings and playbacks follow currentJob's code, while mixings and the mix file follow
// currentProduction's code; with no such record each getter writes an empty path over "stale".
TEST_F(ProductionStoreTest, ExchangeFoldersNeedTheirRecord)
{
    using Get = void (ProductionStore::*)(String&) const;
    Get const recordings = &ProductionStore::GetRecordingsFolder,
              mixings = &ProductionStore::GetMixingsFolder, playbacks = &ProductionStore::GetPlaybacksFolder,
              mixXml = &ProductionStore::GetMixXmlPath;
    auto folder = [&](Get get) {
        String path = u"stale";
        (store.*get)(path);
        return ZEP::ToStdUTF8(path);
    };
    for (Get get : {recordings, mixings, playbacks, mixXml})
        EXPECT_EQ(folder(get), "");

    store.currentJob = Record(u"P000000001");
    EXPECT_EQ(folder(recordings), InData("Recordings/P000000001"));
    EXPECT_EQ(folder(playbacks), InData("Playbacks/P000000001"));
    EXPECT_EQ(folder(mixings), "");

    store.currentProduction = Record(u"P000000002");
    EXPECT_EQ(folder(mixings), InData("Mixings/P000000002"));
    // The mix file is named after the code with "_mix.xml" and sits inside the mixings folder of
    // that code.
    EXPECT_EQ(folder(mixXml), InData("Mixings/P000000002/P000000002_mix.xml"));
}

TEST_F(ProductionStoreTest, ACodeThatIsNotLettersAndDigitsGivesNoFolder)
{
    // Any code that is not only ASCII letters and digits, the empty one included, gives an empty
    // path, so a code such as "../../outside" never becomes part of a path.
    for (char16_t const* code : {u"", u"../../outside", u"P1/../x", u"P 1", u"P1.2"}) {
        store.currentJob = Record(code);
        store.currentProduction = Record(code);
        String path = u"stale";
        store.GetRecordingsFolder(path);
        EXPECT_TRUE(path.IsEmpty()) << ZEP::ToStdUTF8(code);
        store.GetMixXmlPath(path);
        EXPECT_TRUE(path.IsEmpty()) << ZEP::ToStdUTF8(code);
    }
}

TEST_F(ProductionStoreTest, MissingCharactersFinishedReadsAsNotFinishedAndIsWrittenBack)
{
    EXPECT_TRUE(Profile(u"CharactersFinished").IsEmpty());
    // A missing entry reads as not finished, and the read itself writes "no" into the profile.
    EXPECT_TRUE(store.CharactersNotFinished());
    EXPECT_EQ(Profile(u"CharactersFinished"), String(u"no"));
}

TEST_F(ProductionStoreTest, ProgressFlagsAreYesOrNo)
{
    struct Case {
        void (ProductionStore::*set)(bool);
        char16_t const* entry;
    } const cases[] = {
        {&ProductionStore::SetCharactersFinished, u"CharactersFinished"},
        {&ProductionStore::SetPersonnelFinished, u"PersonnelFinished"},
        {&ProductionStore::SetRolesFinished, u"RolesFinished"},
        {&ProductionStore::SetPrincipalsFinished, u"PrincipalsFinished"},
        {&ProductionStore::SetScenesFinished, u"ScenesFinished"},
    };
    // Each setter writes exactly "yes" or "no", and a later call overwrites the earlier value.
    for (auto const& c : cases) {
        (store.*c.set)(true);
        EXPECT_EQ(Profile(c.entry), String(u"yes")) << ZEP::ToStdUTF8(c.entry);
        (store.*c.set)(false);
        EXPECT_EQ(Profile(c.entry), String(u"no")) << ZEP::ToStdUTF8(c.entry);
    }
    store.SetCharactersFinished(true);
    EXPECT_FALSE(store.CharactersNotFinished());
}

TEST_F(ProductionStoreTest, AnyValueButNoCountsAsFinished)
{
    // Only the exact text "no" means not finished, so "No" reads as finished.
    delete app.appConfig->WriteProfileStr(u"Application", u"CharactersFinished", u"No");
    EXPECT_FALSE(store.CharactersNotFinished());
}

// A settings write that fails, as the pages write the e-mail address, the name, the device code,
// the interface language and the player's settings, is told once with its cause; a write that
// succeeds again makes the next failure told too.
TEST_F(ProductionStoreTest, AFailedSettingsWriteIsToldOnceWithItsCause)
{
    storetest::ShownScreens screens;
    store.screens = &screens;
    // A null shared_ptr with a deleter works as a scope guard: the durable-write hook is cleared
    // even when an ASSERT leaves the test early.
    std::shared_ptr<void> const restore(nullptr, [](void*) { platform::files::SetDurableWriteTestHook({}); });
    // Clears the screens recorded so far, makes the next durable write fail with err (the hook's
    // last value), writes the setting, removes the hook and returns what the store showed.
    auto refused = [&](int err, char16_t const* section, char16_t const* entry, char16_t const* value) {
        screens.calls.clear();
        platform::files::SetDurableWriteTestHook({0, 0, 0, err});
        bool const written = store.settings.WriteSetting(section, entry, value);
        platform::files::SetDurableWriteTestHook({});
        EXPECT_FALSE(written);
        return screens.Asked();
    };
    std::vector<std::string> told = refused(ENOSPC, u"UserDetails", u"Email", u"zoë@example.com");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("The disk is full."), std::string::npos) << told[0];
    // A second failure in a row shows nothing.
    EXPECT_TRUE(refused(ENOSPC, u"UserDetails", u"Name", u"Zoë Ærø").empty()) << "told once";
    // A successful write between two failures resets the state, so the EACCES failure is shown
    // again, with its own cause and no word of a full disk.
    EXPECT_TRUE(store.settings.WriteSetting(u"Application", u"Native", u"Italian"));
    EXPECT_EQ(String(app.appConfig->GetReadOnlyString(u"Application", u"Native")), String(u"Italian"));
    told = refused(EACCES, u"UserDetails", u"DeviceID", u"D-123");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("The program may not write to this folder."), std::string::npos) << told[0];
    EXPECT_EQ(told[0].find("full"), std::string::npos) << told[0];
}
