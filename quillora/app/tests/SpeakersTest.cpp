// Voices and speakers with the speech engine of the machine: the chosen voice per language, the
// rendered names of a job, the voices check, the voice choice page and the two voice forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "HeadlessTessary.h"
#include "framework/WebFormHandler.h"
#include "platform/files/DurableWrite.h"
#include "testsupport/FilesRead.h"
#include "testsupport/WaitUntil.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

using apptest::HeadlessTessary;
using ZEP::String;
namespace fs = std::filesystem;

namespace {

constexpr char kCode[] = "P123456789";
constexpr char kCustomise[] = "DisplayLocalPage customiseproduction_English.htm";

std::string U8(String const& text) { return ZEP::ToStdUTF8(text); }

struct Wave {
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    std::vector<int16_t> samples;
    double Seconds() const { return channels && rate ? double(samples.size()) / channels / rate : 0.0; }
    double Rms() const
    {
        double sum = 0;
        for (int16_t s : samples)
            sum += double(s) * s;
        return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
    }
};

Wave ReadWave(fs::path const& path)
{
    std::string const bytes = testsupport::ReadFile(path.string());
    Wave wave;
    if (bytes.size() < 44)
        return wave;
    std::memcpy(&wave.channels, bytes.data() + 22, 2);
    std::memcpy(&wave.rate, bytes.data() + 24, 4);
    std::memcpy(&wave.bits, bytes.data() + 34, 2);
    wave.samples.resize((bytes.size() - 44) / 2);
    std::memcpy(wave.samples.data(), bytes.data() + 44, wave.samples.size() * 2);
    return wave;
}

// A voice choice page laid out as the installed one.
std::string const kVoicesPage =
    "<html lang=\"en\">\r\n<body>\r\n"
    "<form method=\"get\" action=\"http://tandc.htm\" >\r\n"
    "<input type=\"hidden\" name=\"src\" value=\"voices.htm\" />\r\n"
    "<input type=\"hidden\" name=\"helpscreen\" value=\"11\" />\r\n"
    "<div class=\"content\">\r\n<p>Choose</p>\r\n</div>\r\n"
    "<select name=\"voices\" id=\"voices\">\r\n</select>\r\n"
    "<input class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\"Test "
    "Choice\" />\r\n"
    "<input class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\"Done "
    "Choosing\" />\r\n"
    "</form>\r\n<div class=\"footer\">Info and help at: </div>\r\n</body>\r\n</html>\r\n";

class SpeakersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app().appConfig =
            new ZEP::AppConfig(u"QuilloraSpeakersTest", ZEP::FromStdUTF8(t.folder.Dir().filename().string()),
                               testsupport::ZPath(t.folder.Root()), false);
        ASSERT_EQ(testsupport::ErrorText(app().appConfig->CheckExists(false)), "");
        fs::create_directories(t.folder.Dir() / "logs");
        ZEP::SetErrLogPath(ZEP::FromStdUTF8(t.folder.Path("logs")));
        app().productionStore.currentJob =
            std::make_unique<ProductionRecord>(u"Hamlet", u"Hamlet", u"W", u"B");
        app().productionStore.currentJob->ProductionCode = ZEP::FromStdUTF8(kCode);
        std::ofstream(t.LocalWeb() / "voices_English.htm", std::ios::binary) << kVoicesPage;
        app().StartFormQueue();
    }
    void TearDown() override { ZEP::SetErrLogPath(String()); }

    TessaryApp& app() { return *t.app; }
    fs::path Playbacks() const { return t.folder.Dir() / "Playbacks" / kCode; }
    String Setting(char16_t const* entry)
    {
        return app().appConfig->GetReadOnlyString(u"Application", entry);
    }
    void SetSetting(char16_t const* entry, String value)
    {
        delete app().appConfig->WriteProfileStr(u"Application", entry, value);
    }

    // The job's playback description with lines of these characters.
    void DownloadedMix(std::vector<std::string> const& characters)
    {
        fs::create_directories(Playbacks());
        std::string text =
            "<?xml version=\"1.0\"?>\r\n<P123456789_mix>\r\n<Scenes>\r\n<Scene Name=\"Act 1\">\r\n";
        for (size_t i = 0; i < characters.size(); ++i)
            text += "<Line Character=\"" + characters[i] + "\" File=\"" + std::to_string(i) + "\"/>\r\n";
        testsupport::WriteFile((Playbacks() / (std::string(kCode) + ".xml")).string(),
                               text + "</Scene>\r\n</Scenes>\r\n</P123456789_mix>\r\n");
    }

    // The voice choice page of the language shown and its button clicked, after the user chose
    // the voice (none: as the page has it); the position of the GUI calls before the click.
    size_t ChooseVoice(String const& language, std::string const& button, String const& voice = String())
    {
        app().speakers.ShowVoicesPage(language);
        return Click(button, voice);
    }
    // The button of the page shown clicked after the user chose the voice (none: as the page has
    // it); the position of the GUI calls before the click.
    size_t Click(std::string const& button, String const& voice = String())
    {
        std::vector<std::pair<std::string, std::string>> fields;
        if (!voice.IsEmpty())
            fields.emplace_back("voices", U8(voice));
        size_t const calls = t.Ui().Calls().size();
        EXPECT_TRUE(t.Press(button, fields));
        return calls;
    }
    // Waits for the GUI call at or after position from of the calls.
    bool CalledAfter(std::string const& call, size_t from)
    {
        return t.Ui().WaitForCalls(
            [&](std::vector<std::string> const& calls) {
                return calls.size() > from &&
                    std::find(calls.begin() + from, calls.end(), call) != calls.end();
            },
            std::chrono::seconds(60));
    }

    bool Called(std::string const& call)
    {
        return t.Ui().WaitForCalls([&](std::vector<std::string> const& calls) {
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        });
    }

    size_t Shown() { return t.Ui().ShownTempPages().size(); }
    // The first page shown at or after position from that holds text.
    std::string PageWith(std::string const& text, size_t from)
    {
        std::string const path = t.Ui().WaitForTempPage(
            [&](std::string const& page) { return page.find(text) != std::string::npos; }, from,
            std::chrono::seconds(30));
        return path.empty() ? std::string() : testsupport::ReadFile(path);
    }

    HeadlessTessary t;
};

TEST_F(SpeakersTest, VoiceKeysAndSampleSentences)
{
    ZEP::TTS::VoiceInfo const voice{u"UK", u"en-GB", u"809", u"English (Great Britain)"};
    struct Case {
        char16_t const* key;
        int order;
    } const keys[] = {{u"UK,English (Great Britain)", 0},
                      {u"UK,Z", 1},
                      {u"Wales,A", 1},
                      {u"UK,A", -1},
                      {u"A,Z", -1},
                      {u"UK", -1}};
    for (auto const& c : keys)
        EXPECT_EQ(Speakers::CompareVoiceKey(c.key, voice), c.order) << U8(c.key);

    struct Sample {
        char16_t const* language;
        char const* sentence;
    } const samples[] = {{u"Dutch", "Ik spreek uw taal."},
                         {u"English", "I speak your language."},
                         {u"French", "Je parle votre langue."},
                         {u"German", "Ich spreche Ihre Sprache."},
                         {u"Italian", "Parlo la tua lingua."},
                         {u"Spanish", "Hablo tu idioma."},
                         {u"Welsh", ""}};
    for (auto const& s : samples)
        EXPECT_EQ(U8(Speakers::SampleSentence(s.language)), s.sentence);
}

TEST_F(SpeakersTest, AVoiceNoLongerInstalledGivesWayToTheFirstOne)
{
    SetSetting(u"EnglishVoice", u"Nowhere,Nobody");
    ASSERT_NE(app().speakers.GetSpeaker(u"English"), nullptr);
    ZEP::TTS::VoiceList const& voices = ZEP::TTS::GetAvailableVoices(u"English");
    ASSERT_GE(voices.Size(), 2u) << "the machine has English voices";
    EXPECT_EQ(U8(Setting(u"EnglishVoice")), U8(ZEP::TTSImpInterface::VoiceKey(voices[0])));

    String const second = ZEP::TTSImpInterface::VoiceKey(voices[1]);
    app().speakers.SetVoice(second, u"English");
    EXPECT_EQ(U8(app().speakers.GetVoiceSetting(u"English")), U8(second));
    app().speakers.SetVoice(String(), u"English");
    EXPECT_EQ(U8(app().speakers.GetVoiceSetting(u"English")), U8(second));
    app().speakers.GetSpeaker(u"English");
    EXPECT_EQ(U8(Setting(u"EnglishVoice")), U8(second));
}

TEST_F(SpeakersTest, NamesAreRenderedAsAudibleStereoWavesNamedByTheirSafeText)
{
    fs::create_directories(Playbacks());
    struct Case {
        char16_t const* text;
        char const* file;
    } const cases[] = {{u"Prompt", "Prompt.wav"},
                       {u"Stage Directions", "StageDirections.wav"},
                       {u"The Second Gravedigger of Elsinore", "TheSecondGravediggerofElsinore.wav"},
                       {u"../../Lady Macbeth", "LadyMacbeth.wav"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(U8(app().speakers.GetSpokenWavPath(c.text)), (Playbacks() / c.file).string());
        EXPECT_EQ(testsupport::ErrorText(app().speakers.SpeakLineToWav(c.text, u"English")), "");
        Wave const wave = ReadWave(Playbacks() / c.file);
        EXPECT_EQ(wave.channels, 2);
        EXPECT_EQ(wave.rate, 48000u);
        EXPECT_EQ(wave.bits, 16);
        EXPECT_GT(wave.Rms(), 300.0) << "audible";
        // Between 30 and 250 ms a letter, with room for the pauses at both ends.
        double const letters = double(std::u16string(c.text).size());
        EXPECT_GT(wave.Seconds(), 0.03 * letters);
        EXPECT_LT(wave.Seconds(), 0.25 * letters + 0.5);
    }
    EXPECT_EQ(fs::directory_iterator(Playbacks()) == fs::directory_iterator(), false);
    for (auto const& entry : fs::directory_iterator(t.folder.Dir()))
        EXPECT_NE(entry.path().extension(), ".wav") << "nothing outside the Playbacks folder";

    // A text with nothing file-safe names no file and renders nothing.
    EXPECT_TRUE(app().speakers.GetSpokenWavPath(u"...").IsEmpty());
    EXPECT_EQ(testsupport::ErrorText(app().speakers.SpeakLineToWav(u"...", u"English")), "");
    app().productionStore.currentJob.reset();
    EXPECT_TRUE(app().speakers.GetSpokenWavPath(u"Prompt").IsEmpty());
}

TEST_F(SpeakersTest, TheVoicesCheck)
{
    String page = u"untouched";
    SetSetting(u"Skipping Voices", u"yes");
    EXPECT_TRUE(app().speakers.LoadVoices(u"English", page));
    EXPECT_EQ(U8(page), "untouched");
    EXPECT_FALSE(app().speakers.skipping);
    EXPECT_EQ(U8(Setting(u"Skipping Voices")), "no");

    // A language the engine has no voice for gets the voices-needed page of that language, the
    // language named after its heading whatever the heading says.
    std::ofstream(t.LocalWeb() / "voicesneeded_Welsh.htm", std::ios::binary)
        << "<html>\r\n<p id=\"needed\">Mae angen lleisiau arnoch chi'n</p>\r\n<p>other</p>\r\n</html>\r\n";
    page.SetEmpty();
    app().speakers.skipping = true;
    EXPECT_FALSE(app().speakers.LoadVoices(u"Welsh", page));
    EXPECT_EQ(U8(page),
              "<html>\r\n<p id=\"needed\">Mae angen lleisiau arnoch chi'n: Welsh.</p>\r\n<p>other</p>\r\n"
              "</html>\r\n");
    EXPECT_TRUE(app().speakers.skipping);
}

TEST_F(SpeakersTest, TheVoiceChoicePageListsTheVoicesWithTheChosenOneSelected)
{
    app().speakers.GetSpeaker(u"English");
    ZEP::TTS::VoiceList const voices = ZEP::TTS::GetAvailableVoices(u"English");
    ASSERT_GE(voices.Size(), 2u);
    String const chosen = ZEP::TTSImpInterface::VoiceKey(voices[1]);
    app().speakers.SetVoice(chosen, u"English");
    size_t from = Shown();
    app().speakers.ShowVoicesPage(u"English");
    std::string const page = PageWith("</html>", from);
    size_t options = 0;
    for (size_t at = page.find("<option"); at != std::string::npos; at = page.find("<option", at + 1))
        ++options;
    EXPECT_EQ(options, voices.Size());
    EXPECT_NE(page.find("<option value=\"" + U8(chosen) + "\" selected>" + U8(voices[1].voiceName) + " (" +
                        U8(voices[1].country) + ")</option>"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find(" selected", page.find(" selected") + 1), std::string::npos) << "one chosen voice";
    EXPECT_NE(page.find("value=\"voices.htm\" />\r\n\t\t\t\t<input type=\"hidden\" name=\"language\" "
                        "value=\"English\" />\r\n"
                        "<input type=\"hidden\" name=\"helpscreen\""),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("Info and help at: http://127.0.0.1:8531/</div>"), std::string::npos) << page;
    EXPECT_TRUE(Called("SetTabButtonStates 0"));

    // Without voices: the page's head, then the way out.
    from = Shown();
    app().speakers.ShowVoicesPage(u"Welsh");
    std::string const none = PageWith("</html>", from);
    EXPECT_EQ(none.find("<select"), std::string::npos) << none;
    EXPECT_NE(none.find("Welsh. Voices not installed."), std::string::npos) << none;
    EXPECT_NE(none.find("value=\"Try Again\""), std::string::npos) << none;
    EXPECT_NE(none.find("value=\"Quit App\""), std::string::npos) << none;
    EXPECT_NE(none.find("name=\"language\" value=\"Welsh\""), std::string::npos) << none;
    EXPECT_NE(none.find("<div class=\"footer\">Info and help at: http://127.0.0.1:8531/</div>"),
              std::string::npos)
        << none;
}

TEST_F(SpeakersTest, DoneChoosingRendersTheJobsNamesThenShowsTheCustomisePage)
{
    // Without a downloaded mix nothing is rendered.
    EXPECT_TRUE(CalledAfter(kCustomise, ChooseVoice(u"English", "Done Choosing")));
    EXPECT_FALSE(fs::exists(Playbacks() / "Prompt.wav"));

    DownloadedMix({"Hamlet", "Stage Manager", "Horatio", "Hamlet"});
    ZEP::TTS::RefreshAvailableVoices(u"English");
    String const key = ZEP::TTSImpInterface::VoiceKey(ZEP::TTS::GetAvailableVoices(u"English")[0]);
    ASSERT_TRUE(CalledAfter(kCustomise, ChooseVoice(u"English", "Done Choosing", key)));
    EXPECT_EQ(U8(Setting(u"EnglishVoice")), U8(key));
    for (char const* file : {"Hamlet.wav", "Horatio.wav", "StageDirections.wav", "Prompt.wav"}) {
        Wave const wave = ReadWave(Playbacks() / file);
        EXPECT_EQ(wave.channels, 2) << file;
        EXPECT_GT(wave.Rms(), 300.0) << file;
    }
    EXPECT_FALSE(fs::exists(Playbacks() / "StageManager.wav"));
}

// "Done Choosing" in each language, with that language's voice, writes each voice once, in the
// form the player plays (16-bit stereo at 48 kHz), and reads none of them back; names with
// accents and in Cyrillic have voices of their own.
TEST_F(SpeakersTest, DoneChoosingWritesEachVoiceOnceInThePlayedForm)
{
    std::vector<std::string> const names = {"Zoë Ærø-Łódź", "Офелия", "Гамлет", "Hamlet"};
    DownloadedMix(names);
    std::vector<std::string> files;
    for (std::string const& name : names)
        files.push_back(fs::path(U8(app().speakers.GetSpokenWavPath(ZEP::FromStdUTF8(name)))).filename());
    files.push_back("StageDirections.wav");
    files.push_back("Prompt.wav");
    // A voice that is a link to a file elsewhere, and a damaged one: each is written anew, the
    // file the link leads to left as it was.
    std::string const outside = t.folder.Write("outside.wav", "not a voice");
    fs::create_symlink(outside, Playbacks() / "Hamlet.wav");
    testsupport::WriteFile((Playbacks() / "Prompt.wav").string(), "RIFF");
    for (char16_t const* language : {u"Dutch", u"English", u"French", u"German", u"Italian", u"Spanish"}) {
        SCOPED_TRACE(U8(language));
        ZEP::TTS::RefreshAvailableVoices(language);
        ASSERT_GT(ZEP::TTS::GetAvailableVoices(language).Size(), 0u)
            << "the machine has voices of the language";
        testsupport::FilesRead watch(Playbacks().string());
        ASSERT_TRUE(watch.Watching());
        ASSERT_TRUE(CalledAfter(kCustomise, ChooseVoice(language, "Done Choosing")));
        EXPECT_EQ(U8(app().appConfig->GetReadOnlyString(u"Application", String(language) + u"Voice")),
                  U8(ZEP::TTSImpInterface::VoiceKey(ZEP::TTS::GetAvailableVoices(language)[0])));
        std::map<std::string, int> const written = watch.Written();
        EXPECT_EQ(watch.ReadBack(), std::vector<std::string>()) << "nothing read back";
        for (std::string const& file : files) {
            SCOPED_TRACE(file);
            auto const found = written.find(file);
            EXPECT_EQ(found == written.end() ? 0 : found->second, 1) << "written once";
            Wave const wave = ReadWave(Playbacks() / file);
            EXPECT_EQ(wave.channels, 2);
            EXPECT_EQ(wave.rate, 48000u);
            EXPECT_EQ(wave.bits, 16);
            EXPECT_GT(wave.Rms(), 300.0) << "audible";
        }
    }
    EXPECT_NE(files[1], files[2]) << "two Cyrillic names, two voices";
    EXPECT_EQ(testsupport::ReadFile(outside), "not a voice");
    EXPECT_FALSE(fs::is_symlink(Playbacks() / "Hamlet.wav"));
}

// Names that share their letters A to Z and digits with another character of the job each get a
// voice of their own, as their recordings do; a name that shares them with none keeps the file it
// always had.
TEST_F(SpeakersTest, CharactersWhoseNamesShareTheirSafeLettersHaveVoicesOfTheirOwn)
{
    std::vector<std::string> const sharing = {"Гамлет 2", "Полоний Старший 2", "Zoë",
                                              "Zoé",      "Ἀντιγόνη Θηβαία 1", "Ἰσμήνη 1"};
    ProductionRecord& job = *app().productionStore.currentJob;
    for (std::string const& name : sharing)
        job.Characters.AddWithSort(ZEP::FromStdUTF8(name));
    for (char16_t const* name : {u"Hamlet", u"Lady Macbeth", u"Офелия"})
        job.Characters.AddWithSort(name);
    std::set<std::string> files;
    for (std::string const& name : sharing) {
        std::string const file =
            fs::path(U8(app().speakers.GetSpokenWavPath(ZEP::FromStdUTF8(name)))).filename().string();
        EXPECT_TRUE(files.insert(file).second) << name << " shares " << file;
    }
    struct Kept {
        char16_t const* name;
        char const* file;
    } const kept[] = {{u"Hamlet", "Hamlet.wav"},
                      {u"Lady Macbeth", "LadyMacbeth.wav"},
                      {u"Prompt", "Prompt.wav"},
                      {u"Stage Directions", "StageDirections.wav"}};
    for (Kept const& k : kept)
        EXPECT_EQ(fs::path(U8(app().speakers.GetSpokenWavPath(k.name))).filename().string(), k.file);
    EXPECT_EQ(app().speakers.GetSpokenWavPath(u"!?"), String());
}

// A full disk while the voices are written is told with the file and what to do; "Done
// Choosing" once there is room writes them all.
TEST_F(SpeakersTest, AFullDiskWhileWritingVoicesIsToldAndTheNextAttemptWorks)
{
    DownloadedMix({"Zoë Ærø-Łódź", "Hamlet"});
    String const first = app().speakers.GetSpokenWavPath(u"Zoë Ærø-Łódź");
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "room again");
        app().speakers.ShowVoicesPage(u"English");
        if (full)
            platform::files::SetDurableWriteTestHook({0, 0, 64, ENOSPC});
        size_t const from = Shown();
        size_t const calls = Click("Done Choosing");
        if (full) {
            // Boxes before it (the voice chosen is a setting the full disk refuses too) are answered.
            std::string told;
            size_t at = from;
            for (int box = 0; box < 3; ++box) {
                told = testsupport::ReadFile(t.Ui().WaitForTempPage(
                    [](std::string const& text) { return text.find("askbox.htm") != std::string::npos; },
                    at));
                if (told.empty() || told.find("The spoken names could not be saved.") != std::string::npos)
                    break;
                at = Shown();
                EXPECT_TRUE(t.Ui().AnswerAskBox(true));
            }
            platform::files::SetDurableWriteTestHook({});
            EXPECT_NE(told.find("The spoken names could not be saved."), std::string::npos) << told;
            EXPECT_TRUE(told.find(U8(first)) != std::string::npos ||
                        told.find((Playbacks() / "Hamlet.wav").string()) != std::string::npos)
                << told;
            EXPECT_NE(told.find("The disk is full. Please make room on it and try again."), std::string::npos)
                << told;
            EXPECT_TRUE(t.Ui().AnswerAskBox(true));
        }
        ASSERT_TRUE(CalledAfter(kCustomise, calls));
        for (char const* file : {"Hamlet.wav", "StageDirections.wav", "Prompt.wav"})
            EXPECT_EQ(fs::exists(Playbacks() / file), !full) << file;
        EXPECT_EQ(ReadWave(U8(first)).rate, full ? 0u : 48000u);
    }
}

TEST_F(SpeakersTest, TestTryAgainAndQuit)
{
    // The page, its wait form while the sample is spoken, and the page again.
    app().speakers.ShowVoicesPage(u"English");
    size_t const before = Shown();
    Click("Test Choice");
    std::string const waiting = PageWith("Please wait", before);
    EXPECT_NE(waiting.find("name=\"language\" value=\"English\""), std::string::npos) << waiting;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Shown() >= before + 3; }, std::chrono::seconds(30)));
    // A language without a sample sentence says nothing: a forged test of Welsh, whose page has
    // no such button.
    t.Ui().Submit(u"http://tandc.htm?src=voices.htm&language=Welsh&Decision=Test%20Choice");
    // The Welsh page has no voices: "Try Again" shows it again, "Quit App" ends the program.
    app().speakers.ShowVoicesPage(u"Welsh");
    size_t const again = Shown();
    Click("Try Again");
    EXPECT_NE(PageWith("name=\"language\" value=\"Welsh\"", again), "");
    Click("Quit App");
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            auto const posted = t.Ui().Posted();
            return std::find(posted.begin(), posted.end(), "QuitAppMessage") != posted.end();
        },
        std::chrono::seconds(30)));
}

// Every button of the voices-needed page, as the start shows it in the interface language, ends
// the program after saying so; so does a forged decision that no page shows.
TEST(InstallVoices, EveryButtonTellsTheUserAndEndsTheProgram)
{
    char16_t const* const kStartAgain = u"The app will now close. After installing voices, start it again.";
    struct Case {
        char const* language;
        char16_t const* decision;
        char const* call;
        char16_t const* notice;
        bool forged;
    } const cases[] = {
        {"English", u"Web Site", "OpenExternal http://127.0.0.1:8531/voices/en/voiceinstall_linux.htm",
         kStartAgain, false},
        {"Spanish", u"Web Site", "OpenExternal http://127.0.0.1:8531/voices/es/voiceinstall_linux.htm",
         kStartAgain, false},
        {"Dutch", u"Web Site", "", kStartAgain, false},
        {"English", u"Settings", "OpenSpeechSettings", u"espeak-ng", false},
        {"English", u"Other", "", kStartAgain, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + U8(c.decision));
        BuiltInAddresses addresses = apptest::LocalAddresses();
        // Without a configured site the program's own page in the interface language.
        bool const ownPage = std::string(c.language) == "Dutch";
        if (!ownPage)
            addresses.voiceInstallAddress = u"http://127.0.0.1:8531/voices/";
        HeadlessTessary t(apptest::HeadlessFactory(), addresses);
        ASSERT_NO_FATAL_FAILURE(t.UseLanguage(c.language, {"voicesneeded"}));
        t.app->StartFormQueue();
        std::string const page = testsupport::ReadFile(
            (t.LocalWeb() / (std::string("voicesneeded_") + c.language + ".htm")).string());
        ASSERT_NE(page, "");
        t.app->WriteAndShowTempPage(ZEP::FromStdUTF8(page), u"tmp", true);
        size_t const from = t.Ui().ShownTempPages().size();
        if (c.forged)
            t.Ui().Submit(u"http://anysource_placeholder.htm?src=voicesneeded.htm&Decision=" +
                          String(c.decision));
        else
            ASSERT_TRUE(t.Press(U8(ZEP::NATIVE(c.decision))));
        std::string const notice = testsupport::ReadFile(t.Ui().WaitForTempPage(
            [](std::string const& text) { return text.find("askbox.htm") != std::string::npos; }, from,
            std::chrono::seconds(30)));
        EXPECT_NE(notice.find(U8(ZEP::NATIVE(c.notice))), std::string::npos) << notice;
        ASSERT_TRUE(t.Ui().AnswerAskBox(true));
        std::string const call =
            ownPage ? "OpenExternal file://" + (t.LocalWeb() / "voiceinstall_Dutch.htm").string() : c.call;
        if (!call.empty()) {
            EXPECT_TRUE(t.Ui().WaitForCalls([&](std::vector<std::string> const& calls) {
                return std::find(calls.begin(), calls.end(), call) != calls.end();
            }));
        }
        EXPECT_TRUE(t.Ui().WaitForCalls(
            [](std::vector<std::string> const& calls) {
                return std::find(calls.begin(), calls.end(), "Quit") != calls.end();
            },
            std::chrono::seconds(30)));
    }
}

} // namespace
