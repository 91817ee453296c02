// The road on the X server named by DISPLAY, through the program Quillora over simulated audio
// devices, by clicks on what the pages show. Each user starts with only the service and the
// simulated devices set, each in a language of her own (Spanish and French; Dutch and English
// when QUILLORA_ROAD_ALL_LANGUAGES is set), and no page shows either a text of another language.
// The director walks the first run in her language, sets up the production on
// the wizard's pages (two characters, the actor in the cast, a scene) and commits it. The actor
// walks the first run in hers and accepts the invitation where its mail sends her, typing the
// mail's two codes; her job opens. She records two lines after the bell (the microphone speaks
// them), pauses and submits the role; the director collects the recordings, mixes both lines into
// the scene and sends the mix; the actor, as the mix's mail says, goes to the More tab, plays the
// production mix, gets it, chooses the scene and her role in their lists and starts the scene,
// which stops at each of the actor's lines and prompts with the take the director mixed: what
// the speakers play is compared with each take. Screenshots stay in APP_SCREENS as road-*.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../SimulatedAudio.h"
#include "SpokenDevices.h"
#include "platform/audio/WavStream.h"
#include "rules/MailTexts.h"
#include "store/ProductionStore.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "zepxml/XML.h"
// The X headers come last.
#include "RoadUnderX.h"

namespace fs = std::filesystem;
using windowtest::ProgramWindow;

namespace {

// Whether the title band of the page in a screenshot of the window at (x, y) holds its text: the
// rows either side of the band's lower edge are each of one colour, no text running across it.
// The page starts below the row of tabs; its left edge is the band's colour, its right edge may
// hold a scroll bar.
inline bool TitleBandHoldsItsText(std::filesystem::path const& shot, int x, int y)
{
    int const width = 640, height = 400, top = 40, rows = 4;
    std::vector<testsupport::Rgb> const pixels = testsupport::Pixels(shot, x, y + top, width, height);
    if (pixels.size() != size_t(width) * height)
        return false;
    auto at = [&](int row, int column) { return pixels[size_t(row) * width + column]; };
    auto same = [](testsupport::Rgb a, testsupport::Rgb b) {
        return std::abs(a.r - b.r) < 12 && std::abs(a.g - b.g) < 12 && std::abs(a.b - b.b) < 12;
    };
    testsupport::Rgb const band = at(0, 2);
    int edge = 0;
    while (edge < height && same(at(edge, 2), band))
        ++edge;
    if (edge < rows || edge + rows > height)
        return false;
    for (int row = edge - rows; row < edge + rows; ++row)
        for (int column = 2; column < width - 24; ++column)
            if (!same(at(row, column), at(row, 2)))
                return false;
    return true;
}

// The page shown as it should be: its text within its title band.
void TitleHoldsItsText(ProgramWindow const& program, std::string const& shot)
{
    EXPECT_TRUE(TitleBandHoldsItsText(program.Screenshot(shot), program.x, program.y))
        << "text runs out of the title band: " << program.Screenshot(shot);
}

// The seconds of a sound (interleaved samples) in which it is louder than room noise (windows
// of 20 ms).
double SoundingSeconds(std::vector<float> const& samples, unsigned rate, unsigned channels)
{
    size_t const window = rate / 50 * channels;
    int loud = 0;
    for (size_t at = 0; window > 0 && at + window <= samples.size(); at += window) {
        double sum = 0;
        for (size_t i = at; i < at + window; ++i)
            sum += double(samples[i]) * samples[i];
        loud += std::sqrt(sum / double(window)) > 0.02 ? 1 : 0;
    }
    return loud * 0.02;
}
// The same of a WAV file; -1 when it cannot be read.
double SoundingSeconds(fs::path const& file)
{
    platform::audio::WavSamples wav;
    std::string error;
    if (!platform::audio::ReadWavFile(file.string(), wav, error))
        return -1;
    return SoundingSeconds(wav.samples, wav.rate, wav.channels);
}

// The loudness of a sound (interleaved samples) in windows of 10 ms, in decibels above a floor.
std::vector<double> Envelope(std::vector<float> const& samples, unsigned rate, unsigned channels)
{
    std::vector<double> out;
    size_t const window = rate / 100 * channels;
    for (size_t at = 0; window > 0 && at + window <= samples.size(); at += window) {
        double sum = 0;
        for (size_t i = at; i < at + window; ++i)
            sum += double(samples[i]) * samples[i];
        out.push_back(10 * std::log10(sum / double(window) + 1e-9));
    }
    // The quiet below 40 dB under the loudest counts alike, whatever the level of the whole.
    double const loudest = out.empty() ? 0 : *std::max_element(out.begin(), out.end());
    for (double& level : out)
        level = std::max(level, loudest - 40);
    return out;
}
// Its windows from the first to the last within 30 dB of the loudest.
std::vector<double> SoundingPart(std::vector<double> const& envelope)
{
    if (envelope.empty())
        return envelope;
    double const loudest = *std::max_element(envelope.begin(), envelope.end());
    size_t first = 0, last = envelope.size() - 1;
    while (envelope[first] < loudest - 30)
        ++first;
    while (envelope[last] < loudest - 30)
        --last;
    return {envelope.begin() + long(first), envelope.begin() + long(last) + 1};
}
std::vector<double> Envelope(fs::path const& file)
{
    platform::audio::WavSamples wav;
    std::string error;
    if (!platform::audio::ReadWavFile(file.string(), wav, error))
        return {};
    return Envelope(wav.samples, wav.rate, wav.channels);
}

// How closely the loudness of what was played follows that of a take, wherever in what was
// played the take falls: the best correlation over the shifts of the take (-1 to 1). Levels
// and quiet edges the recording trims or fades do not matter; another sentence gives less.
double Likeness(std::vector<double> const& played, std::vector<double> const& take)
{
    double best = -1;
    int const slack = 100; // a second either way
    for (int shift = -slack; shift <= int(played.size()) - int(take.size()) + slack; ++shift) {
        std::vector<double> a, b;
        for (size_t i = 0; i < take.size(); ++i) {
            long const at = long(i) + shift;
            if (at >= 0 && at < long(played.size())) {
                a.push_back(played[size_t(at)]);
                b.push_back(take[i]);
            }
        }
        if (a.size() < take.size() * 3 / 4)
            continue;
        double ma = 0, mb = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            ma += a[i];
            mb += b[i];
        }
        ma /= double(a.size());
        mb /= double(b.size());
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            ab += (a[i] - ma) * (b[i] - mb);
            aa += (a[i] - ma) * (a[i] - ma);
            bb += (b[i] - mb) * (b[i] - mb);
        }
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

// The page's first button clicked for each question that comes (Yes, else OK), until a page
// holds mark; whether one did.
bool AnswerUntil(ProgramWindow& program, std::string const& mark, std::string const& shot)
{
    for (int i = 0; i < 5; ++i) {
        if (program.page.find(mark) != std::string::npos)
            return true;
        if (program.page.find("askbox_placeholder") == std::string::npos)
            return false;
        program.ClickButton(0);
        if (!program.WaitForPage("", shot + "-" + std::to_string(i + 1), false))
            return false;
    }
    return program.page.find(mark) != std::string::npos;
}

// The production of the file read into record; whether it was.
bool ReadProduction(fs::path const& file, ProductionRecord& record)
{
    ZEP::XML document;
    ZEP::ErrorInfo* unread = document.ReadFile(ZEP::FromStdUTF8(file.string()));
    if (!unread)
        unread = ReadProductionRecord(document, record);
    bool const read = unread == nullptr;
    delete unread;
    return read;
}

using windowtest::Said;

// The languages of the director and of the actor.
struct Languages {
    char const* director;
    char const* actor;
};

class Road : public windowtest::RoadUnderX, public ::testing::WithParamInterface<Languages> {};

TEST_P(Road, RecordedSubmittedMixedSentAndRehearsedByClicks)
{
    // A walk takes minutes: the pairs after the first only when QUILLORA_ROAD_ALL_LANGUAGES asks.
    if (GetParam().director != std::string("Spanish") &&
        std::getenv("QUILLORA_ROAD_ALL_LANGUAGES") == nullptr)
        GTEST_SKIP() << "set QUILLORA_ROAD_ALL_LANGUAGES to walk the road in " << GetParam().director
                     << " and " << GetParam().actor;
    readsOnlyHerLanguage = true;
    testsupport::TempFolder folder("quillora-road");
    fs::path const root = folder.Root();
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    ProgramWindow director(screen, root / "director", std::string("road-director-") + GetParam().director);
    ProgramWindow ann(screen, root / "ann", std::string("road-ann-") + GetParam().actor);

    // ---- The director's first start: the first run in her language, Hamlet set up on the wizard's
    // pages (Ann plays Hamlet and Ophelia and is stage manager) and committed.
    std::string const her = GetParam().director;
    auto says = [&](std::string const& english) { return Said(her, english); };
    director.Set({{u"Application", u"Service Host", service->Host()},
                  {u"Application", u"AudioInputDevice", "Mic"},
                  {u"Application", u"AudioOutputDevice", "Speakers"}});
    ASSERT_TRUE(director.Start(windowtest::SpokenDevices(director.home, "setup", {})));
    ASSERT_NO_FATAL_FAILURE(WalkFirstRun(director, her, kDirector, "Dolores Peña"));
    director.ClickButton(0);
    ASSERT_TRUE(director.WaitForPage("value=\"" + says("I am the Director") + "\"", "setup-1-who"));
    director.Click(says("I am the Director"));
    ASSERT_TRUE(director.WaitForPage("value=\"" + says("Create Production") + "\"", "setup-2-director"));
    director.Click(says("Create Production"));
    ASSERT_TRUE(director.WaitForPage("name=\"ProductionName\"", "setup-3-production"));
    director.Type(0, "Hamlet");
    director.Type(1, "Shakespeare");
    director.Type(2, "Folio");
    director.Click(says("Add Production"));
    ASSERT_TRUE(director.WaitForPage("name=\"ScriptName\"", "setup-4-characters", false));
    for (std::string const character : {"Hamlet", "Ophelia"}) {
        director.Type(0, character);
        director.Click(says("Add Character"));
        ASSERT_TRUE(director.WaitForPage(">" + character + "</option>", "setup-5-" + character, false));
    }
    director.Click(says("Go on to Cast and Crew"));
    ASSERT_TRUE(director.WaitForPage("name=\"Email\"", "setup-6-cast", false));
    director.Type(0, "Ann Lévesque");
    director.Type(1, kActor);
    director.Click(says("Add Cast or Crew"));
    ASSERT_TRUE(director.WaitForPage("-" + std::string(kActor) + "</option>", "setup-7-ann", false));
    director.Click(says("Go on to Assign Roles"));
    ASSERT_TRUE(director.WaitForPage("name=\"Person\"", "setup-8-roles", false));
    // Her boxes of stage manager (the first stop of the page), Hamlet and Ophelia (the sixth and
    // seventh, after the five boxes of the crew): a production needs a stage manager and an actor
    // for every character. The page stays; each role is kept at once.
    for (int const stop : {1, 6, 7}) {
        director.PressAtTabStop(stop, "space");
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] {
                ProductionRecord hamlet;
                if (!ReadProduction(director.Data() / "Hamlet_Production.xml", hamlet) ||
                    hamlet.Personnel.Size() != 1)
                    return false;
                PersonnelEntry const& ann = hamlet.Personnel.ValueAt(0);
                return stop == 1 ? ann.SM
                                 : ann.Roles.Find(ZEP::String(stop == 6 ? u"Hamlet" : u"Ophelia")) >= 0;
            },
            ProgramWindow::kStep))
            << "the role of stop " << stop << " is not Ann's";
    }
    testsupport::Screenshot(director.Screenshot("setup-9-roles"));
    director.Click(says("Go on to Assign Principals"));
    ASSERT_TRUE(director.WaitForPage("name=\"Character\"", "setup-10-principals", false));
    director.Click(says("Go on to Add Scenes"));
    ASSERT_TRUE(director.WaitForPage("name=\"Description\"", "setup-11-scenes", false));
    director.Type(0, "Act 1");
    director.Click(says("Add Scene"));
    ASSERT_TRUE(director.WaitForPage(">Act 1</option>", "setup-12-scene", false));
    director.Click(says("Finished Adding Scenes"));
    ASSERT_TRUE(director.WaitForPage("value=\"" + says("Commit Changes") + "\"", "setup-13-office", false));
    director.Click(says("Commit Changes"));
    ASSERT_TRUE(director.WaitForPage("askbox_placeholder", "setup-14-sure"));
    director.Click("Yes");
    std::string const committed = says("Production changes committed. Any first time invitations to actors "
                                       "and crew will have been dispatched.");
    ASSERT_TRUE(director.WaitForPage(committed.substr(0, committed.find('.')), "setup-15-committed"));
    director.Click("OK");
    // The office report again, now with its button that collects the recordings.
    ASSERT_TRUE(director.WaitForPage("value=\"" + says("Get Recordings And Send Reminders") + "\"",
                                     "setup-16-report", false));
    ASSERT_TRUE(director.Close()) << "the director's program did not end";
    ProductionRecord hamlet;
    ASSERT_TRUE(ReadProduction(director.Data() / "Hamlet_Committed.xml", hamlet));
    EXPECT_EQ(hamlet.Characters.Size(), 2u);
    EXPECT_EQ(hamlet.Scenes.Size(), 1u);
    ASSERT_EQ(hamlet.Personnel.Size(), 1u);
    EXPECT_EQ(ZEP::ToStdUTF8(hamlet.Personnel.ValueAt(0).Name), "Ann Lévesque");
    std::string const code = ZEP::ToStdUTF8(hamlet.ProductionCode);
    ASSERT_NE(code, "");
    // Ann's invitation: the codes of her job, and where to enter them. It went out before the
    // service knew Ann's language, so it is in the director's.
    std::string invitation;
    for (auto const& sent : Mails())
        if (sent.to == kActor && invitation.empty() && !apptest::ShownCodes(sent.body).second.empty())
            invitation = sent.body;
    auto const [productionCode, crewCode] = apptest::ShownCodes(invitation);
    ASSERT_NE(crewCode, "") << "no invitation mailed to " << kActor;
    EXPECT_EQ(apptest::Plain(productionCode), apptest::Plain(code));
    std::string const directions = says(rules::mailtext::kInvitationCodes);
    EXPECT_NE(invitation.find(directions), std::string::npos) << invitation;
    for (std::string const button : {"Get Jobs", "Register For Job"})
        EXPECT_NE(directions.find("'" + says(button) + "'"), std::string::npos) << button;

    // ---- Ann records two lines of Hamlet and submits them.
    std::vector<float> const first = apptest::Spoken("To be, or not to be.");
    std::vector<float> const second = apptest::Spoken("That is the question.");
    // Her first start: only the service and the simulated devices are set; the first run, her
    // language and her job are hers to choose by clicks.
    ann.Set({{u"Application", u"Service Host", service->Host()},
             {u"Application", u"AudioInputDevice", "Mic"},
             {u"Application", u"AudioOutputDevice", "Speakers"}});
    ASSERT_TRUE(ann.Start(windowtest::SpokenDevices(ann.home, "record", {first, second})));
    std::string const language = GetParam().actor;
    auto said = [&](std::string const& english) { return Said(language, english); };
    ASSERT_NO_FATAL_FAILURE(WalkFirstRun(ann, language, kActor, "Ann Lévesque"));
    // As the invitation says, from the page that asks what to do next: "Get Jobs", "Register For
    // Job", the two codes as the mail shows them, "Accept Invitation"; her job opens on its
    // office report.
    ann.ClickButton(0);
    ASSERT_TRUE(ann.WaitForPage("value=\"" + said("Get Jobs") + "\"", "1-next"));
    ann.Click(said("Get Jobs"));
    ASSERT_TRUE(ann.WaitForPage("name=\"JobsList\"", "1-jobs"));
    ann.Click(said("Register For Job"));
    ASSERT_TRUE(ann.WaitForPage("name=\"CrewCode\"", "2-register"));
    ann.Type(0, productionCode);
    ann.Type(1, crewCode);
    ann.Click(said("Accept Invitation"));
    ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"7\"", "2-accepted", false));
    EXPECT_NE(ann.page.find(said("Office Report")), std::string::npos) << ann.page;
    EXPECT_NE(ann.page.find("Hamlet"), std::string::npos) << ann.page;
    ann.Tab(0);
    ASSERT_TRUE(ann.WaitForPage("value=\"" + said("Go To Scene") + "\"", "3-choose", false));
    TitleHoldsItsText(ann, "3-choose");
    ASSERT_TRUE(ann.Choose("scene_selector", "Act 1"));
    ASSERT_TRUE(ann.Choose("character_selector", "Hamlet"));
    ann.Click(ann.controls.back());
    std::string const begin = said("Begin Recording");
    ASSERT_TRUE(ann.WaitForPage("value=\"" + begin + "\"", "4-record"));
    // Begin Recording: the bell, the microphone speaks two takes, each played back as the
    // recording page's playback is by default, the third stays quiet.
    fs::path const takes = ann.Data() / "Recordings" / code;
    ann.Click(begin);
    ASSERT_TRUE(ann.WaitForPage("value=\"" + said("Pause") + "\"", "5-recording"));
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            return fs::exists(takes / "2.wav") && windowtest::SpeakerRuns(ann.home / "out", "record") >= 3;
        },
        ProgramWindow::kStep))
        << windowtest::SpeakerRuns(ann.home / "out", "record") << " speaker runs";
    ann.Click(said("Pause"));
    ASSERT_TRUE(ann.WaitForPage("value=\"" + begin + "\"", "6-paused"));
    EXPECT_TRUE(fs::exists(takes / "1.wav"));
    // The mode "Check and edit lines": the fifth line of the form, after the two buttons, the
    // word "Mode" and "Record lines".
    ann.ClickFormLine(4);
    std::string const submit = said("Submit All Scenes For Character");
    ASSERT_TRUE(ann.WaitForPage("value=\"" + submit + "\"", "7-edit", false));
    TitleHoldsItsText(ann, "7-edit");
    ASSERT_NO_FATAL_FAILURE(SubmitRole(ann, language, 8));
    ASSERT_TRUE(ann.Close()) << "the actor's program did not end";

    // ---- The director collects the recordings, mixes both lines and sends the mix.
    ASSERT_TRUE(director.Start(windowtest::SpokenDevices(director.home, "mix", {})));
    ASSERT_TRUE(director.WaitForInstalledPage("start_" + her + ".htm", "1-start"));
    director.ClickButton(0);
    ASSERT_TRUE(director.WaitForPage(says("Office Report"), "2-office", false));
    TitleHoldsItsText(director, "2-office");
    director.Click(says("Get Recordings And Send Reminders"));
    ASSERT_TRUE(director.WaitForPage("name=\"updated1\"", "3-progress", false));
    ASSERT_NE(director.page.find("value=\"Hamlet\""), std::string::npos) << director.page;
    director.Click(says("Update Recordings And Reminders"));
    ASSERT_TRUE(
        director.WaitForPage(says("All recording retrievals and / or reminders done."), "4-collected"));
    director.Click("OK");
    ASSERT_TRUE(director.WaitForInstalledPage("customiseproduction_" + her + ".htm", "5-more"));
    director.Tab(0);
    ASSERT_TRUE(director.WaitForPage("value=\"" + says("Mix Scene Audio") + "\"", "6-mix", false));
    director.Click(director.controls.at(director.controls.size() - 2));
    ASSERT_TRUE(director.WaitForPage("value=\"Hamlet\" /> &nbsp; &nbsp;", "7-characters"));
    for (int line = 0; line < 2; ++line) {
        std::string const shot = std::to_string(8 + 2 * line);
        director.Click("Hamlet");
        ASSERT_TRUE(director.WaitForPage("value=\"" + says("Use Line") + "\"", shot + "-line"));
        director.Click(says("Use Line"));
        ASSERT_TRUE(director.WaitForPage("name=\"helpscreen\" value=\"13\"", shot + "-used"));
    }
    director.Click(says("Edit / Distribute"));
    ASSERT_TRUE(director.WaitForPage("name=\"helpscreen\" value=\"15\"", "12-mixed", false));
    director.Click(says("Distribute Mixed Recording"));
    std::string const dispatch =
        says("Hit Yes to dispatch your finished mix to the cast and crew.At any time, you "
             "can update them with new versions of the mix.");
    ASSERT_TRUE(director.WaitForPage(dispatch.substr(0, dispatch.find('.')), "13-send"));
    EXPECT_TRUE(AnswerUntil(director, "name=\"helpscreen\" value=\"15\"", "14-sent"));
    ASSERT_TRUE(director.Close()) << "the director's program did not end";

    // ---- Ann, from the mail of the mix: the More tab, "Play Production Mix", "Get Job Mixed
    // Audio"; the player, on the scene and role chosen there; the scene stops at each own line.
    // The mail is in her language, though the director's program writes in the director's.
    std::string mail;
    for (auto const& sent : Mails())
        if (sent.to == kActor && sent.body.find(said(rules::mailtext::kMixAvailable)) != std::string::npos)
            mail = sent.body;
    EXPECT_EQ(mail,
              said(rules::mailtext::kMixAvailable) + "Hamlet<br />\r\n" + said(rules::mailtext::kMixCollect));
    // Ann's program starts as she left it: the job still in recording mode, no scene or role
    // chosen for the player.
    ASSERT_TRUE(ann.Start(windowtest::SpokenDevices(ann.home, "play", {})));
    ASSERT_TRUE(ann.WaitForInstalledPage("start_" + language + ".htm", "11-start"));
    ann.ClickButton(0);
    ASSERT_TRUE(ann.WaitForPage(said("Office Report"), "12-office", false));
    ann.Tab(3);
    ASSERT_TRUE(ann.WaitForInstalledPage("customisejob_" + language + ".htm", "13-more"));
    ann.Click(said("Play Production Mix"));
    ASSERT_TRUE(ann.WaitForPage("value=\"" + said("Get Job Mixed Audio") + "\"", "14-missing"));
    ann.Click(said("Get Job Mixed Audio"));
    ASSERT_TRUE(ann.WaitForPage(said("The audio mix has been sucessfully downloaded to your Quillora app."),
                                "15-got"));
    ASSERT_TRUE(AnswerUntil(ann, "name=\"helpscreen\" value=\"18\"", "16-choose"));
    // The scene and the role chosen in their lists: the role's list starts at Audience.
    ASSERT_TRUE(ann.Choose("scene_selector", "Act 1"));
    ASSERT_TRUE(ann.Choose("character_selector", "Hamlet"));
    ann.Click(ann.controls.back());
    ASSERT_TRUE(ann.WaitForPage(said("Role: ") + "Hamlet, Act 1", "17-player", false));
    ann.Click(said("Start Scene"));
    // Each of Ann's two lines in turn: the bell, and, the microphone quiet, the line's mixed take
    // as its prompt; then the scene ends.
    std::vector<std::vector<double>> const mixed = {SoundingPart(Envelope(first, 16000, 1)),
                                                    SoundingPart(Envelope(second, 16000, 1))};
    std::vector<int> heard; // of each speaker run, the take it plays (0, 1) or -1
    std::string likeness;
    auto listen = [&] {
        heard.clear();
        likeness.clear();
        int const runs = windowtest::SpeakerRuns(ann.home / "out", "play");
        for (int run = 1; run <= runs; ++run) {
            std::vector<double> const played =
                Envelope(ann.home / "out" / ("play-" + std::to_string(run) + ".wav"));
            double const one = Likeness(played, mixed[0]), two = Likeness(played, mixed[1]);
            likeness += "\n  run " + std::to_string(run) + ": " + std::to_string(played.size() / 100.0) +
                " s, like the first take " + std::to_string(one) + ", the second " + std::to_string(two);
            heard.push_back(one > 0.8 && one > two + 0.1 ? 0 : two > 0.8 && two > one + 0.1 ? 1 : -1);
        }
        return std::count(heard.begin(), heard.end(), 1) > 0;
    };
    EXPECT_TRUE(testsupport::WaitUntil(listen, 2 * ProgramWindow::kStep))
        << "the speakers played:" << likeness;
    testsupport::Screenshot(ann.Screenshot("18-rehearsed"));
    EXPECT_TRUE(ann.Close()) << "the actor's program did not end";
    listen();
    std::printf("the speakers played:%s\n", likeness.c_str());
    // The director's takes, each once and in the order of the scene; nothing else sounds like them.
    std::vector<int> prompts;
    for (int take : heard)
        if (take >= 0)
            prompts.push_back(take);
    EXPECT_EQ(prompts, (std::vector<int>{0, 1})) << "the speakers played:" << likeness;
    // The rest is the bell, short.
    for (size_t run = 0; run < heard.size(); ++run) {
        if (heard[run] < 0) {
            EXPECT_LT(SoundingSeconds(ann.home / "out" / ("play-" + std::to_string(run + 1) + ".wav")), 1.5)
                << "run " << run + 1 << " is neither a take nor the bell:" << likeness;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, Road,
                         ::testing::Values(Languages{"Spanish", "French"}, Languages{"Dutch", "English"}),
                         [](::testing::TestParamInfo<Languages> const& pair) {
                             return std::string(pair.param.director) + pair.param.actor;
                         });

} // namespace
