// The received lines the mixer steps through per scene and character, and nextlines.cfg.
#include <gtest/gtest.h>

#include "support/ShownScreens.h"
#include "support/StoreFixture.h"

using namespace storetest;
using ZEP::String;

namespace {

// The same production code names the folder, each received role recording and each wave, all
// matched literally below.
constexpr char kCode[] = "P123456789";

// A whole list as it is written now, and one written before lists carried their end line.
std::string Whole(std::string const& lines) { return lines + "End of the next lines\r\n" + '\0'; }
// Both forms end with a zero byte. The cut test treats a list missing only that byte as whole.
std::string Old(std::string const& lines) { return lines + '\0'; }

class NextLinesTest : public StoreFixture {
protected:
    // The MixerScene and MixerCharacter profile values choose which received lines are stepped,
    // counted and used.
    void SetUp() override
    {
        StoreFixture::SetUp();
        store.currentProduction = std::make_unique<ProductionRecord>(u"Hamlet", u"Hamlet", u"W", u"B");
        store.currentProduction->ProductionCode = Z(kCode);
        std::filesystem::create_directories(Folder());
        SetProfile(u"MixerScene", u"Act 1");
        SetProfile(u"MixerCharacter", u"Hamlet");
    }

    std::filesystem::path Folder() const { return dir.Dir() / "Mixings" / kCode; }
    // Each line of the file reads "scene+++character+++position", with a zero-based position.
    std::string NextLines() const { return (Folder() / "nextlines.cfg").string(); }

    // A received role recording of the character with the scenes' lines.
    void Receive(std::string const& safeCharacter,
                 std::vector<std::pair<std::string, std::vector<std::string>>> const& scenes)
    {
        // The role recording file is named "<code>_<safe character>.xml". Each Line's text is both
        // the name of a wave and the text shown to the mixer.
        std::string text =
            "<?xml version=\"1.0\"?>\r\n<RoleRecording>\r\n<Status>Dispatched</Status>\r\n<Scenes>\r\n";
        for (auto const& [scene, lines] : scenes) {
            text += "<Scene Name=\"" + scene + "\">\r\n";
            for (auto const& line : lines)
                text += "<Line>" + line + "</Line>\r\n";
            text += "</Scene>\r\n";
        }
        text += "</Scenes>\r\n</RoleRecording>\r\n";
        testsupport::WriteFile((Folder() / (std::string(kCode) + "_" + safeCharacter + ".xml")).string(),
                               text);
    }

    std::string Wave(std::string const& safeCharacter, std::string const& line) const
    {
        return (Folder() / (std::string(kCode) + "_" + safeCharacter + "_" + line + ".wav")).string();
    }

    // The path starts as "old", so a step that finds nothing shows up as an empty path rather than
    // a stale one.
    std::string Step(int step)
    {
        String path = u"old";
        store.nextLines.StepUnmixedLine(path, step);
        return U8(path);
    }

    int Position(char16_t const* scene, char16_t const* character)
    {
        return store.nextLines.unmixedLineIndexMap[scene][character];
    }
};

TEST_F(NextLinesTest, ThePositionOfTheFileIsWhereMixingGoesOn)
{
    Receive("Hamlet", {{"Act 1", {"1", "2", "3", "4", "5"}}});
    testsupport::WriteFile(NextLines(), Old("Act 1+++Hamlet+++3\r\n"));
    store.nextLines.LoadNextLines();
    // The position read from the file is zero-based, so 3 shows the fourth line, "4". The count
    // covers all five lines, whatever the position.
    EXPECT_EQ(Step(0), Wave("Hamlet", "4"));
    EXPECT_EQ(U8(store.nextLines.mixerText), "4");
    EXPECT_EQ(store.nextLines.CountUnmixedLines(), 5);
}

TEST_F(NextLinesTest, UsingALineMovesOnAndSavesUntilTheLast)
{
    Receive("Hamlet", {{"Act 1", {"1", "2", "3", "4", "5"}}});
    testsupport::WriteFile(NextLines(), Old("Act 1+++Hamlet+++3\r\n"));
    store.nextLines.LoadNextLines();
    Step(0);
    store.nextLines.UseUnmixedLine();
    // Using a line moves on one and writes the file in the form with the end line. On the last
    // line (4 of 0..4) the position stays put, and the file is written again the same.
    EXPECT_EQ(Position(u"Act 1", u"Hamlet"), 4);
    EXPECT_EQ(testsupport::ReadFile(NextLines()), Whole("Act 1+++Hamlet+++4\r\n"));
    store.nextLines.UseUnmixedLine();
    EXPECT_EQ(Position(u"Act 1", u"Hamlet"), 4);
    EXPECT_EQ(testsupport::ReadFile(NextLines()), Whole("Act 1+++Hamlet+++4\r\n"));
}

TEST_F(NextLinesTest, SavingChangesOnlyItsOwnEntry)
{
    testsupport::WriteFile(NextLines(),
                           Whole("Act 2+++Horatio+++1\r\nAct 1+++Hamlet+++2\r\nAct 1+++Ophelia+++0\r\n"));
    // Saving replaces Horatio's entry and adds Ghost's. The file is written back sorted by scene
    // and then by character, so the Act 1 entries move ahead.
    store.nextLines.SaveNextLine(u"Act 2", u"Horatio", 5);
    store.nextLines.SaveNextLine(u"Act 2", u"Ghost", 1);
    EXPECT_EQ(
        testsupport::ReadFile(NextLines()),
        Whole("Act 1+++Hamlet+++2\r\nAct 1+++Ophelia+++0\r\nAct 2+++Ghost+++1\r\nAct 2+++Horatio+++5\r\n"));
    // Saving leaves the positions in memory alone.
    EXPECT_EQ(store.nextLines.unmixedLineIndexMap.Size(), 0u);
}

TEST_F(NextLinesTest, LinesWithoutSeparatorsAndScenesWithoutCharacters)
{
    testsupport::WriteFile(NextLines(),
                           std::string("no separator\r\nAct 3+++\r\nAct 1+++Hamlet+++2\r\n") + '\0');
    // A line without "+++" is dropped. "Act 3+++" still makes a scene with no characters, which is
    // why two scenes load.
    store.nextLines.LoadNextLines();
    ASSERT_EQ(store.nextLines.unmixedLineIndexMap.Size(), 2u);
    EXPECT_EQ(store.nextLines.unmixedLineIndexMap[u"Act 3"].Size(), 0u);
    EXPECT_EQ(Position(u"Act 1", u"Hamlet"), 2);
    // Loading again replaces what was there.
    testsupport::WriteFile(NextLines(), Old("Act 2+++Ghost+++1\r\n"));
    store.nextLines.LoadNextLines();
    ASSERT_EQ(store.nextLines.unmixedLineIndexMap.Size(), 1u);
    EXPECT_EQ(Position(u"Act 2", u"Ghost"), 1);
}

TEST_F(NextLinesTest, ADamagedFileIsKeptAsideToldAndItsWholeLinesGoOn)
{
    ShownScreens screens;
    store.screens = &screens;
    std::string const whole = "Act 1+++Hamlet+++2\r\nAct 1+++Ophelia+++4\r\n";
    struct Case {
        char const* name;
        // A list written whole, the end line last, is compared against each case's kept positions.
        std::string bytes; // empty with folder set: a folder stands there
        bool folder;
        std::vector<std::pair<char16_t const*, int>> kept; // Act 1 positions that go on
    } const cases[] = {
        {"empty", "", false, {}},
        {"cut in a number", whole + "Act 2+++Ghost+++1", false, {{u"Hamlet", 2}, {u"Ophelia", 4}}},
        {"cut in a line", "Act 1+++Hamlet+++2\r\nAct 1+++Oph", false, {{u"Hamlet", 2}}},
        {"cut after a line end",
         "Act 1+++Hamlet+++2\r\nAct 1+++Ophelia+++4\r\n",
         false,
         {{u"Hamlet", 2}, {u"Ophelia", 4}}},
        {"cut in the end line", whole + "End of the next", false, {{u"Hamlet", 2}, {u"Ophelia", 4}}},
        {"zero-filled tail", "Act 1+++Hamlet+++2\r\n" + std::string(64, '\0'), false, {{u"Hamlet", 2}}},
        {"zero-filled", std::string(512, '\0'), false, {}},
        {"a folder", "", true, {}},
    };
    // Each case is run through both loading and saving, because either of them may be the first to
    // meet a damaged file.
    for (bool saving : {false, true})
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (saving ? ", saving" : ", loading"));
            // remove_all is used because the previous case may have left a folder at either name.
            std::filesystem::remove_all(NextLines());
            std::filesystem::remove_all(NextLines() + ".damaged");
            // A folder with something inside, standing where the file should be, has to be set
            // aside whole, contents and all.
            if (c.folder)
                std::filesystem::create_directories(std::filesystem::path(NextLines()) / "inside");
            else
                testsupport::WriteFile(NextLines(), c.bytes);
            screens.calls.clear();
            if (saving)
                store.nextLines.SaveNextLine(u"Act 2", u"Horatio", 3);
            else
                store.nextLines.LoadNextLines();

            // Told once, with the file's name and where it is kept; never that the disc is full.
            ASSERT_EQ(screens.Asked().size(), 1u);
            EXPECT_NE(screens.Asked()[0].find(NextLines() + ".damaged"), std::string::npos)
                << screens.Asked()[0];
            EXPECT_EQ(screens.Asked()[0].find("Free some space"), std::string::npos) << screens.Asked()[0];
            if (c.folder) {
                EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(NextLines() + ".damaged") /
                                                          "inside"));
            } else {
                EXPECT_EQ(testsupport::ReadFile(NextLines() + ".damaged"), c.bytes);
            }
            // The whole lines go on, in memory and in the file written again.
            std::string expected;
            for (auto const& [character, position] : c.kept)
                expected += "Act 1+++" + U8(character) + "+++" + std::to_string(position) + "\r\n";
            if (saving) {
                expected += "Act 2+++Horatio+++3\r\n";
            } else {
                for (auto const& [character, position] : c.kept)
                    EXPECT_EQ(Position(u"Act 1", character), position);
            }
            // Saving always writes the file again. Loading writes it again only when some whole
            // lines survived, so an empty loading case leaves the file unchecked.
            if (saving || !c.kept.empty()) {
                EXPECT_EQ(testsupport::ReadFile(NextLines()), Whole(expected));
            }
            // The next start reads the file it finds and tells nothing.
            screens.calls.clear();
            // After the damage is set aside, the file that is left loads without telling the user
            // anything.
            store.nextLines.LoadNextLines();
            EXPECT_TRUE(screens.Asked().empty());
        }
}

TEST_F(NextLinesTest, SteppingStopsAtBothEnds)
{
    Receive("Hamlet", {{"Act 1", {"1", "2", "3"}}});
    // The first look at a character shows its first line.
    EXPECT_EQ(Step(1), Wave("Hamlet", "1"));
    EXPECT_EQ(Step(-1), "");
    EXPECT_EQ(Position(u"Act 1", u"Hamlet"), 0);
    EXPECT_EQ(U8(store.nextLines.mixerText), "1");
    EXPECT_EQ(Step(1), Wave("Hamlet", "2"));
    EXPECT_EQ(Step(1), Wave("Hamlet", "3"));
    // Stepping past the last line gives an empty path and keeps the position at 2, the last index
    // of three lines.
    EXPECT_EQ(Step(1), "");
    EXPECT_EQ(Position(u"Act 1", u"Hamlet"), 2);
    EXPECT_EQ(U8(store.nextLines.mixerText), "3");
    EXPECT_EQ(Step(-1), Wave("Hamlet", "2"));
    // Stepping alone saves nothing.
    EXPECT_FALSE(std::filesystem::exists(NextLines()));
}

TEST_F(NextLinesTest, LastLine)
{
    Receive("Hamlet", {{"Act 1", {"1", "2", "3"}}});
    String path;
    // The first call, with no position yet, gives the first line. The second call jumps to the
    // scene's last line, so with three lines the position becomes 2.
    store.nextLines.GetUnmixedLinePath(path);
    EXPECT_EQ(U8(path), Wave("Hamlet", "1")) << "no position yet: the first line";
    store.nextLines.GetUnmixedLinePath(path);
    EXPECT_EQ(U8(path), Wave("Hamlet", "3"));
    EXPECT_EQ(Position(u"Act 1", u"Hamlet"), 2);
}

TEST_F(NextLinesTest, ACharacterIsStoredAndFoundByItsSafeName)
{
    SetProfile(u"MixerCharacter", u"Lady Macbeth");
    Receive("LadyMacbeth", {{"Act 1", {"1", "2"}}});
    // The profile holds "Lady Macbeth", but waves, positions and nextlines.cfg all use
    // "LadyMacbeth".
    EXPECT_EQ(Step(0), Wave("LadyMacbeth", "1"));
    EXPECT_EQ(store.nextLines.CountUnmixedLines(), 2);
    store.nextLines.UseUnmixedLine();
    EXPECT_EQ(Position(u"Act 1", u"LadyMacbeth"), 1);
    EXPECT_EQ(testsupport::ReadFile(NextLines()), Whole("Act 1+++LadyMacbeth+++1\r\n"));
}

TEST_F(NextLinesTest, NothingToShow)
{
    Receive("Hamlet", {{"Act 1", {"1", ".."}}, {"Act 2", {}}});
    struct Case {
        char16_t const* scene;
        char16_t const* character;
    } const cases[] = {
        {u"", u"Hamlet"}, // no scene chosen
        {u"Act 1", u"..."}, // nothing of the name is file-safe
        {u"Act 1", u"Horatio"}, // no lines received from him
        {u"Act 2", u"Hamlet"}, // a scene without lines
        {u"Act 9", u"Hamlet"}, // a scene not received
    };
    for (auto const& c : cases) {
        SetProfile(u"MixerScene", c.scene);
        SetProfile(u"MixerCharacter", c.character);
        // Each case gives an empty path and a count of zero, whichever of the scene, character or
        // received lines is missing.
        EXPECT_EQ(Step(0), "") << U8(c.scene) << " " << U8(c.character);
        EXPECT_EQ(store.nextLines.CountUnmixedLines(), 0);
    }
    // A received line naming a path outside the folder is not shown.
    SetProfile(u"MixerScene", u"Act 1");
    SetProfile(u"MixerCharacter", u"Hamlet");
    EXPECT_EQ(Step(0), Wave("Hamlet", "1"));
    // The ".." line is skipped, so stepping past "1" finds nothing and mixerText stays "1".
    EXPECT_EQ(Step(1), "");
    EXPECT_EQ(U8(store.nextLines.mixerText), "1");
    // Using a line of a character never shown is logged and changes nothing.
    SetProfile(u"MixerCharacter", u"Ghost");
    store.nextLines.UseUnmixedLine();
    EXPECT_FALSE(std::filesystem::exists(NextLines()));
}

// A fresh mix document loads nextlines.cfg and drops the "Other" entries from another production,
// keeping only Hamlet's position 2.
TEST_F(NextLinesTest, ANewMixDocumentOfAnotherProductionLoadsItsPositions)
{
    testsupport::WriteFile(NextLines(), Old("Act 1+++Hamlet+++2\r\n"));
    store.currentProduction->Scenes.Add(String(u"Act 1"));
    store.nextLines.unmixedLineIndexMap.Add(u"Other", ZEP::Map<int, String>("other"));
    ASSERT_EQ(testsupport::ErrorText(store.mix.AppendMixLine(u"Act 1", u"Hamlet", u"1")), "");
    ASSERT_EQ(store.nextLines.unmixedLineIndexMap.Size(), 1u);
    EXPECT_EQ(Position(u"Act 1", u"Hamlet"), 2);
}

// A list cut at any byte is told from a whole one: every cut short of the end line is set aside,
// and a cut after it loses nothing.
TEST_F(NextLinesTest, AListCutAtAnyByteIsToldFromAWholeOne)
{
    // Four entries with non-ASCII names are saved. Then each prefix of the whole file, from one
    // byte up to all but the last, is loaded in turn.
    ShownScreens screens;
    store.screens = &screens;
    for (int i = 0; i < 4; ++i)
        store.nextLines.SaveNextLine(u"Akt Ünë", Z("Zoë " + std::to_string(i)), i + 1);
    std::string const whole = testsupport::ReadFile(NextLines());
    size_t const endLine = whole.rfind("End of the next lines");
    ASSERT_NE(endLine, std::string::npos);
    for (size_t cut = 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::filesystem::remove_all(NextLines() + ".damaged");
        testsupport::WriteFile(NextLines(), whole.substr(0, cut));
        screens.calls.clear();
        store.nextLines.LoadNextLines();
        // Only the prefix that lacks just the final zero byte counts as whole. Every shorter one
        // is told to the user and moved to ".damaged".
        bool const intact = cut >= whole.size() - 1; // only the zero byte is missing
        EXPECT_EQ(screens.Asked().empty(), intact) << (screens.Asked().empty() ? "" : screens.Asked()[0]);
        EXPECT_EQ(std::filesystem::exists(NextLines() + ".damaged"), !intact);
        // A cut anywhere inside the end line still keeps all four entries, although the file is
        // set aside.
        if (cut > endLine) {
            EXPECT_EQ(store.nextLines.unmixedLineIndexMap[u"Akt Ünë"].Size(), 4u);
        }
    }
}

} // namespace
