// The whole road against one local web service, through the forms of each user's program over
// simulated audio devices: the director sets up and commits a production; the actor accepts
// the invitation, records the lines of two characters by speaking after the bell and submits
// them; the director collects them, mixes the scene and sends the mix; the actor downloads the
// mix and rehearses a scene that stops at each own line, listening until the actor falls
// silent and then prompting with the recorded line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "AudioScreensFixture.h"
#include "DownloadedMix.h"
#include "PageForm.h"
#include "ServiceUser.h"
#include "testsupport/WaitUntil.h"

namespace fs = std::filesystem;
using apptest::Holds;
using apptest::Plain;
using apptest::ServiceUser;
using apptest::ShownCodes;
using apptest::SimulatedAudio;
using ZEP::String;

namespace {

constexpr auto kLong = std::chrono::seconds(30);

// One user's program with simulated devices: the microphone speaks in the given capture runs.
struct AudioUser {
    AudioUser(testsupport::LocalService& service, std::string const& home, char const* email,
              char const* device, std::vector<int> const& spokenRuns)
        : devices(16, 20.0)
    {
        for (int run : spokenRuns)
            devices.Mic(run, apptest::Spoken());
        user = std::make_unique<ServiceUser>(service, home, email, device);
        char const* source = std::getenv("QUILLORA_SOURCE_DIR");
        fs::path const web = fs::path(source ? source : ".") / "web";
        for (char const* name : {"percussion glockenspiel3.wav", "help_English.txt"})
            fs::copy_file(web / name, user->t.LocalWeb() / name, fs::copy_options::overwrite_existing);
        App().audio.OpenAudioDevices(u"Mic", u"Speakers");
        clock = std::make_unique<apptest::SoundClock>(App().audio);
    }
    ~AudioUser()
    {
        user.reset();
        clock.reset();
    }

    TessaryApp& App() { return *user->t.app; }
    void SetProfile(char16_t const* entry, std::string const& value)
    {
        delete App().appConfig->WriteProfileStr(u"Application", entry, ZEP::FromStdUTF8(value));
    }

    // The button of the page shown (by its label or id) clicked after the user set the fields of
    // its form, as the browser sends it; the position of the pages shown before it.
    size_t Click(std::string const& button,
                 std::vector<std::pair<std::string, std::string>> const& fields = {})
    {
        return user->t.Press(button, fields).value_or(user->t.Ui().ShownTempPages().size());
    }
    // The radio button of the group with that value chosen on the page shown: it sends its form.
    size_t Choose(std::string const& group, std::string const& value)
    {
        return user->t.Choose(group, value).value_or(user->t.Ui().ShownTempPages().size());
    }
    std::string PageWith(std::string const& marker, size_t from)
    {
        std::string const path = user->t.Ui().WaitForTempPage(
            [&](std::string const& text) {
                return Holds(text, marker) && !Holds(text, "Please wait . . .") &&
                    !Holds(text, "askbox_placeholder");
            },
            from, kLong);
        if (path.empty())
            ADD_FAILURE() << "no page with " << marker;
        return path.empty() ? std::string() : testsupport::ReadFile(path);
    }
    // Answers the question holding text with Yes (OK) or No.
    bool Answer(std::string const& text, bool yes, size_t from)
    {
        std::string const asked = user->t.Ui().WaitForTempPage(
            [&](std::string const& page) { return Holds(page, "askbox_placeholder") && Holds(page, text); },
            from, kLong);
        if (asked.empty())
            ADD_FAILURE() << "no question with " << text;
        return !asked.empty() && user->t.Ui().AnswerAskBox(yes);
    }

    SimulatedAudio devices;
    std::unique_ptr<ServiceUser> user;
    std::unique_ptr<apptest::SoundClock> clock;
};

std::string Listing(std::string const& folder)
{
    std::string names;
    for (auto const& entry : fs::directory_iterator(folder))
        names += entry.path().filename().string() + " ";
    return names;
}

// Homes of this run's own: a user's profile is named by the folder's name.
class RehearsalRoadTest : public apptest::ServiceFlowTest {
protected:
    std::string Home(char const* user) const
    {
        return homes.Path(homes.Dir().filename().string() + "-" + user);
    }
};

TEST_F(RehearsalRoadTest, FromTheCommitThroughRecordingAndMixingToARehearsal)
{
    // ---- the director sets up and commits Hamlet: Ann plays Hamlet and Ophelia
    std::string const code = CommitHamlet(Home("director"), [](ProductionStore& store) {
        store.editing.ToggleRole(u"Ophelia", 0);
        store.editing.AddScene(u"Act 1");
    });
    ASSERT_NE(code, "");
    auto const [production, crew] = ShownCodes(Mails().at(0).body);
    ASSERT_NE(crew, "");

    // ---- Ann records two lines of each character (takes 1 to 4) and submits both roles
    {
        AudioUser ann(*service, Home("actor"), kActor, kActorDevice, {});
        ASSERT_NE(ann.user->OpenRegistration(), "");
        ASSERT_NE(ann.user->Press("Accept Invitation", {{"ProductionCode", production}, {"CrewCode", crew}},
                                  "Office Report"),
                  "");
        ASSERT_TRUE(ann.App().audio.recordingScript);
        size_t const audioTab = ann.user->t.Ui().ShownTempPages().size();
        ann.user->Tab(1);
        std::string choice = ann.PageWith("value=\"Go To Scene\"", audioTab);
        for (char const* character : {"Hamlet", "Ophelia"}) {
            SCOPED_TRACE(character);
            // The character's two takes: the next two capture runs speak, whatever runs a late
            // pause let the last character's silent take make.
            int const runs = ann.clock->starts;
            for (int run : {runs + 1, runs + 2})
                ann.devices.Mic(run, apptest::Spoken());
            std::string const record = ann.PageWith(
                "value=\"Begin Recording\"",
                ann.Click("Go To Scene", {{"ChosenScene", "Act 1"}, {"ChosenCharacter", character}}));
            std::string const recording = ann.PageWith("value=\"Pause\"", ann.Click("Begin Recording"));
            TessaryApp& app = ann.App();
            // Two takes, then the bell again for a third that nobody speaks.
            int const first = std::string(character) == "Hamlet" ? 1 : 3;
            String folder;
            app.productionStore.GetRecordingsFolder(folder);
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] { return fs::exists(ZEP::ToStdUTF8(folder) + "/" + std::to_string(first + 1) + ".wav"); },
                kLong))
                << Listing(ZEP::ToStdUTF8(folder));
            // The third take's number is taken when it starts: wait for it, then pause.
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] {
                    return ann.App().appConfig->GetReadOnlyString(u"Application", u"LineLabelNo") ==
                        ZEP::FromStdUTF8(std::to_string(first + 3));
                },
                kLong));
            std::string const paused = ann.PageWith("value=\"Begin Recording\"", ann.Click("Pause"));
            EXPECT_EQ(app.productionStore.recordings.CountRecordedLines(), 2);
            ann.SetProfile(u"LineLabelNo", std::to_string(first + 2));

            // The mode "Check and edit lines", then the role submitted.
            std::string const edit = ann.PageWith("value=\"Submit All Scenes For Character\"",
                                                  ann.Choose("RecordingMode", "Editing"));
            size_t const from = ann.Click("Submit All Scenes For Character");
            ASSERT_TRUE(ann.Answer("Click Yes to dispatch all recorded scenes", true, from));
            ASSERT_TRUE(ann.Answer("upload successful", true, from));
            EXPECT_TRUE(testsupport::WaitUntil(
                [&] {
                    String status, date;
                    app.productionStore.recordings.GetRoleRecordingStatus(
                        ZEP::FromStdUTF8(character), ZEP::FromStdUTF8(code), status, date);
                    return status == String(u"Dispatched");
                },
                kLong));
            choice = ann.PageWith("name=\"ChosenScene\"", ann.Click("Change Scene or Character"));
        }
    }

    // ---- the director collects the recordings, mixes the scene and sends the mix
    {
        AudioUser director(*service, Home("director"), kDirector, kDirectorDevice, {});
        TessaryApp& app = director.App();
        ASSERT_EQ(testsupport::ErrorText(app.productionStore.OpenProduction(u"Hamlet")), "");
        director.user->Tab(4);
        std::string const page =
            director.user->Press("Get Recordings And Send Reminders", {}, "name=\"updated2\"");
        ASSERT_TRUE(Holds(page, "value=\"Hamlet\"")) << page;
        size_t from = director.user->t.Ui().ShownTempPages().size();
        std::thread collecting([&] {
            director.user->Press("Update Recordings And Reminders",
                                 {{"updated1", "Hamlet"}, {"updated2", "Ophelia"}}, "reminders done");
        });
        EXPECT_TRUE(director.Answer("reminders done", true, from));
        collecting.join();
        // The collection ends on the More tab's installed page, after the box: the user goes on
        // from there.
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] {
                return Holds(director.user->t.ShownPage(), "value=\"Get Recordings And Send Reminders\"");
            },
            kLong))
            << "the More tab's page did not follow the collection";

        size_t const audioTab = director.user->t.Ui().ShownTempPages().size();
        director.user->Tab(1);
        std::string const mixer = director.PageWith("value=\"Mix Scene Audio\"", audioTab);
        std::string characters =
            director.PageWith("value=\"Ophelia\" /> &nbsp; &nbsp;",
                              director.Click("Mix Scene Audio", {{"ChosenScene", "Act 1"}}));
        EXPECT_TRUE(Holds(characters, "value=\"Hamlet\" /> &nbsp; &nbsp;")) << characters;
        for (char const* character : {"Ophelia", "Hamlet", "Ophelia", "Hamlet"}) {
            std::string const line = director.PageWith("value=\"Use Line\"", director.Click(character));
            characters = director.PageWith("name=\"helpscreen\" value=\"13\"", director.Click("Use Line"));
        }
        EXPECT_EQ(app.productionStore.mix.CountMixLines(u"Act 1"), 4);
        std::string const mixed =
            director.PageWith("name=\"helpscreen\" value=\"15\"", director.Click("Edit / Distribute"));
        from = director.Click("Distribute Mixed Recording");
        ASSERT_TRUE(director.Answer("Hit Yes to dispatch your finished mix", true, from));
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                director.user->t.Ui().AnswerAskBox(true, std::chrono::milliseconds(50));
                return Holds(testsupport::ReadFile(director.user->t.Ui().ShownTempPages().back()),
                             "name=\"helpscreen\" value=\"15\"");
            },
            kLong));
    }

    // ---- Ann downloads the mix and rehearses Hamlet: her lines are hers to speak
    AudioUser ann(*service, Home("actor"), kActor, kActorDevice, {1, 2});
    TessaryApp& app = ann.App();
    app.productionStore.jobs.Load();
    ASSERT_EQ(testsupport::ErrorText(app.productionStore.OpenJob(u"Hamlet")), "");
    // The mail sends her to the More tab's "Play Production Mix", the job still in recording
    // mode; it leads to "Get Job Mixed Audio", which gets the mix, and on to the player.
    std::string mail;
    for (auto const& sent : Mails())
        if (sent.to == kActor && Holds(sent.body, "Production name: "))
            mail = sent.body;
    EXPECT_TRUE(Holds(mail,
                      "Production name: Hamlet<br />\r\nGo to the Quillora app MORE tab and select the "
                      "'Play Production Mix' button"))
        << mail;
    app.audio.SetRecordingScript(true);
    ann.user->Tab(4);
    ASSERT_TRUE(ann.user->t.Ui().WaitForCalls([](std::vector<std::string> const& calls) {
        return !calls.empty() && calls.back() == "DisplayLocalPage customisejob_English.htm";
    }));
    std::string const more =
        testsupport::ReadFile((ann.user->t.LocalWeb() / "customisejob_English.htm").string());
    std::string const missing =
        ann.PageWith("value=\"Get Job Mixed Audio\"", ann.Click("Play Production Mix"));
    size_t const asked = ann.Click("Get Job Mixed Audio");
    ASSERT_TRUE(ann.Answer("downloaded to your Quillora app", true, asked));
    std::string const choice = ann.PageWith("name=\"ChosenCharacter\"", asked);
    EXPECT_FALSE(app.audio.recordingScript);
    EXPECT_TRUE(Holds(choice, "value=\"Go To Player\"")) << choice;
    std::string const player =
        ann.PageWith("name=\"helpscreen\" value=\"19\"",
                     ann.Click("Go To Player", {{"ChosenScene", "Act 1"}, {"ChosenCharacter", "Hamlet"}}));
    EXPECT_TRUE(Holds(player, "Role: Hamlet, Act 1")) << player;
    ann.SetProfile(u"Bell", "No");
    ann.Click("Start Scene");
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            ZEP::CritSectionLock hold(&app.audio.lock);
            return app.audio.sceneLines.played.Size() == 4;
        },
        kLong));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !app.audio.LoopRunning(); }, kLong));
    std::vector<std::string> played;
    {
        ZEP::CritSectionLock hold(&app.audio.lock);
        for (size_t i = app.audio.sceneLines.played.Size(); i-- > 0;)
            played.push_back(ZEP::ToStdUTF8(app.audio.sceneLines.played[i].first));
    }
    EXPECT_EQ(played, (std::vector<std::string>{"Ophelia", "Hamlet", "Ophelia", "Hamlet"}));
    // Ophelia's two lines, the bell before the first own line, and each own line as a prompt
    // after Ann spoke it.
    EXPECT_EQ(ann.devices.Runs(), 5);
}

// An actor with the mix downloaded goes back to the recording by the button of the player and
// that of the office page, in her language, records a line and sends it.
TEST_F(RehearsalRoadTest, WithTheMixAnActorRecordsALineAgainAndSendsIt)
{
    std::string const code =
        CommitHamlet(Home("director"), [](ProductionStore& store) { store.editing.AddScene(u"Act 1"); });
    ASSERT_NE(code, "");
    for (std::string const language : {"Italian", "Dutch"}) {
        SCOPED_TRACE(language);
        std::string const home = Home(("actor-" + language).c_str());
        ASSERT_TRUE(AcceptFirstInvitation(home));
        apptest::WriteDownloadedMix(home, code, "Act 1", {"Ophelia", "Hamlet"});
        AudioUser ann(*service, home, kActor, kActorDevice, {});
        ann.user->t.UseLanguage(language,
                                {"officereport", "lineplayer", "audioselection", "line_record", "line_edit"});
        auto said = [](char16_t const* english) { return ZEP::ToStdUTF8(ZEP::NATIVE(english)); };
        TessaryApp& app = ann.App();
        app.productionStore.jobs.Load();
        ASSERT_EQ(testsupport::ErrorText(app.productionStore.OpenJob(u"Hamlet")), "");
        app.audio.SetRecordingScript(false);
        ann.SetProfile(u"PlayerScene", "Act 1");
        ann.SetProfile(u"PlayerCharacter", "Hamlet");

        // From the player, then from the office page: "Record Roles" leads to the choice of the
        // scene and the character to record.
        size_t const audioTab = ann.user->t.Ui().ShownTempPages().size();
        ann.user->Tab(1);
        ann.PageWith("name=\"helpscreen\" value=\"19\"", audioTab);
        ann.PageWith("name=\"helpscreen\" value=\"8\"", ann.Click(said(u"Record Roles")));
        EXPECT_TRUE(app.audio.recordingScript);
        app.audio.SetRecordingScript(false);
        size_t const officeTab = ann.user->t.Ui().ShownTempPages().size();
        ann.user->Tab(3);
        ann.PageWith("name=\"helpscreen\" value=\"7\"", officeTab);
        ann.PageWith("name=\"helpscreen\" value=\"8\"", ann.Click(said(u"Record Roles")));
        EXPECT_TRUE(app.audio.recordingScript);

        // One take spoken after the bell, the next left silent and paused.
        ann.devices.Mic(ann.clock->starts + 1, apptest::Spoken());
        ann.PageWith(
            "name=\"helpscreen\" value=\"9\"",
            ann.Click(said(u"Go To Scene"), {{"ChosenScene", "Act 1"}, {"ChosenCharacter", "Hamlet"}}));
        ann.PageWith("value=\"" + said(u"Pause") + "\"", ann.Click(said(u"Begin Recording")));
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return app.appConfig->GetReadOnlyString(u"Application", u"LineLabelNo") == String(u"3"); },
            kLong));
        ann.PageWith("value=\"" + said(u"Begin Recording") + "\"", ann.Click(said(u"Pause")));
        EXPECT_EQ(app.productionStore.recordings.CountRecordedLines(), 1);
        ann.SetProfile(u"LineLabelNo", "2");

        std::string const submit = said(u"Submit All Scenes For Character");
        std::string const edit =
            ann.PageWith("value=\"" + submit + "\"", ann.Choose("RecordingMode", "Editing"));
        // The line the buttons act on.
        EXPECT_TRUE(Holds(edit, said(u"Line ") + "1" + said(u" of ") + "1")) << edit;
        size_t const from = ann.Click(submit);
        ASSERT_TRUE(
            ann.Answer(said(u"Click Yes to dispatch all recorded scenes to the director."), true, from));
        ASSERT_TRUE(
            ann.Answer(said(u": upload successful. To upload recordings for another role, first select "
                            u"Change Scene or Character"),
                       true, from));
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] {
                String status, date;
                app.productionStore.recordings.GetRoleRecordingStatus(u"Hamlet", ZEP::FromStdUTF8(code),
                                                                      status, date);
                return status == String(u"Dispatched");
            },
            kLong));
    }
    ZEP::Map<String, String> english("native");
    ZEP::UseNativeStrings(english);
}

} // namespace
