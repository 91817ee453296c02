// The production mix: lines added to the scenes of the mix file, their waves, counting and
// removing them, and a recorded take going into the mix while a production is open.
#include <gtest/gtest.h>

#include <regex>

#include "support/StoreFixture.h"
#include "zepxml/XML.h"

using namespace storetest;
using ZEP::String;

namespace {

// The production code names the mix folder and the mix file "<code>_mix.xml", and it starts every
// wave name; the raw XML and the path pattern further down spell it out in full, so they must
// change with it.
constexpr char kCode[] = "P123456789";

class MixFileTest : public StoreFixture {
protected:
    // Each test starts with a production that has three scenes, in order. The mix folder already
    // exists, so a check that no mix file exists is about the file alone, not about a missing
    // folder.
    void SetUp() override
    {
        StoreFixture::SetUp();
        store.currentProduction = std::make_unique<ProductionRecord>(u"Macbeth", u"Macbeth", u"W", u"B");
        store.currentProduction->ProductionCode = Z(kCode);
        for (char16_t const* scene : {u"Act 1", u"Act 2", u"Act 3"})
            store.currentProduction->Scenes.Add(String(scene));
        std::filesystem::create_directories(Folder());
    }

    std::filesystem::path Folder() const { return dir.Dir() / "Mixings" / kCode; }
    // The mix file sits inside the production's folder under Mixings. Its top tag must be
    // "<code>_mix", which Scenes() checks.
    std::string MixFile() const { return (Folder() / (std::string(kCode) + "_mix.xml")).string(); }

    // "scene: character/file, ..." per scene of the file, in order.
    std::vector<std::string> Scenes() const
    {
        // A file that can't be read gives the single entry "unreadable". The comparison against
        // the expected scenes then fails visibly, and the code never walks a missing top tag. The
        // returned error is owned here and is deleted.
        ZEP::XML mix;
        if (ZEP::ErrorInfo* error = mix.ReadFile(Z(MixFile()))) {
            delete error;
            return {"unreadable"};
        }
        std::vector<std::string> scenes;
        EXPECT_EQ(U8(mix.TopTag()->GetName()), std::string(kCode) + "_mix");
        ZEP::XMLTag* list = mix.TopTag()->FindNestedTag(u"Scenes");
        // A file without a Scenes tag gives an empty list rather than a crash.
        for (size_t s = 0; list && s < list->NoOfNestedTags(); ++s) {
            ZEP::XMLTag* scene = list->GetNestedTag(s);
            // A scene's first attribute is taken as its name. Each line must carry Character first
            // and File second, and the checks below assert that order by name.
            std::string text = U8(scene->GetAttrVal(0)) + ":";
            for (size_t l = 0; l < scene->NoOfNestedTags(); ++l) {
                ZEP::XMLTag* line = scene->GetNestedTag(l);
                EXPECT_EQ(U8(line->GetAttrName(0)), "Character");
                EXPECT_EQ(U8(line->GetAttrName(1)), "File");
                text += " " + U8(line->GetAttrVal(0)) + "/" + U8(line->GetAttrVal(1));
            }
            scenes.push_back(text);
        }
        return scenes;
    }

    // The store reports success as an empty error text, so every test compares against "".
    std::string Add(char16_t const* scene, char16_t const* character, char16_t const* file)
    {
        return testsupport::ErrorText(store.mix.AppendMixLine(scene, character, file));
    }
};

// The first line written brings in all of the production's scenes in production order, empty ones
// included. Repeated lines are kept, not merged.
TEST_F(MixFileTest, TheFirstLineMakesTheProductionsScenes)
{
    EXPECT_EQ(Add(u"Act 2", u"Lady Macbeth", u"7"), "");
    EXPECT_EQ(Scenes(), (std::vector<std::string>{"Act 1:", "Act 2: Lady Macbeth/7", "Act 3:"}));
    EXPECT_EQ(Add(u"Act 2", u"Banquo", u"3"), "");
    EXPECT_EQ(Add(u"Act 2", u"Lady Macbeth", u"7"), "");
    EXPECT_EQ(
        Scenes(),
        (std::vector<std::string>{"Act 1:", "Act 2: Lady Macbeth/7 Banquo/3 Lady Macbeth/7", "Act 3:"}));
}

// An unknown scene reports no error. It creates no file at first, and once the file exists it
// leaves every byte unchanged.
TEST_F(MixFileTest, ASceneTheProductionLacksWritesNothing)
{
    EXPECT_EQ(Add(u"Act 9", u"Banquo", u"1"), "");
    EXPECT_FALSE(std::filesystem::exists(MixFile()));
    EXPECT_EQ(Add(u"Act 1", u"Banquo", u"1"), "");
    std::string const before = testsupport::ReadFile(MixFile());
    EXPECT_EQ(Add(u"Act 9", u"Banquo", u"2"), "");
    EXPECT_EQ(testsupport::ReadFile(MixFile()), before);
}

// Each insert goes before the line at mixInsertionIndex, counted on the current list. Starting
// from 1 2 3: index 0 gives a 1 2 3; index 2 then points at "2", giving a 1 b 2 3; index 99 is
// past the end, so c is appended.
TEST_F(MixFileTest, InsertingGoesBeforeTheInsertionIndex)
{
    for (char16_t const* file : {u"1", u"2", u"3"})
        ASSERT_EQ(Add(u"Act 1", u"Banquo", file), "");
    struct Case {
        uint64_t index;
        char16_t const* file;
    } const cases[] = {{0, u"a"}, {2, u"b"}, {99, u"c"}};
    for (auto const& c : cases) {
        store.mix.mixInsertionIndex = c.index;
        EXPECT_EQ(testsupport::ErrorText(store.mix.InsertMixLine(u"Act 1", u"Hecate", c.file)), "");
    }
    EXPECT_EQ(Scenes()[0], "Act 1: Hecate/a Banquo/1 Hecate/b Banquo/2 Banquo/3 Hecate/c");
}

TEST_F(MixFileTest, LinePathsCountsAndTheMixersIndex)
{
    SetProfile(u"MixerScene", u"Act 2");
    ASSERT_EQ(Add(u"Act 2", u"Lady Macbeth", u"7"), "");
    ASSERT_EQ(Add(u"Act 2", u"Banquo", u"3"), "");
    ASSERT_EQ(Add(u"Act 3", u"Banquo", u"4"), "");
    String path = u"untouched";
    ASSERT_TRUE(store.mix.GetMixLinePath(0, path));
    EXPECT_EQ(U8(path), (Folder() / "P123456789_LadyMacbeth_7.wav").string());
    ASSERT_TRUE(store.mix.GetMixLinePath(1, path));
    EXPECT_EQ(U8(path), (Folder() / "P123456789_Banquo_3.wav").string());
    // The last successful lookup, index 1, becomes the scene's current line.
    EXPECT_EQ(store.mix.mixedLineIndexMap[u"Act 2"], 1);

    path = u"untouched";
    // An index past the scene's end, or a negative one, fails. It leaves both the path and the
    // current line as they were.
    EXPECT_FALSE(store.mix.GetMixLinePath(2, path));
    EXPECT_FALSE(store.mix.GetMixLinePath(-1, path));
    EXPECT_EQ(U8(path), "untouched");
    EXPECT_EQ(store.mix.mixedLineIndexMap[u"Act 2"], 1);

    struct Count {
        char16_t const* scene;
        int lines;
    } const counts[] = {{u"Act 1", 0}, {u"Act 2", 2}, {u"Act 3", 1}, {u"", 3}, {u"Act 9", 0}};
    for (auto const& c : counts)
        EXPECT_EQ(store.mix.CountMixLines(c.scene), c.lines) << U8(c.scene);
}

// RemoveMixLine removes the scene's current line and moves the current line back one. Current 2 of
// three removes "3" and becomes 1; current 0 removes "1" and stays 0; current -1 removes nothing.
TEST_F(MixFileTest, RemovingTheCurrentLine)
{
    SetProfile(u"MixerScene", u"Act 1");
    struct Case {
        int current;
        int after;
        char const* left;
    } const cases[] = {{2, 1, "Act 1: Banquo/1 Banquo/2"},
                       {0, 0, "Act 1: Banquo/2 Banquo/3"},
                       {-1, -1, "Act 1: Banquo/1 Banquo/2 Banquo/3"}};
    for (auto const& c : cases) {
        // Each case rebuilds the same three lines from a fresh file, so one removal can't carry
        // into the next case.
        std::filesystem::remove(MixFile());
        for (char16_t const* file : {u"1", u"2", u"3"})
            ASSERT_EQ(Add(u"Act 1", u"Banquo", file), "");
        // The map is cleared so that the only current line is the one the case sets.
        store.mix.mixedLineIndexMap.RemoveAll();
        store.mix.mixedLineIndexMap.Add(u"Act 1", c.current);
        store.mix.RemoveMixLine();
        EXPECT_EQ(store.mix.mixedLineIndexMap[u"Act 1"], c.after) << c.current;
        EXPECT_EQ(Scenes()[0], c.left) << c.current;
    }
    // The last line of a scene leaves no current line.
    std::filesystem::remove(MixFile());
    ASSERT_EQ(Add(u"Act 1", u"Banquo", u"1"), "");
    store.mix.mixedLineIndexMap[u"Act 1"] = 0;
    store.mix.RemoveMixLine();
    EXPECT_EQ(store.mix.mixedLineIndexMap[u"Act 1"], -1);
    EXPECT_EQ(Scenes()[0], "Act 1:");
}

// File names with a separator or "..", an empty name, or one already carrying an extension are
// refused, and so is an empty character. None of these creates the mix file.
TEST_F(MixFileTest, FileNamesThatWouldLeaveTheFolderAreRefused)
{
    for (char16_t const* file : {u"../x", u"a/b", u"", u"..", u"7.wav"})
        EXPECT_NE(Add(u"Act 1", u"Banquo", file), "") << U8(file);
    EXPECT_NE(Add(u"Act 1", u"", u"1"), "");
    EXPECT_FALSE(std::filesystem::exists(MixFile()));
    // A character with nothing file-safe in its name still has a wave of its own in the folder.
    ASSERT_EQ(Add(u"Act 1", u"...", u"1"), "");
    SetProfile(u"MixerScene", u"Act 1");
    String wave;
    ASSERT_TRUE(store.mix.GetMixLinePath(0, wave));
    // The character name falls back to "x" followed by eight hex digits, which keeps the wave
    // inside the folder.
    EXPECT_TRUE(
        std::regex_match(U8(wave), std::regex(".*/Mixings/P123456789/P123456789_x[0-9a-f]{8}_1\\.wav")))
        << U8(wave);
    std::filesystem::remove(MixFile());

    // A mix file edited by hand: its line of a foreign path names no wave.
    testsupport::WriteFile(MixFile(),
                           "<?xml version=\"1.0\"?>\r\n<P123456789_mix>\r\n<Scenes>\r\n"
                           "<Scene Name=\"Act 1\">\r\n<Line Character=\"Banquo\" File=\"..\"/>\r\n"
                           "</Scene>\r\n</Scenes>\r\n</P123456789_mix>\r\n");
    SetProfile(u"MixerScene", u"Act 1");
    String path;
    // A lookup of the hand-edited ".." line fails and leaves the path empty.
    EXPECT_FALSE(store.mix.GetMixLinePath(0, path));
    EXPECT_TRUE(path.IsEmpty());
}

// The unreadable file is renamed with ".damaged" and its bytes are kept. The append then writes a
// fresh file with every scene and logs at least one error.
TEST_F(MixFileTest, AnUnreadableMixFileIsKeptAsideAndTheMixGoesOn)
{
    std::string const broken = "<?xml version=\"1.0\"?>\r\n<P123456789_mix>\r\n<Scenes>\r\n<Scene Name=";
    testsupport::WriteFile(MixFile(), broken);
    EXPECT_EQ(Add(u"Act 1", u"Banquo", u"1"), "");
    EXPECT_EQ(testsupport::ReadFile(MixFile() + ".damaged"), broken);
    EXPECT_EQ(Scenes(), (std::vector<std::string>{"Act 1: Banquo/1", "Act 2:", "Act 3:"}));
    EXPECT_GE(LoggedErrors(), 1);
}

// Without a production, appending reports no error, but nothing is counted and no path is found.
TEST_F(MixFileTest, NoProductionNoMix)
{
    store.currentProduction.reset();
    EXPECT_EQ(Add(u"Act 1", u"Banquo", u"1"), "");
    EXPECT_EQ(store.mix.CountMixLines(u""), 0);
    SetProfile(u"MixerScene", u"Act 1");
    String path;
    EXPECT_FALSE(store.mix.GetMixLinePath(0, path));
}

TEST_F(MixFileTest, ATakeGoesIntoTheMixOfAnOpenProductionElseIntoTheRoleRecording)
{
    // The take's scene and character come from the AudioScene and AudioCharacter profile values,
    // and its file from the name passed in.
    SetProfile(u"AudioScene", u"Act 3");
    SetProfile(u"AudioCharacter", u"Lady Macbeth");
    store.OnLineRecorded(u"12");
    EXPECT_EQ(Scenes(), (std::vector<std::string>{"Act 1:", "Act 2:", "Act 3: Lady Macbeth/12"}));
    // With a production open, the take goes only into the mix; no Recordings folder is made.
    EXPECT_FALSE(std::filesystem::exists(dir.Dir() / "Recordings"));

    store.currentProduction.reset();
    // Only a job is open now, so the take goes into the open role recording and the mix keeps its
    // single line.
    store.currentJob = std::make_unique<ProductionRecord>(u"Macbeth", u"Macbeth", u"W", u"B");
    store.currentJob->ProductionCode = Z(kCode);
    std::filesystem::create_directories(dir.Dir() / "Recordings" / kCode);
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    store.OnLineRecorded(u"13");
    EXPECT_EQ(store.recordings.CountRecordedLines(), 1);
    EXPECT_EQ(Scenes(), (std::vector<std::string>{"Act 1:", "Act 2:", "Act 3: Lady Macbeth/12"}));
}

} // namespace
