// The director's mixer through its forms: the six screens with their help, the received lines
// of each character heard and used, lines inserted after the last mixed line, removed, and the
// characters found in the Mixings folder.
#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <map>
#include <set>

#include "AudioScreensFixture.h"
#include "platform/files/DurableWrite.h"
#include "testsupport/WaitUntil.h"
#include "zepgen/ReplaceFile.h"
#include "zepxml/XML.h"

namespace fs = std::filesystem;
using apptest::Holds;
using ZEP::String;

namespace {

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
    void TearDown() override
    {
        t.Destroy();
        clock.reset();
        AudioScreensFixture::TearDown();
    }

    fs::path Mixings() const { return t.folder.Dir() / "Mixings" / kCode; }

    // A received role recording of the character with its lines in Act 1, each a tone of the
    // given length (short unless told).
    void Receive(std::string const& safe, std::vector<std::string> const& lines, double seconds = 0.2,
                 std::string const& name = std::string())
    {
        std::string text = "<?xml version=\"1.0\"?>\r\n<RoleRecording>\r\n<Status>Dispatched</Status>\r\n";
        if (!name.empty())
            text += "<CharacterName>" + name + "</CharacterName>\r\n";
        text += "<Scenes>\r\n<Scene Name=\"Act 1\">\r\n";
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
        App().mixerScreens.GetMixedCharacters(list);
        std::vector<std::string> out;
        for (size_t i = 0; i < list.Size(); ++i)
            out.push_back(ZEP::ToStdUTF8(list[i]));
        return out;
    }

    std::string Screen(char const* number, int help)
    {
        SetProfile(u"CurrentMixerScreen", number);
        size_t const from = t.Ui().ShownTempPages().size();
        App().mixerScreens.ShowCurrentProductionAudioScreen();
        return PageWith("name=\"helpscreen\" value=\"" + std::to_string(help) + "\"", from);
    }

    std::string MixLine(int index)
    {
        String path;
        Store().mix.GetMixLinePath(index, path);
        return fs::path(ZEP::ToStdUTF8(path)).filename().string();
    }

    // Set by a test whose listening should run by the microphone's sound.
    std::unique_ptr<apptest::SoundClock> clock;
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
    App().audioScreens.ShowAudioScreen(false);
    PageWith("name=\"helpscreen\" value=\"15\"", from);
}

// "Quit Help" on the help of a mixer or player screen leads back to that screen; from a help
// that belongs to no page of its own, to the office page.
TEST_F(MixerScreensTest, QuitHelpReturnsToTheScreenOfTheHelp)
{
    Receive("Hamlet", {"1"});
    App().tabsActive = true;
    // The Help tab, then the help's "Quit Help".
    auto quit = [&] {
        App().OnTabSelected(2);
        return Press("Quit Help");
    };
    for (int help = 12; help <= 17; ++help) {
        Screen(std::to_string(help - 12).c_str(), help);
        PageWith("name=\"helpscreen\" value=\"" + std::to_string(help) + "\"", quit());
    }
    // The help of screen 11 has no form: a forged "Quit Help" from it leads to the office page.
    App().helpPages.currentHelpScreen = 11;
    PageWith("Add Characters",
             SendForged("addcastandcrew.htm", "addcharacter.htm", {{"Decision", "Quit Help"}}));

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
    EXPECT_TRUE(App().mixerScreens.hideUseLine);
    EXPECT_TRUE(Holds(characters, "value=\"Stage Manager\" /> &nbsp; &nbsp;")) << characters;

    // The character's next line plays, and may be used.
    int const runs = audio.Runs();
    std::string const line = PageWith("name=\"helpscreen\" value=\"14\"", Press("Stage Manager"));
    EXPECT_TRUE(Holds(line, "Play Lines, Character: Stage Manager")) << line;
    EXPECT_TRUE(Holds(line, "value=\"Use Line\"")) << line;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return audio.Runs() > runs; }, std::chrono::seconds(30)));
    PageWith("name=\"helpscreen\" value=\"13\"", Press("Use Line"));
    EXPECT_EQ(Store().mix.CountMixLines(u"Act 1"), 1);

    // A character without received lines in the scene: the page without "Use Line", nothing
    // played.
    ASSERT_TRUE(WaitForLoopEnd());
    SetProfile(u"MixerScene", "Act 2");
    std::string const none = PageWith("name=\"helpscreen\" value=\"14\"", Press("Stage Manager"));
    EXPECT_FALSE(Holds(none, "value=\"Use Line\"")) << none;
    EXPECT_FALSE(App().audio.LoopRunning()) << "nothing to play";
    // Playing a line brings it back.
    SetProfile(u"MixerScene", "Act 1");
    SetProfile(u"MixerCharacter", "Hamlet");
    std::string const played = PageWith("value=\"Use Line\"", Press("Play Line"));
    EXPECT_FALSE(App().mixerScreens.hideUseLine);
}

// "Use Line" while the line still plays stops it and ends the run that played it: nothing is
// left waiting for the end of a stopped playback, which would keep the program from closing.
TEST_F(MixerScreensTest, UseLineWhileTheLinePlaysEndsItsRun)
{
    Receive("Hamlet", {"1"}, 200.0);
    Screen("1", 13);
    int const runs = audio.Runs();
    PageWith("name=\"helpscreen\" value=\"14\"", Press("Hamlet"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return audio.Runs() > runs; }, std::chrono::seconds(30)));
    PageWith("name=\"helpscreen\" value=\"13\"", Press("Use Line"));
    EXPECT_FALSE(App().audio.LoopRunning());
    EXPECT_TRUE(App().CanExit());
    EXPECT_EQ(Store().mix.CountMixLines(u"Act 1"), 1);
}

// "Use Line" on a full disk tells the director which file could not be saved and why, and keeps
// the line to use: once there is room, the next "Use Line" saves it.
TEST_F(MixerScreensTest, UseLineOnAFullDiskIsToldAndTheNextOneSaves)
{
    Receive("Hamlet", {"1", "2"});
    Screen("1", 13);
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "room again");
        ASSERT_TRUE(WaitForLoopEnd());
        int const runs = audio.Runs();
        PageWith("name=\"helpscreen\" value=\"14\"", Press("Hamlet"));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return audio.Runs() > runs; }, std::chrono::seconds(30)));
        if (full)
            platform::files::SetDurableWriteTestHook({0, 0, 64, ENOSPC});
        size_t const from = Press("Use Line");
        if (full) {
            // Room again once the box is up and before it is answered: the handler's later writes
            // (the screen's settings) then go through.
            char const* const kFull = "The disk is full. Please make room on it and try again.";
            ASSERT_NE(t.Ui().WaitForTempPage(
                          [&](std::string const& page) {
                              return Holds(page, "askbox_placeholder") && Holds(page, kFull);
                          },
                          from, std::chrono::seconds(30)),
                      "");
            platform::files::SetDurableWriteTestHook({});
            std::string const told = Answer(kFull, true, from);
            EXPECT_TRUE(Holds(told, "The line could not be added to the mix:")) << told;
            EXPECT_TRUE(Holds(told, (Mixings() / (std::string(kCode) + "_mix.xml")).string())) << told;
        }
        PageWith("name=\"helpscreen\" value=\"13\"", from);
        EXPECT_EQ(Store().mix.CountMixLines(u"Act 1"), full ? 0 : 1);
    }
    EXPECT_EQ(MixLine(0), "P9_Hamlet_1.wav");
}

TEST_F(MixerScreensTest, AddAfterTheLastMixedLineAppendsTheInsertedLine)
{
    Receive("Hamlet", {"1", "2"});
    Receive("StageManager", {"3"});
    SetProfile(u"MixerCharacter", "Hamlet");
    for (int i = 0; i < 2; ++i) {
        String path;
        Store().nextLines.StepUnmixedLine(path, 0);
        ASSERT_EQ(testsupport::ErrorText(
                      Store().mix.AppendMixLine(u"Act 1", u"Hamlet", Store().nextLines.mixerText)),
                  "");
        Store().nextLines.UseUnmixedLine();
    }
    ASSERT_EQ(Store().mix.CountMixLines(u"Act 1"), 2);
    Screen("3", 15);

    Press("Last");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return audio.Runs() > 0; }, std::chrono::seconds(30)));

    PageWith("name=\"helpscreen\" value=\"16\"", Press("Add After"));
    EXPECT_EQ(Store().mix.mixInsertionIndex, 2u);
    PageWith("name=\"helpscreen\" value=\"17\"", Press("Stage Manager"));
    PageWith("name=\"helpscreen\" value=\"15\"", Press("Insert This Line"));
    ASSERT_EQ(Store().mix.CountMixLines(u"Act 1"), 3);
    EXPECT_EQ(MixLine(2), "P9_StageManager_3.wav");
    EXPECT_EQ(MixLine(0), "P9_Hamlet_1.wav");

    // Remove asks first: No keeps the line, Yes takes the current one out.
    size_t from = Press("Remove");
    ASSERT_FALSE(Answer("Sure you want to remove this spoken line from the mix?", false, from).empty());
    PageWith("name=\"helpscreen\" value=\"15\"", from);
    EXPECT_EQ(Store().mix.CountMixLines(u"Act 1"), 3);
}

// A mix that names a wave no longer there: distributing it says which line and what to do, and
// makes that line the current one, so that Remove takes it out.
TEST_F(MixerScreensTest, AMixWithAMissingWaveSaysWhatIsMissingAndWhatToDo)
{
    Receive("Hamlet", {"1", "2"});
    for (char16_t const* file : {u"1", u"2"})
        ASSERT_EQ(testsupport::ErrorText(Store().mix.AppendMixLine(u"Act 1", u"Hamlet", file)), "");
    fs::remove(Mixings() / "P9_Hamlet_2.wav");
    Screen("3", 15);
    size_t from = Press("Distribute Mixed Recording");
    std::string const told = Answer("The mix cannot be sent", true, from);
    EXPECT_TRUE(Holds(told, "Act 1, Hamlet, 2")) << told;
    EXPECT_TRUE(Holds(told, "[Remove]")) << told;
    PageWith("name=\"helpscreen\" value=\"15\"", from);

    from = Press("Remove");
    ASSERT_FALSE(Answer("Sure you want to remove this spoken line from the mix?", true, from).empty());
    PageWith("name=\"helpscreen\" value=\"15\"", from);
    ASSERT_EQ(Store().mix.CountMixLines(u"Act 1"), 1);
    EXPECT_EQ(MixLine(0), "P9_Hamlet_1.wav");
}

// A mix with a damaged wave is not sent: the box names the line, and once it is answered the
// director is back on the mixer screen, not left on the wait page.
TEST_F(MixerScreensTest, AMixWithADamagedWaveIsToldAndTheMixerScreenFollows)
{
    Receive("Hamlet", {"1", "2"});
    for (char16_t const* file : {u"1", u"2"})
        ASSERT_EQ(testsupport::ErrorText(Store().mix.AppendMixLine(u"Act 1", u"Hamlet", file)), "");
    testsupport::WriteFile((Mixings() / "P9_Hamlet_1.wav").string(), "not a wave at all");
    Screen("3", 15);
    size_t const from = Press("Distribute Mixed Recording");
    ASSERT_FALSE(Answer("Hit Yes to dispatch your finished mix", true, from).empty());
    std::string const told = Answer("A line of the mix cannot be read, so the mix was not sent.", true, from);
    EXPECT_TRUE(Holds(told, "P9_Hamlet_1.wav")) << told;
    PageWith("name=\"helpscreen\" value=\"15\"", from);
}

// Names with blanks, marks, letters outside A to Z, and two that lose the same characters: each
// keeps its own recordings, enters the mix unchanged and has its own turn in the rehearsal.
TEST_F(MixerScreensTest, EveryNameKeepsItsLinesFromTheMixToTheRehearsal)
{
    std::vector<std::string> const names = {"Lady Macbeth", "O'Brien", "Zoë", "Guard 1", "Guard.1", "Офелия"};
    for (auto const& name : names)
        Store().currentProduction->Characters.AddWithSort(ZEP::FromStdUTF8(name));
    for (size_t i = 0; i < names.size(); ++i) {
        std::string const file =
            ZEP::ToStdUTF8(CharacterFileName(ZEP::FromStdUTF8(names[i]), Store().currentProduction.get()));
        Receive(file, {std::to_string(i + 1)}, 0.2, names[i]);
    }
    std::vector<std::string> listed = Characters();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
              std::set<std::string>(names.begin(), names.end()));

    // The director mixes one line of each, in order, through the character buttons.
    Screen("1", 13);
    for (auto const& name : names) {
        SCOPED_TRACE(name);
        PageWith("value=\"Use Line\"", Press(name));
        PageWith("name=\"helpscreen\" value=\"13\"", Press("Use Line"));
    }
    ASSERT_EQ(Store().mix.CountMixLines(u"Act 1"), static_cast<int>(names.size()));
    String mixPath;
    Store().GetMixXmlPath(mixPath);
    ZEP::XML mix;
    ASSERT_EQ(testsupport::ErrorText(mix.ReadFile(mixPath)), "");
    ZEP::XMLTag const* scene = mix.TopTag()->FindNestedTag(u"Scenes")->GetNestedTag(0);
    std::set<std::string> waves;
    std::map<std::string, std::string> mixed;
    for (size_t i = 0; i < names.size(); ++i) {
        ZEP::XMLTag const* line = scene->GetNestedTag(i);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(ZEP::ToStdUTF8(line->GetAttrVal(0)), names[i]);
        EXPECT_EQ(ZEP::ToStdUTF8(line->GetAttrVal(1)), std::to_string(i + 1));
        mixed[names[i]] = MixLine(static_cast<int>(i));
        waves.insert(mixed[names[i]]);
    }
    EXPECT_EQ(waves.size(), names.size());

    // Each actor rehearses the scene from the mix as it arrives: the bell, the own turn and the
    // prompt of the own line; the others' lines played.
    auto job = std::make_unique<ProductionRecord>(u"Hamlet", u"Hamlet", u"W", u"B");
    job->ProductionCode = ZEP::FromStdUTF8(kCode);
    job->AppendScene(u"Act 1");
    for (auto const& name : names)
        job->Characters.AddWithSort(ZEP::FromStdUTF8(name));
    Store().currentProduction.reset();
    Store().currentJob = std::move(job);
    fs::path const playbacks = t.folder.Dir() / "Playbacks" / kCode;
    fs::create_directories(playbacks);
    fs::create_directories(t.folder.Dir() / "Recordings" / kCode);
    fs::copy_file(ZEP::ToStdUTF8(mixPath), playbacks / (std::string(kCode) + ".xml"));
    for (auto const& wave : waves)
        fs::copy_file(Mixings() / wave, playbacks / wave);
    App().audio.SetRecordingScript(false);
    clock = std::make_unique<apptest::SoundClock>(App().audio);
    SetProfile(u"PlayerScene", "Act 1");
    SetProfile(u"Bell", "Yes");
    SetProfile(u"Prompt", "Yes");
    for (auto const& name : names) {
        SCOPED_TRACE(name);
        PlaybackScript::PlaybackList cue;
        Store().playback.BuildPlaybackList(cue, u"Act 1", ZEP::FromStdUTF8(name), 1, false);
        ASSERT_GT(cue.Size(), 0u);
        EXPECT_EQ(ZEP::ToStdUTF8(cue[cue.Size() - 1].first), name);

        SetProfile(u"PlayerCharacter", name);
        {
            ZEP::CritSectionLock hold(&App().audio.lock);
            App().audio.sceneLines.played.DestroyAll();
            App().audio.promptFile.SetEmpty();
        }
        size_t const shown = t.Ui().ShownTempPages().size();
        App().audioScreens.ShowAudioScreen(false);
        PageWith("name=\"helpscreen\" value=\"19\"", shown);
        Press("Start Scene");
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                ZEP::CritSectionLock hold(&App().audio.lock);
                return App().audio.sceneLines.played.Size() == names.size();
            },
            std::chrono::seconds(30)));
        ASSERT_TRUE(WaitForLoopEnd());
        std::vector<std::string> played;
        {
            ZEP::CritSectionLock hold(&App().audio.lock);
            for (size_t i = App().audio.sceneLines.played.Size(); i-- > 0;)
                played.push_back(ZEP::ToStdUTF8(App().audio.sceneLines.played[i].first));
        }
        EXPECT_EQ(played, names);
        // The own line was the actor's turn, its wave the prompt.
        String const own = App().audio.promptFile;
        EXPECT_TRUE(fs::exists(ZEP::ToStdUTF8(own))) << ZEP::ToStdUTF8(own);
        EXPECT_EQ(fs::path(ZEP::ToStdUTF8(own)).filename().string(), mixed.at(name));
    }
}

TEST_F(MixerScreensTest, ButtonsWithoutMixedLinesSayWhatToDo)
{
    Receive("Hamlet", {"1"});
    Screen("3", 15);
    size_t from = Press("Next");
    EXPECT_FALSE(Answer("Select [Mix More Lines] to mix lines.", true, from).empty());
    PageWith("name=\"helpscreen\" value=\"15\"", from);

    Screen("1", 13);
    from = Press("Edit / Distribute");
    EXPECT_FALSE(Answer("No mix has been created yet.", true, from).empty());
    PageWith("name=\"helpscreen\" value=\"13\"", from);
    EXPECT_EQ(Profile(u"CurrentMixerScreen"), "1");
}

} // namespace
