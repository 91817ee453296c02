// The director's mixer through its forms: the six screens with their help, the received lines
// of each character heard and used, lines inserted after the last mixed line, removed, and the
// characters found in the Mixings folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "AudioScreensFixture.h"
#include "testsupport/WaitUntil.h"

namespace fs = std::filesystem;
using apptest::Holds;
using ZEP::String;

namespace {

constexpr char kAction[] = "audioactions_placeholder.htm";
constexpr char kCode[] = "P9";

class MixerScreensTest : public apptest::AudioScreensFixture {
protected:
    void SetUp() override
    {
        AudioScreensFixture::SetUp();
        auto production = std::make_unique<ProductionRecord>(u"Hamlet", u"Hamlet", u"W", u"B");
        production->ProductionCode = ZEP::FromStdUTF8(kCode);
        production->AppendScene(u"Act 1");
        production->AppendScene(u"Act 2");
        Store().currentProduction = std::move(production);
        fs::create_directories(Mixings());
        SetProfile(u"MixerScene", "Act 1");
    }

    fs::path Mixings() const { return t.folder.Dir() / "Mixings" / kCode; }

    // A received role recording of the character with its lines in Act 1, each a tone of the
    // given length (short unless told).
    void Receive(std::string const& safe, std::vector<std::string> const& lines, double seconds = 0.2)
    {
        std::string text = "<?xml version=\"1.0\"?>\r\n<RoleRecording>\r\n<Status>Dispatched</Status>\r\n"
                           "<Scenes>\r\n<Scene Name=\"Act 1\">\r\n";
        for (auto const& line : lines) {
            text += "<Line>" + line + "</Line>\r\n";
            apptest::WriteMonoWav(
                (Mixings() / (std::string(kCode) + "_" + safe + "_" + line + ".wav")).string(), 16000,
                apptest::Tone(500, seconds, 0.5, 16000));
        }
        testsupport::WriteFile((Mixings() / (std::string(kCode) + "_" + safe + ".xml")).string(),
                               text + "</Scene>\r\n</Scenes>\r\n</RoleRecording>\r\n");
    }

    std::vector<std::string> Characters()
    {
        ZEP::VArray<String> list;
        App().GetMixedCharacters(list);
        std::vector<std::string> out;
        for (size_t i = 0; i < list.Size(); ++i)
            out.push_back(ZEP::ToStdUTF8(list[i]));
        return out;
    }

    std::string Screen(char const* number, int help)
    {
        SetProfile(u"CurrentMixerScreen", number);
        size_t const from = t.Ui().ShownTempPages().size();
        App().ShowCurrentProductionAudioScreen();
        return PageWith("name=\"helpscreen\" value=\"" + std::to_string(help) + "\"", from);
    }

    std::string MixLine(int index)
    {
        String path;
        Store().GetMixLinePath(index, path);
        return fs::path(ZEP::ToStdUTF8(path)).filename().string();
    }
};

TEST_F(MixerScreensTest, EachScreenShowsItsPageWithItsHelp)
{
    Receive("Hamlet", {"1"});
    struct Case {
        char const* screen;
        int help;
        char const* mark;
    } const cases[] = {
        {"0", 12, "<option>Act 2</option>"},         {"1", 13, "value=\"Hamlet\" /> &nbsp; &nbsp;"},
        {"2", 14, "Play Lines, Character:"},         {"3", 15, "value=\"Distribute Mixed Recording\""},
        {"4", 16, "name=\"editing\" value=\"yes\""}, {"5", 17, "value=\"Insert This Line\""}};
    for (auto const& c : cases) {
        std::string const page = Screen(c.screen, c.help);
        EXPECT_TRUE(Holds(page, c.mark)) << c.screen << page;
        EXPECT_EQ(App().helpPages.currentHelpScreen, c.help) << c.screen;
    }
    // A screen number out of range: the first screen, which says what to do.
    std::string const first = Screen("9", 12);
    EXPECT_TRUE(Holds(first, "Choose Scene")) << first;
    EXPECT_EQ(Profile(u"CurrentMixerScreen"), "0");

    // Without a job, what the job's audio screen would be (after a playback run of the
    // director's stopped) is the mixer's screen.
    SetProfile(u"CurrentMixerScreen", "3");
    size_t const from = t.Ui().ShownTempPages().size();
    App().ShowAudioScreen(false);
    PageWith("name=\"helpscreen\" value=\"15\"", from);
}

// "Quit Help" on the help of a mixer or player screen leads back to that screen; from a help
// that belongs to no page of its own, to the office page.
TEST_F(MixerScreensTest, QuitHelpReturnsToTheScreenOfTheHelp)
{
    Receive("Hamlet", {"1"});
    auto quit = [&] { return Press("addcastandcrew.htm", "addcharacter.htm", "Quit Help"); };
    for (int help = 12; help <= 17; ++help) {
        Screen(std::to_string(help - 12).c_str(), help);
        PageWith("name=\"helpscreen\" value=\"" + std::to_string(help) + "\"", quit());
    }
    App().helpPages.currentHelpScreen = 11;
    PageWith("Add Characters", quit());

    OpenJob();
    SetProfile(u"LastViewed", "Job");
    SetProfile(u"PlayerCharacter", "Romeo");
    for (int help : {18, 19}) {
        App().helpPages.currentHelpScreen = help;
        PageWith("name=\"helpscreen\" value=\"" + std::to_string(help) + "\"", quit());
    }
}

TEST_F(MixerScreensTest, CharactersComeFromTheWaveFilesOfTheProduction)
{
    EXPECT_EQ(Characters(), std::vector<std::string>{});
    Receive("StageManager", {"1", "2"});
    EXPECT_EQ(Characters(), std::vector<std::string>{"Stage Manager"});
    Receive("Ophelia", {"3"});
    Receive("Hamlet", {"4"});
    apptest::WriteMonoWav((Mixings() / "P8_Laertes_5.wav").string(), 16000, apptest::Quiet(0.1));
    apptest::WriteMonoWav((Mixings() / "P9_Polonius.wav").string(), 16000, apptest::Quiet(0.1));
    EXPECT_EQ(Characters(), (std::vector<std::string>{"Hamlet", "Ophelia", "Stage Manager"}));
    Store().currentProduction.reset();
    EXPECT_EQ(Characters(), std::vector<std::string>{});
}

TEST_F(MixerScreensTest, UseLineIsOfferedOnlyAfterALineHasPlayed)
{
    Receive("Hamlet", {"1", "2"});
    Receive("StageManager", {"3"});
    std::string const characters = Screen("1", 13);
    EXPECT_TRUE(App().hideUseLine);
    EXPECT_TRUE(Holds(characters, "value=\"Stage Manager\" /> &nbsp; &nbsp;")) << characters;

    // The character's next line plays, and may be used.
    int const runs = audio.Runs();
    std::string const line = PageWith("name=\"helpscreen\" value=\"14\"",
                                      Press(kAction, "mixcharacterselection.htm", "Stage Manager"));
    EXPECT_TRUE(Holds(line, "Play Lines, Character: Stage Manager")) << line;
    EXPECT_TRUE(Holds(line, "value=\"Use Line\"")) << line;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return audio.Runs() > runs; }, std::chrono::seconds(30)));
    PageWith("name=\"helpscreen\" value=\"13\"", Press(kAction, "mixspokenline.htm", "Use Line"));
    EXPECT_EQ(Store().CountMixLines(u"Act 1"), 1);

    // A character without received lines in the scene: the page without "Use Line", nothing
    // played.
    ASSERT_TRUE(WaitForLoopEnd());
    SetProfile(u"MixerScene", "Act 2");
    std::string const none = PageWith("name=\"helpscreen\" value=\"14\"",
                                      Press(kAction, "mixcharacterselection.htm", "Stage Manager"));
    EXPECT_FALSE(Holds(none, "value=\"Use Line\"")) << none;
    EXPECT_FALSE(App().audio.LoopRunning()) << "nothing to play";
    // Playing a line brings it back.
    SetProfile(u"MixerScene", "Act 1");
    SetProfile(u"MixerCharacter", "Hamlet");
    std::string const played =
        PageWith("value=\"Use Line\"", Press(kAction, "mixspokenline.htm", "Play Line"));
    EXPECT_FALSE(App().hideUseLine);
}

// "Use Line" while the line still plays stops it and ends the run that played it: nothing is
// left waiting for the end of a stopped playback, which would keep the program from closing.
TEST_F(MixerScreensTest, UseLineWhileTheLinePlaysEndsItsRun)
{
    Receive("Hamlet", {"1"}, 200.0);
    Screen("1", 13);
    int const runs = audio.Runs();
    PageWith("name=\"helpscreen\" value=\"14\"", Press(kAction, "mixcharacterselection.htm", "Hamlet"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return audio.Runs() > runs; }, std::chrono::seconds(30)));
    PageWith("name=\"helpscreen\" value=\"13\"", Press(kAction, "mixspokenline.htm", "Use Line"));
    EXPECT_FALSE(App().audio.LoopRunning());
    EXPECT_TRUE(App().CanExit());
    EXPECT_EQ(Store().CountMixLines(u"Act 1"), 1);
}

TEST_F(MixerScreensTest, AddAfterTheLastMixedLineAppendsTheInsertedLine)
{
    Receive("Hamlet", {"1", "2"});
    Receive("StageManager", {"3"});
    SetProfile(u"MixerCharacter", "Hamlet");
    for (int i = 0; i < 2; ++i) {
        String path;
        Store().StepUnmixedLine(path, 0);
        ASSERT_EQ(testsupport::ErrorText(Store().AppendMixLine(u"Act 1", u"Hamlet", Store().mixerText)), "");
        Store().UseUnmixedLine();
    }
    ASSERT_EQ(Store().CountMixLines(u"Act 1"), 2);
    SetProfile(u"CurrentMixerScreen", "3");

    Press(kAction, "mixplaylines.htm", "Last");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return audio.Runs() > 0; }, std::chrono::seconds(30)));

    PageWith("name=\"helpscreen\" value=\"16\"", Press(kAction, "mixplaylines.htm", "Add After"));
    EXPECT_EQ(Store().mixInsertionIndex, 2u);
    PageWith("name=\"helpscreen\" value=\"17\"",
             Press(kAction, "mixcharacterselection.htm", "Stage Manager", {{"editing", "yes"}}));
    PageWith("name=\"helpscreen\" value=\"15\"", Press(kAction, "mixspokenline.htm", "Insert This Line"));
    ASSERT_EQ(Store().CountMixLines(u"Act 1"), 3);
    EXPECT_EQ(MixLine(2), "P9_StageManager_3.wav");
    EXPECT_EQ(MixLine(0), "P9_Hamlet_1.wav");

    // Remove asks first: No keeps the line, Yes takes the current one out.
    size_t from = Press(kAction, "mixplaylines.htm", "Remove");
    ASSERT_FALSE(Answer("Sure you want to remove this spoken line from the mix?", false, from).empty());
    PageWith("name=\"helpscreen\" value=\"15\"", from);
    EXPECT_EQ(Store().CountMixLines(u"Act 1"), 3);
}

TEST_F(MixerScreensTest, ButtonsWithoutMixedLinesSayWhatToDo)
{
    Receive("Hamlet", {"1"});
    SetProfile(u"CurrentMixerScreen", "3");
    size_t from = Press(kAction, "mixplaylines.htm", "Next");
    EXPECT_FALSE(Answer("Select [Mix More Lines] to mix lines.", true, from).empty());
    PageWith("name=\"helpscreen\" value=\"15\"", from);

    SetProfile(u"CurrentMixerScreen", "1");
    from = Press(kAction, "mixcharacterselection.htm", "Edit / Distribute");
    EXPECT_FALSE(Answer("No mix has been created yet.", true, from).empty());
    PageWith("name=\"helpscreen\" value=\"13\"", from);
    EXPECT_EQ(Profile(u"CurrentMixerScreen"), "1");
}

} // namespace
