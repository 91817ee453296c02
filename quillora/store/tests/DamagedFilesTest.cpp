// A damaged file of the store (empty, or cut short as a write killed by an older program leaves
// it) is never overwritten: it is kept aside under a name the user is told with the file's own,
// and the program goes on: a new list of recorded lines, the mix from the lines it holds, the
// production from its committed copy.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/files/DurableWrite.h"
#include "support/ShownScreens.h"
#include "support/StoreFixture.h"
#include "zepgen/ReplaceFile.h"
#include "zepxml/XML.h"

using namespace storetest;
using ZEP::String;

namespace {

constexpr char kCode[] = "P123456789";

struct Damage {
    char const* name;
    std::string (*apply)(std::string const& whole);
};

Damage const kDamages[] = {
    {"Empty", [](std::string const&) { return std::string(); }},
    {"CutShort", [](std::string const& whole) { return whole.substr(0, whole.size() / 2); }},
};

void PrintTo(Damage const& damage, std::ostream* out) { *out << damage.name; }

class DamagedFilesTest : public StoreFixture, public ::testing::WithParamInterface<Damage> {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        store.screens = &screens;
        SetProfile(u"AudioScene", u"Act 1");
        SetProfile(u"AudioCharacter", u"Lady Macbeth");
    }

    // Damages the file and gives the bytes it then holds.
    std::string DamageFile(std::string const& path)
    {
        std::string const damaged = GetParam().apply(testsupport::ReadFile(path));
        testsupport::WriteFile(path, damaged);
        return damaged;
    }

    // The one OK box shown names the file and the name it is kept under, which holds kept.
    void ExpectToldAndKept(std::string const& path, std::string const& kept)
    {
        ASSERT_EQ(screens.Asked().size(), 1u);
        std::string const told = screens.Asked()[0];
        EXPECT_NE(told.find(path), std::string::npos) << told;
        EXPECT_NE(told.find(path + ".damaged"), std::string::npos) << told;
        EXPECT_EQ(testsupport::ReadFile(path + ".damaged"), kept);
    }

    void OpenHamlet()
    {
        store.CreateProduction(u"Hamlet", u"W", u"B");
        store.currentProduction->ProductionCode = Z(kCode);
        for (char16_t const* scene : {u"Act 1", u"Act 2"})
            store.editing.AddScene(scene);
        std::filesystem::create_directories(dir.Dir() / "Mixings" / kCode);
    }

    ShownScreens screens;
};

TEST_P(DamagedFilesTest, ARoleRecordingIsKeptAndANewListStarted)
{
    store.currentJob = std::make_unique<ProductionRecord>(u"Macbeth", u"Macbeth", u"W", u"B");
    store.currentJob->ProductionCode = Z(kCode);
    std::filesystem::create_directories(dir.Dir() / "Recordings" / kCode);
    std::string const file = InData(std::string("Recordings/") + kCode + "/" + kCode + "_LadyMacbeth.xml");
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    ZEP::XMLTag* scene = store.recordings.document->TopTag()->FindNestedTag(u"Scenes")->NestTag(
        u"Scene", String(), u"Name", u"Act 1");
    for (int i = 0; i < 2000; ++i)
        scene->NestTag(u"Line", Z("take" + std::to_string(i)));
    store.recordings.AddRecordedLine(u"last");
    std::string const damaged = DamageFile(file);

    store.recordings.document.reset();
    screens.calls.clear();
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    ExpectToldAndKept(file, damaged);
    EXPECT_EQ(store.recordings.CountRecordedLines(), 0);
    store.recordings.AddRecordedLine(u"again");
    EXPECT_EQ(store.recordings.CountRecordedLines(), 1);
    EXPECT_NE(testsupport::ReadFile(file).find("again"), std::string::npos);
}

TEST_P(DamagedFilesTest, AMixFileDoesNotStopTheMixer)
{
    OpenHamlet();
    for (char16_t const* line : {u"1", u"2", u"3"})
        ASSERT_EQ(testsupport::ErrorText(store.mix.AppendMixLine(u"Act 1", u"Zoë", line)), "");
    std::string const file = InData(std::string("Mixings/") + kCode + "/" + kCode + "_mix.xml");
    std::string const damaged = DamageFile(file);

    screens.calls.clear();
    EXPECT_EQ(testsupport::ErrorText(store.mix.AppendMixLine(u"Act 1", u"O'Brien", u"4")), "");
    ExpectToldAndKept(file, damaged);
    EXPECT_EQ(store.mix.CountMixLines(u"Act 1"), 4);
    EXPECT_EQ(testsupport::ErrorText(store.mix.AppendMixLine(u"Act 2", u"O'Brien", u"5")), "");
    EXPECT_EQ(store.mix.CountMixLines(String()), 5);
    EXPECT_EQ(screens.Asked().size(), 1u);
}

TEST_P(DamagedFilesTest, AProductionFileIsKeptAndTheCommittedCopyOpened)
{
    OpenHamlet();
    std::string const file = InData("Hamlet_Production.xml");
    testsupport::WriteFile(InData("Hamlet_Committed.xml"), testsupport::ReadFile(file));
    store.editing.AddScene(u"Act 3, not committed");
    std::string const damaged = DamageFile(file);

    store.currentProduction.reset();
    screens.calls.clear();
    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
    ExpectToldAndKept(file, damaged);
    EXPECT_EQ(store.currentProduction->Scenes.Size(), 2u);
    EXPECT_EQ(U8(store.currentProduction->ProductionCode), kCode);
    EXPECT_EQ(testsupport::ReadFile(file), testsupport::ReadFile(InData("Hamlet_Committed.xml")));
}

TEST_P(DamagedFilesTest, AProductionNeverCommittedIsKeptAndTheErrorNamesItsFile)
{
    OpenHamlet();
    std::string const file = InData("Hamlet_Production.xml");
    std::string const damaged = DamageFile(file);

    store.currentProduction.reset();
    screens.calls.clear();
    std::string const error = testsupport::ErrorText(store.OpenProduction(u"Hamlet"));
    EXPECT_NE(error.find(file), std::string::npos) << error;
    ExpectToldAndKept(file, damaged);
    EXPECT_FALSE(store.currentProduction);
    // A second start finds no file and says so again, without the damaged copy being touched.
    EXPECT_NE(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
    EXPECT_EQ(testsupport::ReadFile(file + ".damaged"), damaged);
}

TEST_P(DamagedFilesTest, AJobFileIsKeptAndTheJobCanBeFetchedAgain)
{
    ProductionRecord job(u"Macbeth", u"Macbeth", u"W", u"B");
    job.ProductionCode = Z(kCode);
    for (char16_t const* character : {u"Lady Macbeth", u"Zoë Ærø-Łódź", u"Офелия"})
        job.Characters.AddWithSort(String(character));
    ZEP::XML document(u"CastOrCrewJob");
    WriteProductionRecord(job, document);
    std::string const file = InData("Macbeth_Job.xml");
    ASSERT_EQ(testsupport::ErrorText(document.Write(Z(file))), "");
    SetProfile(u"Job", u"Hamlet");
    std::string const damaged = DamageFile(file);

    EXPECT_NE(testsupport::ErrorText(store.OpenJob(u"Macbeth")), "");
    ExpectToldAndKept(file, damaged);
    EXPECT_NE(screens.Asked()[0].find("Update Job"), std::string::npos) << screens.Asked()[0];
    EXPECT_FALSE(store.currentJob);
    EXPECT_EQ(U8(Profile(u"Job")), "Hamlet");
    // The next start finds no file and tells nothing more; the copy kept is untouched.
    EXPECT_NE(testsupport::ErrorText(store.OpenJob(u"Macbeth")), "");
    EXPECT_EQ(screens.Asked().size(), 1u);
    EXPECT_EQ(testsupport::ReadFile(file + ".damaged"), damaged);
}

// A link in place of a file of the store: set aside at the next save and told, the file it
// leads to unchanged.
TEST_P(DamagedFilesTest, ALinkInPlaceOfAFileIsSetAsideAtTheNextSave)
{
    OpenHamlet();
    testsupport::TempFolder outside{"store-outside"};
    std::string const passwd =
        outside.Write("passwd copy", GetParam().apply("root:x:0:0:root:/root:/bin/bash\n"));
    std::string const file = InData("Hamlet_Production.xml");
    std::filesystem::remove(file);
    std::filesystem::create_symlink(passwd, file);
    screens.calls.clear();
    store.editing.AddScene(u"Act 3");
    EXPECT_EQ(outside.Read("passwd copy"), GetParam().apply("root:x:0:0:root:/root:/bin/bash\n"));
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_NE(testsupport::ReadFile(file).find("Act 3"), std::string::npos);
    EXPECT_EQ(std::filesystem::read_symlink(file + ".damaged"), passwd);
    ASSERT_EQ(screens.Asked().size(), 1u);
    std::string const told = screens.Asked()[0];
    EXPECT_NE(told.find("A link was found where a file of the program should be."), std::string::npos)
        << told;
    EXPECT_NE(told.find(file + "\nIt is kept as " + file + ".damaged"), std::string::npos) << told;
}

using UnsavedSettingsTest = StoreFixture;

// A settings write that fails is told once, logged each time, and told again after one succeeded.
TEST_F(UnsavedSettingsTest, AFailedSettingsWriteIsToldOnceAndLogged)
{
    ShownScreens screens;
    store.screens = &screens;
    // The settings store's new file finds no room on the disk.
    std::shared_ptr<void> const room(nullptr, [](void*) { platform::files::SetDurableWriteTestHook({}); });
    int const logged = LoggedErrors();
    platform::files::SetDurableWriteTestHook({0, 0, 0, ENOSPC});
    store.settings.WriteProfile(u"AudioScene", u"Act 2 — Офелия");
    store.settings.WriteProfile(u"AudioCharacter", u"Zoë Ærø-Łódź");
    EXPECT_EQ(screens.Asked().size(), 1u);
    EXPECT_EQ(LoggedErrors(), logged + 2);
    platform::files::SetDurableWriteTestHook({});
    store.settings.WriteProfile(u"AudioScene", u"Act 2 — Офелия");
    EXPECT_EQ(U8(Profile(u"AudioScene")), "Act 2 — Офелия");
    platform::files::SetDurableWriteTestHook({0, 0, 0, ENOSPC});
    store.settings.WriteProfile(u"AudioScene", u"Act 3");
    platform::files::SetDurableWriteTestHook({});
    EXPECT_EQ(screens.Asked().size(), 2u);
    EXPECT_EQ(U8(Profile(u"AudioScene")), "Act 2 — Офелия");
    store.screens = nullptr;
}

INSTANTIATE_TEST_SUITE_P(StoreFiles, DamagedFilesTest, ::testing::ValuesIn(kDamages),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
