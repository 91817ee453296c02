// The recording side of the audio screen through its forms: the choice of scene and character,
// takes recorded over the simulated microphone, the lines stepped through and played, lines
// inserted, replaced and deleted, and the submission to the director.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AudioScreensFixture.h"
#include "zeputil/Native.h"

namespace fs = std::filesystem;
using apptest::Holds;
using ZEP::String;

namespace {

class RecordingScreensTest : public apptest::AudioScreensFixture {
protected:
    void SetUp() override
    {
        AudioScreensFixture::SetUp();
        OpenJob();
        App().audio.SetRecordingScript(true);
        clock = std::make_unique<apptest::SoundClock>(App().audio);
    }
    void TearDown() override
    {
        t.Destroy();
        clock.reset();
        AudioScreensFixture::TearDown();
    }

    int Lines() { return Store().recordings.CountRecordedLines(); }
    std::string LinePath(int index)
    {
        String path;
        Store().recordings.GetRecordedLinePath(index, path);
        return ZEP::ToStdUTF8(path);
    }
    std::string Take(int number) const
    {
        return (t.folder.Dir() / "Recordings" / "P1" / (std::to_string(number) + ".wav")).string();
    }
    // The line that a play button played, once its run has ended.
    std::string Played(std::string const& decision)
    {
        int const runs = audio.Runs();
        Press(decision);
        if (!testsupport::WaitUntil([&] { return audio.Runs() > runs; }, std::chrono::seconds(30)) ||
            !WaitForLoopEnd())
            return "(nothing played)";
        return ZEP::ToStdUTF8(App().audio.playSingle.Line());
    }

    std::unique_ptr<apptest::SoundClock> clock;
};

TEST_F(RecordingScreensTest, FromTheSceneChoiceToTakesAndBack)
{
    App().audioScreens.ShowAudioScreen(false);
    std::string const choice = PageWith("name=\"ChosenScene\"", 0);
    EXPECT_TRUE(Holds(choice, "<option selected>Act 1</option>")) << choice;
    EXPECT_TRUE(Holds(choice, "<option>Act 2</option>")) << choice;
    EXPECT_TRUE(Holds(choice, "<option selected>Romeo</option>")) << choice;
    EXPECT_EQ(App().helpPages.currentHelpScreen, 8);

    std::string const record =
        PageWith("value=\"Begin Recording\"",
                 Press("Go To Scene", {{"ChosenScene", "Act 2"}, {"ChosenCharacter", "Romeo"}}));
    EXPECT_TRUE(Holds(record, "Act 2, Romeo")) << record;
    EXPECT_TRUE(Holds(record, "name=\"helpscreen\" value=\"9\"")) << record;
    EXPECT_EQ(Profile(u"CurrentAudioScreen"), "1");
    EXPECT_EQ(Profile(u"AudioScene"), "Act 2");

    SetProfile(u"LineLabelNo", "5");
    audio.Mic(1, apptest::Spoken());
    std::string const recording = PageWith("value=\"Pause\"", Press("Begin Recording"));
    EXPECT_FALSE(Holds(recording, "value=\"Begin Recording\"")) << recording;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(Take(5)); }, std::chrono::seconds(30)));
    PageWith("value=\"Begin Recording\"", Press("Pause"));
    ASSERT_TRUE(Barrier());
    EXPECT_FALSE(App().audio.LoopRunning());
    EXPECT_EQ(Lines(), 1);
    EXPECT_EQ(LinePath(0), Take(5));

    // The edit mode; a scene without lines always opens for recording.
    PageWith("value=\"Submit All Scenes For Character\"", Choose("RecordingMode", "Editing"));
    EXPECT_EQ(App().helpPages.currentHelpScreen, 10);
    SetProfile(u"AudioScene", "Act 1");
    App().audioScreens.ShowAudioScreen(false);
    EXPECT_EQ(Profile(u"RecordingMode"), "Recording");
}

// The value of the page's tag that holds marker, its entities decoded.
std::string ValueOf(std::string const& page, std::string const& marker)
{
    size_t const at = page.find(marker);
    size_t const value = at == std::string::npos ? at : page.find("value=\"", at);
    if (value == std::string::npos || value > page.find('>', at))
        return "(none)";
    std::string text = page.substr(value + 7, page.find('"', value + 7) - value - 7);
    for (auto const& [entity, character] : {std::pair<std::string, std::string>{"&#39;", "'"},
                                            {"&quot;", "\""},
                                            {"&lt;", "<"},
                                            {"&gt;", ">"},
                                            {"&amp;", "&"}})
        for (size_t e = text.find(entity); e != std::string::npos; e = text.find(entity, e + 1))
            text.replace(e, entity.size(), character);
    return text;
}

// "Begin Recording" turns into "Pause" while the takes run and back after it, in every
// language of the installed pages (the French label holds an apostrophe).
TEST_F(RecordingScreensTest, BeginTurnsIntoPauseAndBackInEveryLanguage)
{
    for (std::string const language : {"English", "Dutch", "French", "German", "Italian", "Spanish"}) {
        SCOPED_TRACE(language);
        ASSERT_NO_FATAL_FAILURE(UseLanguage(language, {"line_record"}));
        std::string const begin = ZEP::ToStdUTF8(ZEP::NATIVE(u"Begin Recording"));
        std::string const pause = ZEP::ToStdUTF8(ZEP::NATIVE(u"Pause"));
        SetProfile(u"CurrentAudioScreen", "1");
        SetProfile(u"AudioScene", "Act 1");
        SetProfile(u"AudioCharacter", "Romeo");
        SetProfile(u"RecordingMode", "Recording");
        size_t from = t.Ui().ShownTempPages().size();
        App().audioScreens.ShowAudioScreen(false);
        EXPECT_EQ(ValueOf(PageWith("name=\"helpscreen\" value=\"9\"", from), "id=\"begin\""), begin);

        from = Press(begin);
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return App().audio.LoopRunning(); }, std::chrono::seconds(30)));
        std::string const recording = PageWith("lang=\"", from);
        EXPECT_EQ(ValueOf(recording, "id=\"begin\""), pause) << recording;

        PageWith("lang=\"", Press(pause));
        ASSERT_TRUE(Barrier());
        EXPECT_FALSE(App().audio.LoopRunning());
        from = t.Ui().ShownTempPages().size();
        App().audioScreens.ShowAudioScreen(false);
        EXPECT_EQ(ValueOf(PageWith("name=\"helpscreen\" value=\"9\"", from), "id=\"begin\""), begin);
    }
    UseLanguage("English", {});
}

// A folder that takes no more files (here the next take's name is taken by a folder): the user
// is told once, the recording stops and the take before stays a line.
TEST_F(RecordingScreensTest, ATakeThatCannotBeSavedStopsTheRecordingAndSaysSoOnce)
{
    SetProfile(u"LineLabelNo", "5");
    SetProfile(u"RecordingPlayback", "Manual");
    for (int run = 1; run <= 4; ++run)
        audio.Mic(run, apptest::Spoken());
    fs::create_directories(Take(6));
    App().audioScreens.ShowAudioScreen(false);
    PageWith("value=\"Begin Recording\"",
             Press("Go To Scene", {{"ChosenScene", "Act 1"}, {"ChosenCharacter", "Romeo"}}));
    size_t const from = Press("Begin Recording");
    std::string const told = Answer("The take could not be saved", true, from);
    ASSERT_NE(told, "");
    EXPECT_TRUE(WaitForLoopEnd());
    PageWith("value=\"Begin Recording\"", from);
    EXPECT_EQ(Lines(), 1);
    EXPECT_EQ(LinePath(0), Take(5));
    EXPECT_FALSE(fs::exists(Take(7)));
    EXPECT_EQ(Profile(u"LineLabelNo"), "7");
    int asked = 0;
    for (size_t i = from; i < t.Ui().ShownTempPages().size(); ++i)
        asked += Holds(testsupport::ReadFile(t.Ui().ShownTempPages()[i]), "The take could not be saved");
    EXPECT_EQ(asked, 1);
}

// Pause while nobody speaks: the unrecorded take goes, and so does a last line whose file is
// damaged; a whole last line stays.
TEST_F(RecordingScreensTest, PauseDropsALastLineWhoseFileIsCorrupt)
{
    std::vector<std::string> const lines = RecordLines(u"Act 1", u"Romeo", 3);
    SetProfile(u"CurrentAudioScreen", "1");
    {
        std::ofstream damage(lines[2], std::ios::app | std::ios::binary);
        damage << "trailing bytes";
    }
    for (int kept : {2, 2}) {
        App().audioScreens.ShowAudioScreen(false);
        PageWith("value=\"Pause\"", Press("Begin Recording"));
        PageWith("value=\"Begin Recording\"", Press("Pause"));
        ASSERT_TRUE(Barrier());
        EXPECT_EQ(Lines(), kept);
        EXPECT_EQ(LinePath(kept - 1), lines[1]);
    }
}

TEST_F(RecordingScreensTest, PlayButtonsStepThroughTheLinesAndStopAtTheEnds)
{
    std::vector<std::string> const lines = RecordLines(u"Act 1", u"Romeo", 3);
    SetProfile(u"CurrentAudioScreen", "1");
    SetProfile(u"RecordingMode", "Editing");
    App().audioScreens.ShowAudioScreen(false);

    // No line chosen yet: nothing to play before it.
    Press("Previous");
    ASSERT_TRUE(Barrier());
    EXPECT_FALSE(App().audio.LoopRunning()) << "no idle run is left behind";
    EXPECT_EQ(audio.Runs(), 0);

    struct Step {
        char const* button;
        int line;
    } const steps[] = {{"Again", 0}, {"Next", 1},     {"Last", 2}, {"Next", 2},
                       {"First", 0}, {"Previous", 0}, {"Next", 1}, {"Again", 1}};
    for (auto const& step : steps)
        EXPECT_EQ(Played(step.button), lines[static_cast<size_t>(step.line)]) << step.button;
}

TEST_F(RecordingScreensTest, BeforeAndAfterInsertAndAnUnrecordedInsertionGoesAgain)
{
    std::vector<std::string> const lines = RecordLines(u"Act 1", u"Romeo", 2);
    SetProfile(u"CurrentAudioScreen", "1");
    SetProfile(u"RecordingMode", "Editing");
    SetProfile(u"RecordingPlayback", "Off");
    SetProfile(u"LineLabelNo", "20");
    App().audioScreens.ShowAudioScreen(false);
    ASSERT_EQ(Played("First"), lines[0]);

    // "After" records into a new line behind the current one.
    audio.Mic(1, apptest::Spoken());
    Press("After");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(Take(20)) && fs::file_size(Take(20)) > 1000; },
                                       std::chrono::seconds(30)));
    ASSERT_TRUE(WaitForLoopEnd());
    ASSERT_TRUE(Barrier());
    ASSERT_EQ(Lines(), 3);
    EXPECT_EQ(LinePath(0), lines[0]);
    EXPECT_EQ(LinePath(1), Take(20));
    EXPECT_EQ(LinePath(2), lines[1]);

    // "Before" with nobody speaking: the bell rings again for the same line until the pause,
    // which takes the empty line out again.
    Press("Before");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(Take(21)); }, std::chrono::seconds(30)));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return audio.Runs() >= 3; }, std::chrono::seconds(30)));
    // The edit page shown while the insertion records has no "Pause": the pause is still sent as
    // a form of the record page.
    SendForged("audioactions_placeholder.htm", "line_record.htm", {{"Decision", "Pause"}});
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(Lines(), 3);
    EXPECT_FALSE(fs::exists(Take(21)));
    EXPECT_EQ(Profile(u"LineLabelNo"), "22");
    EXPECT_EQ(Played("Again"), Take(20)) << "the current line is the one before the insertion";
}

TEST_F(RecordingScreensTest, DeleteTellsLineDeletedAndNoLinesTellsWhatToDo)
{
    std::vector<std::string> const lines = RecordLines(u"Act 1", u"Romeo", 2);
    SetProfile(u"CurrentAudioScreen", "1");
    SetProfile(u"RecordingMode", "Editing");
    App().audioScreens.ShowAudioScreen(false);
    ASSERT_EQ(Played("Last"), lines[1]);
    size_t const from = Press("Delete");
    EXPECT_FALSE(Answer("Line deleted", true, from).empty());
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(Lines(), 1);
    EXPECT_FALSE(fs::exists(lines[1]));

    SetProfile(u"AudioScene", "Act 2");
    size_t const empty = Press("Next");
    EXPECT_FALSE(Answer("Switch to Recording Mode to record lines.", true, empty).empty());
    PageWith("value=\"Begin Recording\"", empty);
}

// The edit page's header, the line a play button plays and the line Replace and Delete act on
// are one line after every button, in each language of the installed pages.
class LineEditHeaderTest : public RecordingScreensTest, public ::testing::WithParamInterface<char const*> {
protected:
    // The header of the last edit page shown after from ("" for none): written by the time the
    // queue has handled the form.
    std::string HeaderAfter(size_t from)
    {
        if (!Barrier())
            return "(queue stuck)";
        std::vector<std::string> const pages = t.Ui().ShownTempPages();
        for (size_t i = pages.size(); i > from; --i) {
            std::string const page = testsupport::ReadFile(pages[i - 1]);
            if (Holds(page, "name=\"helpscreen\" value=\"10\""))
                return Header(page);
        }
        return "(no edit page written)";
    }
    std::string Header(std::string const& page)
    {
        size_t const subtitle = page.find("subtitle-text");
        size_t const at = subtitle == std::string::npos ? subtitle : page.find(Said(u"Line "), subtitle);
        if (at == std::string::npos || at > page.find("</p>", subtitle))
            return "(no line in the header)";
        return page.substr(at, page.find_first_of("\r\n<", at) - at);
    }
    static std::string Said(char16_t const* text) { return ZEP::ToStdUTF8(ZEP::NATIVE(text)); }
    static std::string Named(int line, int lines)
    {
        return Said(u"Line ") + std::to_string(line + 1) + Said(u" of ") + std::to_string(lines);
    }
};

TEST_P(LineEditHeaderTest, TheHeaderNamesTheLinePlayedReplacedAndDeleted)
{
    ASSERT_NO_FATAL_FAILURE(UseLanguage(GetParam(), {"line_edit"}));
    std::vector<std::string> const lines = RecordLines(u"Act 1", u"Romeo", 5);
    SetProfile(u"CurrentAudioScreen", "1");
    SetProfile(u"RecordingMode", "Editing");
    App().audioScreens.ShowAudioScreen(false);
    PageWith("name=\"helpscreen\" value=\"10\"", 0);

    struct Step {
        char16_t const* button;
        int line;
    } const steps[] = {{u"First", 0}, {u"Next", 1}, {u"Next", 2}, {u"Last", 4}, {u"Previous", 3}};
    for (auto const& step : steps) {
        size_t const from = t.Ui().ShownTempPages().size();
        EXPECT_EQ(Played(Said(step.button)), lines[static_cast<size_t>(step.line)]) << Said(step.button);
        EXPECT_EQ(HeaderAfter(from), Named(step.line, 5)) << Said(step.button);
    }

    // Replace records into the line the header names (the fourth) and no other.
    std::vector<uintmax_t> sizes;
    for (std::string const& line : lines)
        sizes.push_back(fs::file_size(line));
    audio.Mic(clock->starts + 1, apptest::Spoken());
    size_t from = Press(Said(u"Replace"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::file_size(lines[3]) > 2 * sizes[3]; },
                                       std::chrono::seconds(30)));
    ASSERT_TRUE(WaitForLoopEnd());
    EXPECT_EQ(HeaderAfter(from), Named(3, 5));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(i == 3 || fs::file_size(lines[i]) == sizes[i]) << lines[i];

    // Delete takes out the line the header names; the header then names the one before it.
    EXPECT_EQ(Played(Said(u"Previous")), lines[2]);
    from = Press(Said(u"Delete"));
    EXPECT_FALSE(Answer(Said(u"Line deleted"), true, from).empty());
    EXPECT_EQ(HeaderAfter(from), Named(1, 4));
    ASSERT_EQ(Lines(), 4);
    EXPECT_FALSE(fs::exists(lines[2]));
    EXPECT_EQ(Played(Said(u"Again")), lines[1]);

    // A scene of fewer lines than the line chosen before: the header names its last line and
    // Delete takes that one out.
    EXPECT_EQ(Played(Said(u"Last")), lines[4]);
    SetProfile(u"AudioScene", "Act 2");
    Store().recordings.OpenRoleRecording(u"Romeo");
    std::string const only = (t.folder.Dir() / "Recordings" / "P1" / "201.wav").string();
    apptest::WriteMonoWav(only, 16000, apptest::Tone(330.0, 0.3, 0.5, 16000));
    Store().recordings.AddRecordedLine(u"201");
    from = t.Ui().ShownTempPages().size();
    App().audioScreens.ShowAudioScreen(false);
    EXPECT_EQ(Header(PageWith("name=\"helpscreen\" value=\"10\"", from)), Named(0, 1));
    from = Press(Said(u"Delete"));
    EXPECT_FALSE(Answer(Said(u"Line deleted"), true, from).empty());
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(Lines(), 0);
    EXPECT_FALSE(fs::exists(only));
    UseLanguage("English", {});
}

INSTANTIATE_TEST_SUITE_P(Languages, LineEditHeaderTest,
                         ::testing::Values("English", "French", "Spanish", "German", "Dutch", "Italian"));

TEST_F(RecordingScreensTest, SubmitMarksTheRoleDispatchedOnlyAfterAnUpload)
{
    RecordLines(u"Act 1", u"Romeo", 1);
    SetProfile(u"CurrentAudioScreen", "1");
    SetProfile(u"RecordingMode", "Editing");
    App().audioScreens.ShowAudioScreen(false);
    auto status = [&] {
        String text, date;
        Store().recordings.GetRoleRecordingStatus(u"Romeo", u"P1", text, date);
        return ZEP::ToStdUTF8(text);
    };

    // No: nothing is sent.
    size_t from = Press("Submit All Scenes For Character");
    std::string const question = Answer("Click Yes to dispatch all recorded scenes", false, from);
    EXPECT_TRUE(Holds(question, "Character: Romeo.")) << question;
    PageWith("value=\"Submit All Scenes For Character\"", from);
    EXPECT_NE(status(), "Dispatched");

    // Yes, without a web service: the failed upload leaves the status.
    from = Press("Submit All Scenes For Character");
    ASSERT_FALSE(Answer("Click Yes to dispatch all recorded scenes", true, from).empty());
    // Whatever the failed upload tells is answered until the queue has gone past it.
    std::atomic<bool> through{false};
    std::atomic<bool> finished{false};
    std::thread barrier([&] {
        through = Barrier();
        finished = true;
    });
    while (!finished)
        t.Ui().AnswerAskBox(true, std::chrono::milliseconds(100));
    barrier.join();
    ASSERT_TRUE(through);
    EXPECT_NE(status(), "Dispatched");
}

} // namespace

namespace {

// The README's recipe for a microphone that speaks, run as written in a home of folder's own
// (all but its line that starts the program): the path of the device file it makes.
std::string ReadmeMicrophone(testsupport::TempFolder& folder)
{
    std::ifstream readme(std::string(std::getenv("QUILLORA_SOURCE_DIR")) + "/README.md");
    std::string script;
    bool inRecipe = false;
    bool inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.find("espeak-ng makes such a file") != std::string::npos)
            inRecipe = true;
        else if (inRecipe && line.rfind("```", 0) == 0) {
            if (inBlock)
                break;
            inBlock = true;
        } else if (inBlock && line.find("run.sh") == std::string::npos)
            script += line + "\n";
    }
    EXPECT_NE(script.find("espeak-ng"), std::string::npos) << "no recipe in the README";
    std::string const file = folder.Write("recipe.sh", script);
    EXPECT_EQ(std::system(("HOME=\"" + folder.Root() + "\" sh \"" + file + "\"").c_str()), 0) << script;
    return folder.Path("quillora-devices.cfg");
}

class ReadmeMicrophoneTest : public apptest::AudioScreensFixture {
protected:
    ReadmeMicrophoneTest()
        : AudioScreensFixture(ReadmeMicrophone)
    {
    }
    void SetUp() override
    {
        AudioScreensFixture::SetUp();
        OpenJob();
        App().audio.SetRecordingScript(true);
        clock = std::make_unique<apptest::SoundClock>(App().audio);
    }
    void TearDown() override
    {
        t.Destroy();
        clock.reset();
        AudioScreensFixture::TearDown();
    }

    std::unique_ptr<apptest::SoundClock> clock;
};

} // namespace

// The microphone of the README's recipe, a spoken line from its first sample on: Begin Recording
// gives a take of the line.
TEST_F(ReadmeMicrophoneTest, TheRecipeAsWrittenGivesATake)
{
    ASSERT_TRUE(fs::exists(audio.folder.Path("line1.wav")));
    App().audioScreens.ShowAudioScreen(false);
    PageWith("name=\"ChosenScene\"", 0);
    PageWith("value=\"Begin Recording\"",
             Press("Go To Scene", {{"ChosenScene", "Act 1"}, {"ChosenCharacter", "Romeo"}}));
    PageWith("value=\"Pause\"", Press("Begin Recording"));
    fs::path const take = t.folder.Dir() / "Recordings" / "P1" / "1.wav";
    bool const taken = testsupport::WaitUntil([&] { return fs::exists(take); }, std::chrono::seconds(60));
    PageWith("value=\"Begin Recording\"", Press("Pause"));
    ASSERT_TRUE(taken) << "no take from the README's microphone";
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(Store().recordings.CountRecordedLines(), 1);
    // The whole line: about three seconds of speech.
    platform::audio::WavSamples wav;
    std::string error;
    ASSERT_TRUE(platform::audio::ReadWavFile(take.string(), wav, error)) << error;
    ASSERT_GT(wav.rate * wav.channels, 0u);
    EXPECT_GT(static_cast<double>(wav.samples.size()) / (wav.rate * wav.channels), 2.0);
}
