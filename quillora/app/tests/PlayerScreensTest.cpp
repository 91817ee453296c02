// The rehearsal player through its forms over a downloaded mix: scenes started, skip presses
// gathered by the millisecond clock (driven by hand here), the prompt after an own line, the
// options, and the pages that tell what to do when there is nothing to play.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <tuple>

#include "AudioScreensFixture.h"
#include "zeputil/Native.h"

namespace fs = std::filesystem;
using apptest::Holds;
using ZEP::String;

namespace {

class PlayerScreensTest : public apptest::AudioScreensFixture {
protected:
    PlayerScreensTest()
        : AudioScreensFixture(1.0)
    {
    }

    void SetUp() override
    {
        AudioScreensFixture::SetUp();
        OpenJob();
        fs::create_directories(Playbacks());
        // The mix is built as text with CRLF line ends: one "Act 1" scene of six lines, each
        // naming its character and its file number, then an empty "Act 2".
        std::string text = "<?xml version=\"1.0\"?>\r\n<P1_mix>\r\n<Scenes>\r\n<Scene Name=\"Act 1\">\r\n";
        int number = 0;
        // Lines are numbered from 1 in order, giving Juliet 1, Romeo 2, Juliet 3, Nurse 4, Juliet
        // 5, Nurse 6. Romeo, the default user, has one line and Juliet has three.
        for (char const* character : {"Juliet", "Romeo", "Juliet", "Nurse", "Juliet", "Nurse"}) {
            std::string const file = std::to_string(++number);
            text += std::string("<Line Character=\"") + character + "\" File=\"" + file + "\"/>\r\n";
            // Each line gets a 48 kHz mono tone whose pitch rises with its number: 300 + 100 * 1 =
            // 400 Hz for Juliet 1, up to 900 Hz for Nurse 6.
            apptest::WriteMonoWav(Wave(character, number), 48000, apptest::Tone(300.0 + 100 * number, 4.0));
        }
        text += "</Scene>\r\n<Scene Name=\"Act 2\">\r\n</Scene>\r\n</Scenes>\r\n</P1_mix>\r\n";
        // The XML is written only after every wave exists, so the mix never names a file that is
        // not there yet.
        testsupport::WriteFile((Playbacks() / "P1.xml").string(), text);
        // These profile values are set before the screen is shown on the next lines, so the player
        // page reads the scene, the role, the prompt and a silent bell.
        SetProfile(u"PlayerScene", "Act 1");
        SetProfile(u"PlayerCharacter", "Romeo");
        SetProfile(u"SpeakBusiness", "Yes");
        SetProfile(u"Prompt", "Yes");
        SetProfile(u"Bell", "No");
        App().audio.SetRecordingScript(false);
        App().audioScreens.ShowAudioScreen(false);
    }

    fs::path Playbacks() const { return t.folder.Dir() / "Playbacks" / "P1"; }
    std::string Wave(std::string const& character, int number) const
    {
        // For example, Wave("Romeo", 2) gives Playbacks/P1/P1_Romeo_2.wav under the job folder.
        // Tests compare this path with the hub's current line and played entries.
        return (Playbacks() / ("P1_" + character + "_" + std::to_string(number) + ".wav")).string();
    }

    RehearsalAudio& Hub() { return App().audio; }
    PlayerActionsFormHandler& Player() { return App().playerActionsForm; }
    std::string CurrentLine()
    {
        // currentLine is read under the hub's lock because the playing loop changes it on its own
        // thread.
        ZEP::CritSectionLock hold(&Hub().lock);
        return ZEP::ToStdUTF8(Hub().currentLine);
    }
    // The files of the played list, most recent first.
    std::vector<std::string> Played()
    {
        ZEP::CritSectionLock hold(&Hub().lock);
        std::vector<std::string> files;
        // Entry 0 is the newest. The second part of a pair is the file, and the first is the
        // character, as the prompt test reads it.
        for (size_t i = 0; i < Hub().sceneLines.played.Size(); ++i)
            files.push_back(ZEP::ToStdUTF8(Hub().sceneLines.played[i].second));
        return files;
    }
    bool NowPlaying(std::string const& file)
    {
        // Polls for up to 30 seconds rather than checking once, because playback moves on by
        // itself.
        return testsupport::WaitUntil([&] { return CurrentLine() == file; }, std::chrono::seconds(30));
    }
    int SkipCount()
    {
        // skipCount and skipTaskRunning are shared with the skip task, so both are read under
        // skipLock.
        ZEP::CritSectionLock hold(&Player().skipLock);
        return Player().skipCount;
    }
    bool SkipTaskRunning()
    {
        ZEP::CritSectionLock hold(&Player().skipLock);
        return Player().skipTaskRunning;
    }
    // The page is shown afresh so the press reaches the player. A failed ASSERT here only leaves
    // this helper, so callers go on even if Juliet 1 never starts.
    void StartScene()
    {
        App().audioScreens.ShowAudioScreen(false);
        Press("Start Scene");
        ASSERT_TRUE(NowPlaying(Wave("Juliet", 1)));
    }
};

TEST_F(PlayerScreensTest, SkipPressesWithinTheQuietTimeMoveTheSceneOnce)
{
    // The skip logic's millisecond clock moves only when ms is changed, so the quiet time ends
    // exactly where the test moves it.
    apptest::HandClock clock;
    SetProfile(u"PlayerCharacter", "Audience");
    StartScene();
    // Presses land at 0, 300, 600 and 900 ms. Three skips forward and one back net to 2, and 300
    // ms gaps keep the presses gathered together.
    for (char const* button : {"Skip Line", "Skip Line", "Skip Line", "Jump Back"}) {
        Press(button);
        clock.ms += 300;
    }
    ASSERT_TRUE(Barrier());
    EXPECT_FALSE(Hub().LoopRunning()) << "a skip press stops the scene";
    EXPECT_EQ(SkipCount(), 2);
    EXPECT_TRUE(SkipTaskRunning());
    EXPECT_EQ(Played(), std::vector<std::string>{Wave("Juliet", 1)});

    clock.ms += 800;
    ASSERT_TRUE(NowPlaying(Wave("Juliet", 3))) << "two lines on from the first";
    EXPECT_EQ(Played(), (std::vector<std::string>{Wave("Juliet", 3), Wave("Romeo", 2), Wave("Juliet", 1)}));
    EXPECT_EQ(SkipCount(), 0);
    // The skip task ends on its own once the presses are applied.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !SkipTaskRunning(); }, std::chrono::seconds(10)));
    Press("Pause Scene");
    ASSERT_TRUE(Barrier());
    EXPECT_FALSE(Hub().LoopRunning());
}

TEST_F(PlayerScreensTest, AnotherButtonCancelsThePendingSkips)
{
    apptest::HandClock clock;
    SetProfile(u"PlayerCharacter", "Audience");
    StartScene();
    Press("Skip Line");
    Press("Skip Line");
    // A button other than a skip clears the pending count. This is why 5000 ms later no skip is
    // applied and only Juliet 1 was played.
    Press("Pause Scene");
    ASSERT_TRUE(Barrier());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !SkipTaskRunning(); }, std::chrono::seconds(10)));
    clock.ms += 5000;
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(SkipCount(), 0);
    EXPECT_FALSE(Hub().LoopRunning());
    EXPECT_EQ(Played(), std::vector<std::string>{Wave("Juliet", 1)});

    // "Continue Scene" goes on from where the scene stopped.
    Press("Continue Scene");
    // Continuing resumes at the line after the one the scene stopped on.
    EXPECT_TRUE(NowPlaying(Wave("Romeo", 2))) << "Audience has no lines of its own";
    Press("Pause Scene");
    ASSERT_TRUE(Barrier());
}

// A pause handled while the skip task applies the presses: the task has decided to, and the
// form comes before it has started the scene again. The scene stays paused.
TEST_F(PlayerScreensTest, APauseWhileTheSkipsAreAppliedLeavesTheScenePaused)
{
    apptest::HandClock clock;
    SetProfile(u"PlayerCharacter", "Audience");
    StartScene();
    Press("Skip Line");
    Press("Skip Line");
    ASSERT_TRUE(Barrier());
    ASSERT_FALSE(Hub().LoopRunning());

    // The task waits there until the pause is done, or waits for a lock the task holds.
    std::atomic<bool> decided{false};
    std::atomic<bool> paused{false};
    ZEP::LockCounts pauseLocks;
    // The hook runs in the skip task after it has decided to apply the presses, and it blocks
    // there. It stops waiting when the pause finishes, or when the pause thread is seen waiting
    // for a lock, which the task holds, so waiting longer would deadlock.
    Player().skipsDecided = [&] {
        decided = true;
        testsupport::WaitUntil([&] { return paused || pauseLocks.waited > 0; }, std::chrono::seconds(30));
    };
    clock.ms += 800;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return decided.load(); }, std::chrono::seconds(30)));
    // As the form queue would hand it over.
    std::thread pause([&] {
        ZEP::WatchLocks watching(pauseLocks);
        ZEP::WebFormHandler::StringMap values("values");
        values.Add(u"Decision", u"Pause Scene");
        EXPECT_EQ(Player().HandleForm(values), nullptr);
        paused = true;
    });
    pause.join();
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return ZEP::EventIsSet(Player().skipIdle); }, std::chrono::seconds(30)));
    // The hook captures locals by reference, so it is cleared before they go out of scope.
    Player().skipsDecided = nullptr;
    EXPECT_FALSE(Hub().LoopRunning()) << "the scene was paused after the skip was pressed";
    // The skips count: the scene goes on from the third line.
    std::vector<std::string> const played = Played();
    ASSERT_GE(played.size(), 2u);
    // Only the oldest two entries are checked, because how far the task got before the pause may
    // vary.
    EXPECT_EQ(std::vector<std::string>(played.end() - 2, played.end()),
              (std::vector<std::string>{Wave("Romeo", 2), Wave("Juliet", 1)}));
}

TEST_F(PlayerScreensTest, PromptNowOnlyAfterTheUsersOwnLine)
{
    // While another character's line plays, the press does nothing.
    StartScene();
    // Juliet 1 is not the user's line, so the press is ignored and the loop keeps running.
    Press("Prompt Now");
    ASSERT_TRUE(Barrier());
    EXPECT_TRUE(Hub().LoopRunning());
    EXPECT_EQ(CurrentLine(), Wave("Juliet", 1));

    // The user's own line is being listened to: the prompt plays it.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            std::vector<std::string> const played = Played();
            return !played.empty() && played[0] == Wave("Romeo", 2);
        },
        std::chrono::seconds(30)));
    Press("Prompt Now");
    EXPECT_TRUE(NowPlaying(Wave("Romeo", 2)));
    {
        ZEP::CritSectionLock hold(&Hub().lock);
        ASSERT_GT(Hub().sceneLines.played.Size(), 0u);
        EXPECT_EQ(ZEP::ToStdUTF8(Hub().sceneLines.played[0].first), "Romeo")
            << "the prompt is kept as the user's line";
    }
    Press("Pause Scene");
    ASSERT_TRUE(Barrier());
}

TEST_F(PlayerScreensTest, OptionsAreKeptAndAudienceAlwaysHearsTheFullScene)
{
    // With scene and character empty, the player screen first offers the choice. The press fills
    // both fields.
    SetProfile(u"PlayerScene", "");
    SetProfile(u"PlayerCharacter", "");
    App().audioScreens.ShowAudioScreen(false);
    std::string const page =
        PageWith("name=\"helpscreen\" value=\"19\"",
                 Press("Go To Player", {{"ChosenScene", "Act 1"}, {"ChosenCharacter", "Audience"}}));
    EXPECT_TRUE(Holds(page, "Role: Audience, Act 1")) << page;
    // Help screen 19 is the player page, and showing it stores Full and No as defaults.
    EXPECT_EQ(Profile(u"PlaybackMode"), "Full") << "the page stores its defaults";
    EXPECT_EQ(Profile(u"SpeakNames"), "No");

    // With Audience, choosing Mathetic is refused and the mode stays Full.
    PageWith("name=\"helpscreen\" value=\"19\"", Choose("PlaybackMode", "Mathetic"));
    EXPECT_EQ(Profile(u"PlaybackMode"), "Full");

    SetProfile(u"PlayerCharacter", "Romeo");
    App().audioScreens.ShowAudioScreen(false);
    Choose("PlaybackMode", "Mathetic");
    Choose("Bell", "No");
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(Profile(u"PlaybackMode"), "Mathetic");
    EXPECT_EQ(Profile(u"Bell"), "No");

    // Names are spoken only with a prompt voice.
    size_t const from = Choose("SpeakNames", "Yes");
    EXPECT_FALSE(Answer("to choose a prompt voice", true, from).empty());
    PageWith("name=\"helpscreen\" value=\"19\"", from);
    EXPECT_EQ(Profile(u"SpeakNames"), "No");
}

// The audience is named in the user's language on the pages, and kept as the audience.
TEST_F(PlayerScreensTest, TheAudienceIsNamedInTheUsersLanguage)
{
    // Each row holds a language, its word for the audience, and its role label.
    for (auto const& [language, audience, role] :
         {std::tuple{"Italian", "Pubblico", "Ruolo: "}, {"Dutch", "Publiek", "Rol: "}}) {
        SCOPED_TRACE(language);
        UseLanguage(language, {"playerselection", "lineplayer"});
        SetProfile(u"PlayerScene", "");
        SetProfile(u"PlayerCharacter", "");
        // The number of pages shown so far, so PageWith only looks at later pages.
        size_t const from = t.Ui().ShownTempPages().size();
        App().audioScreens.ShowAudioScreen(false);
        std::string const choice = PageWith("name=\"helpscreen\" value=\"18\"", from);
        EXPECT_TRUE(Holds(choice, std::string(">") + audience + "</option>")) << choice;
        std::string const page = PageWith("name=\"helpscreen\" value=\"19\"",
                                          Press(ZEP::ToStdUTF8(ZEP::NATIVE(u"Go To Player")),
                                                {{"ChosenScene", "Act 1"}, {"ChosenCharacter", audience}}));
        EXPECT_TRUE(Holds(page, std::string(role) + audience + ", Act 1")) << page;
        // The profile keeps the English name whatever language the pages use.
        EXPECT_EQ(Profile(u"PlayerCharacter"), "Audience");
        for (std::string const& shown : {choice, page})
            EXPECT_FALSE(Holds(shown, "Audience")) << shown;
    }
    // English is restored for the tests that follow.
    UseLanguage("English", {"playerselection", "lineplayer"});
}

TEST_F(PlayerScreensTest, AMatheticListIsBuiltBehindThePleaseWaitPage)
{
    SetProfile(u"PlaybackMode", "Mathetic");
    App().audioScreens.ShowAudioScreen(false);
    // Mathetic mode builds the list behind a wait page. For Romeo it holds his one line, cued by
    // Juliet 1.
    size_t const from = Press("Start Scene");
    ASSERT_FALSE(Answer("Mathetic Mode", true, from).empty());
    // Romeo's one line with its cue: Juliet's first line comes first.
    ASSERT_TRUE(NowPlaying(Wave("Juliet", 1)));
    std::vector<std::string> const shown = t.Ui().ShownTempPages();
    bool waited = false;
    for (size_t i = from; i < shown.size(); ++i)
        waited = waited || fs::path(shown[i]).filename().string().rfind("displaywait", 0) == 0;
    EXPECT_TRUE(waited);
    PageWith("name=\"helpscreen\" value=\"19\"", from);
    Press("Pause Scene");
    EXPECT_TRUE(WaitForLoopEnd());
}

TEST_F(PlayerScreensTest, NothingToPlayLeadsToAPageThatSaysWhatToDo)
{
    // A scene without lines in the mix.
    SetProfile(u"PlayerScene", "Act 2");
    App().audioScreens.ShowAudioScreen(false);
    size_t from = Press("Start Scene");
    EXPECT_FALSE(Answer("This scene has no lines in the mix.", true, from).empty());
    PageWith("name=\"helpscreen\" value=\"19\"", from);
    EXPECT_FALSE(Hub().LoopRunning());

    // No mix at all.
    fs::remove(Playbacks() / "P1.xml");
    // With P1.xml removed, Start Scene leads to the page for getting the mix.
    std::string const missing = PageWith("Get Job Mixed Audio", Press("Start Scene"));
    EXPECT_TRUE(Holds(missing, "has not been downloaded yet")) << missing;
    App().audioScreens.ShowAudioScreen(false);
    // Passing 0 searches every page shown during the test.
    PageWith("Get Job Mixed Audio", 0);
}

TEST_F(PlayerScreensTest, StartSceneLeavesTheListsAloneWhileTheLoopHasNotStopped)
{
    SetProfile(u"PlayerCharacter", "Audience");
    StartScene();
    Press("Pause Scene");
    ASSERT_TRUE(Barrier());
    ASSERT_FALSE(Hub().LoopRunning());
    std::vector<std::string> const before = Played();

    // A loop that does not acknowledge the stop.
    {
        ZEP::CritSectionLock hold(&Hub().lock);
        // Forcing loopRunning stands for a loop that has not stopped yet.
        Hub().loopRunning = true;
    }
    PageWith("name=\"helpscreen\" value=\"19\"", Press("Start Scene"));
    EXPECT_EQ(Played(), before);
    {
        ZEP::CritSectionLock hold(&Hub().lock);
        // The pending list still points at the player's scene list, which keeps its five entries
        // untouched.
        EXPECT_EQ(Hub().sceneLines.pending, &Player().sceneList);
        EXPECT_EQ(Player().sceneList.Size(), 5u);
        Hub().loopRunning = false;
    }
}

} // namespace
