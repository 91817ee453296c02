// The recordings of a role from the member to the director, end to end against one local web
// service: the director's production committed, a member registered for the job recording a
// character in two scenes and uploading it, and the director's recordings page collecting it
// into the mixings folder and reminding the others, through the action page.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "ServiceUser.h"
#include "zepsndconv/WavFile.h"

using apptest::Plain;
using apptest::ServiceUser;
using apptest::ShownCodes;
using ZEP::String;

namespace {

namespace fs = std::filesystem;

bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

// Adds to the service fixture a count of sent mails and a way to answer the ask box that ends a
// blocking action.
class RecordingsFlowTest : public apptest::ServiceFlowTest {
protected:
    // Mails to that address whose body holds text.
    size_t MailsTo(std::string const& to, std::string const& text) const
    {
        size_t found = 0;
        for (auto const& mail : Mails())
            found += mail.to == to && Has(mail.body, text);
        return found;
    }

    // Runs work, which ends with an ask box holding mark, answers it with OK and waits for work.
    static std::string Answered(ServiceUser& user, std::function<void()> const& work, std::string const& mark)
    {
        // Only temp pages shown after this count are searched, so an earlier box holding the same
        // mark is not taken for this one.
        size_t const from = user.t.Ui().ShownTempPages().size();
        // The work runs on its own thread because it blocks on the ask box; this thread finds the
        // box, answers it and only then joins.
        std::thread running(work);
        std::string const box =
            user.t.Ui().WaitForTempPage([&](std::string const& text) { return Has(text, mark); }, from);
        EXPECT_TRUE(user.t.Ui().AnswerAskBox(true));
        running.join();
        // When no matching page appeared the path is empty, and an empty string is returned so the
        // caller's check fails and prints it.
        return box.empty() ? std::string() : testsupport::ReadFile(box);
    }
};

TEST_F(RecordingsFlowTest, FromTheMemberToTheDirectorsMixingsFolder)
{
    std::string const code = CommitHamlet(homes.Path("director"), [](ProductionStore& store) {
        store.editing.AddPerson(u"Cy", u"cy@example.com");
        store.editing.ToggleRole(u"Ophelia", 1);
        store.editing.ToggleRole(u"SM", 2);
        store.editing.AddScene(u"Act 1");
        store.editing.AddScene(u"Act 2");
    });
    ASSERT_NE(code, "");
    // The first mail's body shows the production and crew codes that Ann's registration form
    // sends.
    auto const [production, crew] = ShownCodes(Mails().at(0).body);
    ASSERT_NE(crew, "");

    // ---- Ann registers for the job, records Hamlet in two scenes and uploads it
    std::map<std::string, uintmax_t> sent;
    {
        // Ann lives in this block so her user is gone before the director's is made.
        ServiceUser ann(*service, homes.Path("actor"), kActor, kActorDevice);
        ASSERT_NE(ann.OpenRegistration(), "");
        ASSERT_NE(ann.Press("Accept Invitation", {{"ProductionCode", production}, {"CrewCode", crew}},
                            "Office Report"),
                  "");
        TessaryApp& app = *ann.t.app;
        delete app.appConfig->WriteProfileStr(u"Application", u"AudioCharacter", u"Hamlet");
        app.productionStore.recordings.OpenRoleRecording(u"Hamlet");
        String folder;
        app.productionStore.GetRecordingsFolder(folder);
        // One period of eight samples is 16 bytes; 2000 appends give 16000 samples, one second of
        // mono audio at 16000 Hz.
        short const samples[] = {0, 1200, 2400, 1200, 0, -1200, -2400, -1200};
        // Three lines, two in Act 1 and one in Act 2; the scene setting is written before each
        // line is recorded and added.
        for (auto const& [scene, line] : std::vector<std::pair<char16_t const*, std::string>>{
                 {u"Act 1", "L1"}, {u"Act 1", "L2"}, {u"Act 2", "L3"}}) {
            delete app.appConfig->WriteProfileStr(u"Application", u"AudioScene", scene);
            ZEP::WavFile wave(1, 16000);
            for (int i = 0; i < 2000; ++i)
                wave.AppendAudio(samples, sizeof samples);
            std::string const path = ZEP::ToStdUTF8(folder) + "/" + line + ".wav";
            ASSERT_EQ(testsupport::ErrorText(wave.WriteOut(ZEP::FromStdUTF8(path))), "");
            app.productionStore.recordings.AddRecordedLine(ZEP::FromStdUTF8(line));
            // The byte size of each written file is kept so the copies in the mixings folder can
            // be compared with it.
            sent[line] = fs::file_size(path);
        }
        ZEP::ErrorInfo* error = nullptr;
        std::string const box = Answered(
            ann, [&] { error = app.productionStore.UploadRecordings(); }, "upload successful");
        EXPECT_TRUE(Has(box, "Hamlet: upload successful.")) << box;
        EXPECT_EQ(testsupport::ErrorText(error), "");
    }
    // Exactly one mail tells the director the production, character and both scenes of the upload.
    EXPECT_EQ(MailsTo(kDirector, "Production, Character and Scenes: Hamlet, Hamlet, Act 1, Act 2"), 1u);

    // ---- the director sees the recording waiting, collects it and reminds the others
    auto director = Director();
    ASSERT_EQ(testsupport::ErrorText(director->t.app->productionStore.OpenProduction(u"Hamlet")), "");
    director->Tab(4);
    std::string const page = director->Press("Get Recordings And Send Reminders", {}, "name=\"updated1\"");
    // Hamlet waits ticked among the updates, while the other two roles are outstanding; the role
    // added as SM is shown as Stage Manager.
    EXPECT_TRUE(Has(page, "name=\"updated1\" value=\"Hamlet\" CHECKED")) << page;
    EXPECT_TRUE(Has(page, "name=\"outstanding1\" value=\"Ophelia\"")) << page;
    EXPECT_TRUE(Has(page, "name=\"outstanding2\" value=\"Stage Manager\"")) << page;

    // Pressing the update ends in the "reminders done" ask box, so the press runs inside
    // Answered's worker thread.
    std::string const done = Answered(
        *director,
        [&] {
            director->Press(
                "Update Recordings And Reminders",
                {{"updated1", "Hamlet"}, {"outstanding1", "Ophelia"}, {"outstanding2", "Stage Manager"}},
                "reminders done");
        },
        "reminders done");
    EXPECT_TRUE(Has(done, "All recording retrievals and / or reminders done.")) << done;
    EXPECT_TRUE(director->t.Ui().WaitForCalls([](std::vector<std::string> const& calls) {
        return std::find(calls.begin(), calls.end(), "DisplayLocalPage customiseproduction_English.htm") !=
            calls.end();
    }));
    // Collected files are named after the code and role, so line L1 is looked for as
    // <code>_Hamlet_L1.wav in Mixings/<code>.
    std::string const mixings = homes.Path("director") + "/Mixings/" + code + "/" + code + "_Hamlet";
    EXPECT_TRUE(fs::exists(mixings + ".xml"));
    // A missing file counts as size 0, so the check reports a size mismatch instead of file_size
    // throwing.
    for (auto const& [line, size] : sent)
        EXPECT_EQ(fs::exists(mixings + "_" + line + ".wav") ? fs::file_size(mixings + "_" + line + ".wav")
                                                            : 0u,
                  size)
            << line;
    EXPECT_EQ(MailsTo("bob@example.com", "the following role: Ophelia."), 1u);
    EXPECT_EQ(MailsTo("cy@example.com", "the following role: Stage Manager."), 1u);

    // On a second visit Hamlet is listed as collected and disabled, and no update is left to tick.
    director->Tab(4);
    std::string const after = director->Press("Get Recordings And Send Reminders", {}, "name=\"collected1\"");
    EXPECT_TRUE(Has(after, "name=\"collected1\" value=\"Hamlet\" DISABLED")) << after;
    EXPECT_TRUE(Has(after, "No updates currently available")) << after;
}

} // namespace
