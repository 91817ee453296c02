// Links to somewhere outside in place of the user's files and of the program's folders of a
// production or a job: the writes of the director's and the member's roads set each link aside,
// go on in a real folder or file of their own and change nothing where the link leads.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "support/MixPackage.h"
#include "support/ShownScreens.h"

using namespace storetest;
using ZEP::String;

namespace {

namespace fs = std::filesystem;

constexpr char kCode[] = "P123456789";

struct Linked {
    char const* path; // in the data folder
    // Whether the link is kept as "<path>.damaged" and told: a received mix's files go through the
    // durable writer as every other file.
    bool keptAside;
};

Linked const kLinked[] = {
    {"Recordings", true},
    {"Recordings/P123456789", true},
    {"Mixings", true},
    {"Mixings/P123456789", true},
    {"Playbacks", true},
    {"Playbacks/P123456789", true},
    {"Hamlet_Production.xml", true},
    {"ProductionNames.cfg", true},
    {"Recordings/P123456789/P123456789_LadyMacbeth.xml", true},
    {"Mixings/P123456789/P123456789_mix.xml", true},
    {"Mixings/P123456789/nextlines.cfg", true},
    {"Playbacks/P123456789/P123456789.xml", true},
    {"Playbacks/P123456789/P123456789_Hamlet_1.wav", true},
};

void PrintTo(Linked const& linked, std::ostream* out) { *out << linked.path; }

// Everything under folder, links not followed: each path with a file's bytes, a link's target
// or a mark for a folder.
std::map<std::string, std::string> Snapshot(fs::path const& folder)
{
    std::map<std::string, std::string> all;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        std::string const name = fs::relative(it->path(), folder).string();
        if (it->is_symlink())
            all[name] = "link to " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            all[name] = "folder";
        else
            all[name] = testsupport::ReadFile(it->path().string());
    }
    return all;
}

class LinkedFoldersTest : public MixPackageFixture, public ::testing::WithParamInterface<Linked> {
protected:
    void SetUp() override
    {
        MixPackageFixture::SetUp();
        store.screens = &screens;
        SetProfile(u"AudioScene", u"Act 1");
        SetProfile(u"AudioCharacter", u"Lady Macbeth");
        // What accepting the job and receiving the first recordings make.
        fs::create_directories(dir.Dir() / "Recordings" / kCode);
        fs::create_directories(dir.Dir() / "Mixings" / kCode);
    }

    // The director edits the production and mixes; the member records a line and receives the
    // mix. Every file of the table is written in each round.
    void Road(int round)
    {
        std::string const n = std::to_string(round);
        if (round == 1) {
            store.CreateProduction(u"Hamlet", u"W. Shakespeare", u"Arden");
            store.currentProduction->ProductionCode = Z(kCode);
            store.editing.AddScene(u"Act 1");
        } else {
            store.RenameProduction(*store.currentProduction, Z("Hamlet, Prince of Denmark " + n));
        }
        store.editing.AddScene(Z("Scène " + n));
        delete store.mix.AppendMixLine(u"Act 1", u"Ophélie", Z("mixed" + n));
        store.nextLines.SaveNextLine(u"Act 1", u"Zoë Müller", round);

        if (!store.currentJob) {
            store.currentJob = std::make_unique<ProductionRecord>(u"Macbeth", u"Macbeth", u"W", u"B");
            store.currentJob->ProductionCode = Z(kCode);
        }
        store.recordings.OpenRoleRecording(u"Lady Macbeth");
        store.recordings.AddRecordedLine(Z("take" + n));
        AnswerEach({Piece(1, kCode, PackedMix({"Hamlet/1", "Lady Macbeth/" + n}, round))});
        EXPECT_TRUE(store.DownloadJobMix()) << LogText();
    }

    testsupport::TempFolder outside{"store-outside"};
    ShownScreens screens;
};

TEST_P(LinkedFoldersTest, TheWritesOfTheRoadSetALinkAsideAndChangeNothingWhereItLeads)
{
    Road(1);
    // The user's folder or file goes elsewhere and a link to it takes its place.
    fs::path const linked = dir.Dir() / GetParam().path;
    fs::path const away = outside.Dir() / linked.filename();
    ASSERT_TRUE(fs::exists(linked)) << linked;
    fs::rename(linked, away);
    fs::create_symlink(away, linked);
    std::map<std::string, std::string> const before = Snapshot(outside.Dir());

    Road(2);

    EXPECT_EQ(Snapshot(outside.Dir()), before);
    EXPECT_FALSE(fs::is_symlink(linked));
    EXPECT_TRUE(fs::exists(linked));
    fs::path const kept = linked.string() + ".damaged";
    if (GetParam().keptAside) {
        ASSERT_TRUE(fs::is_symlink(kept));
        EXPECT_EQ(fs::read_symlink(kept), away);
        // Told once, with the name it is kept as.
        int boxes = 0;
        for (std::string const& told : screens.Asked())
            boxes +=
                told.find("A link was found where a file of the program should be.") != std::string::npos &&
                told.find(linked.string() + "\nIt is kept as " + kept.string()) != std::string::npos;
        EXPECT_EQ(boxes, 1);
    } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(kept)));
    }
    // The second round's writes are in the data folder.
    EXPECT_NE(testsupport::ReadFile(dir.Path("Hamlet_Production.xml")).find("Scène 2"), std::string::npos);
    EXPECT_NE(testsupport::ReadFile(dir.Path("Mixings/P123456789/P123456789_mix.xml")).find("mixed2"),
              std::string::npos);
    EXPECT_NE(
        testsupport::ReadFile(dir.Path("Recordings/P123456789/P123456789_LadyMacbeth.xml")).find("take2"),
        std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(dir.Dir() / "Playbacks" / kCode / "P123456789_LadyMacbeth_2.wav"));
}

INSTANTIATE_TEST_SUITE_P(StoreFiles, LinkedFoldersTest, ::testing::ValuesIn(kLinked), [](auto const& info) {
    std::string name = info.param.path;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

} // namespace
