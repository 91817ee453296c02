// From the director to the cast, end to end against one local web service: the director's
// commit and its invitations, a second user in a folder of its own registering for the job with
// the codes of the e-mail, and the director's later commits reaching everyone, or nothing when
// the service is down.
#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <memory>

#include "PageForm.h"
#include "ServiceUser.h"
#include "platform/files/DurableWrite.h"
#include "rules/TextRules.h"
#include "store/ServiceEndpoints.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

using apptest::Plain;
using apptest::ServiceUser;
using apptest::ShownCodes;
using ZEP::String;

namespace {

std::string U8(String const& text) { return ZEP::ToStdUTF8(text); }
bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

constexpr char kCommitted[] = "Production changes committed.";

class CommitFlowTest : public apptest::ServiceFlowTest {
protected:
    std::vector<std::string> MailedTo(size_t from) const
    {
        std::vector<std::string> to;
        auto const mails = Mails();
        for (size_t i = from; i < mails.size(); ++i)
            to.push_back(mails[i].to);
        return to;
    }

    // The Office tab, its report's "Commit Changes", "Yes" to the question; the text of the box
    // that tells the outcome, answered with OK, after which the office report is shown.
    static std::string CommitChanges(ServiceUser& user)
    {
        user.Tab(3);
        EXPECT_NE(user.Press("Commit Changes", {}, "Sure you want to commit your changes to the production?"),
                  "");
        // Counted before the answer: a refusal can be shown before this thread runs again.
        size_t const asked = user.t.Ui().ShownTempPages().size();
        EXPECT_TRUE(user.t.Ui().AnswerAskBox(true));
        std::string const outcome = user.PageWith("askbox.htm", asked);
        size_t const told = user.t.Ui().ShownTempPages().size();
        EXPECT_TRUE(user.t.Ui().AnswerAskBox(true));
        EXPECT_NE(user.PageWith("Office Report", told), "");
        return outcome;
    }
};

TEST_F(CommitFlowTest, FromTheDirectorToTheCastAndBack)
{
    std::string director = homes.Path("director");
    std::string code;
    // ---- the director sets up Hamlet and commits it
    {
        auto user = Director();
        ProductionStore& store = user->t.app->productionStore;
        CreateHamlet(store);
        store.editing.ToggleRole(u"SM", 1);
        // Every character has an actor: the report offers the commit only then.
        store.editing.ToggleRole(u"Ophelia", 1);
        store.editing.AddScene(u"Act 1");
        for (auto setFinished :
             {&ProductionStore::SetCharactersFinished, &ProductionStore::SetPersonnelFinished,
              &ProductionStore::SetRolesFinished, &ProductionStore::SetPrincipalsFinished,
              &ProductionStore::SetScenesFinished})
            (store.*setFinished)(true);
        EXPECT_TRUE(Has(CommitChanges(*user), kCommitted));
        code = U8(store.currentProduction->ProductionCode);
        EXPECT_EQ(testsupport::ReadFile(director + "/Hamlet_Committed.xml"),
                  testsupport::ReadFile(director + "/Hamlet_Production.xml"));
        EXPECT_TRUE(Has(testsupport::ReadFile(director + "/Hamlet_Committed.xml"), code));
    }
    auto mails = Mails();
    ASSERT_EQ(MailedTo(0), (std::vector<std::string>{"ann@example.com", "bob@example.com"}));
    auto const [annProduction, annCrew] = ShownCodes(mails[0].body);
    auto const [bobProduction, bobCrew] = ShownCodes(mails[1].body);
    EXPECT_EQ(Plain(annProduction), code);
    EXPECT_EQ(Plain(bobProduction), code);
    ASSERT_NE(annCrew, "");
    EXPECT_NE(annCrew, bobCrew);

    // ---- Ann, in a folder of her own, registers for the job with the codes of the e-mail
    {
        ServiceUser ann(*service, homes.Path("actor"), kActor, kActorDevice);
        ASSERT_NE(ann.OpenRegistration(), "");
        std::string const refused =
            ann.Press("Accept Invitation", {{"ProductionCode", "p-1234 5678"}, {"CrewCode", "C1234567"}},
                      "Check that the");
        EXPECT_TRUE(Has(refused, "Check that the production code includes all 9-digts")) << refused;
        EXPECT_TRUE(Has(refused, "Check that the crew code includes all digts")) << refused;
        EXPECT_FALSE(ann.t.app->productionStore.currentJob);

        // On a full disk: told as such, and accepted once there is room again.
        platform::files::SetDurableWriteTestHook({0, 0, 64, ENOSPC});
        std::string const full =
            ann.Press("Accept Invitation", {{"ProductionCode", annProduction}, {"CrewCode", annCrew}},
                      "The disk is full");
        platform::files::SetDurableWriteTestHook({});
        EXPECT_TRUE(Has(full, "The disk is full. Please make room on it and try again.")) << full;
        EXPECT_FALSE(Has(full, "internet connection")) << full;
        EXPECT_FALSE(ann.t.app->productionStore.currentJob);
        EXPECT_EQ(ann.t.app->productionStore.jobs.entries.Size(), 0u);

        std::string const report = ann.Press(
            "Accept Invitation", {{"ProductionCode", annProduction}, {"CrewCode", annCrew}}, "Office Report");
        ASSERT_NE(report, "");
        EXPECT_TRUE(Has(report, "Hamlet")) << report;
        ProductionStore& store = ann.t.app->productionStore;
        ASSERT_TRUE(store.currentJob);
        EXPECT_EQ(U8(store.currentJob->Name), "Hamlet");
        ASSERT_EQ(store.jobs.entries.Size(), 1u);
        EXPECT_EQ(U8(FormatJobEntry(store.jobs.entries[0])), "Hamlet PC: " + code + " " + Plain(annCrew));
        EXPECT_TRUE(ann.t.app->audio.recordingScript);
        EXPECT_TRUE(std::filesystem::exists(homes.Path("actor") + "/Hamlet_Job.xml"));
    }

    // ---- the director's later commits
    auto user = Director();
    ProductionStore& store = user->t.app->productionStore;
    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
    size_t before = Mails().size();
    // Nothing changed: the report offers no commit, and a commit e-mails nobody.
    size_t const shown = user->t.Ui().ShownTempPages().size();
    user->Tab(3);
    std::string const unchanged = user->PageWith("Office Report", shown);
    EXPECT_FALSE(apptest::PageForm::WithButton(unchanged, "Commit Changes")) << unchanged;
    bool committed = false;
    EXPECT_EQ(testsupport::ErrorText(store.commit.CommitProduction(committed)), "");
    EXPECT_TRUE(committed);
    EXPECT_EQ(Mails().size(), before) << "nothing changed, nobody is e-mailed";

    store.editing.AddCharacter(u"Laertes");
    store.editing.AddPerson(u"Cy", u"cy@example.com");
    store.editing.ToggleRole(u"Laertes", 2);
    EXPECT_TRUE(Has(CommitChanges(*user), kCommitted));
    mails = Mails();
    // The newcomer's invitation goes before the summaries.
    ASSERT_EQ(MailedTo(before),
              (std::vector<std::string>{"cy@example.com", "ann@example.com", "bob@example.com"}));
    EXPECT_TRUE(Has(mails[before + 1].body, "Characters added: Laertes"));
    EXPECT_TRUE(Has(mails[before + 1].body, "New personnel recently joined the production: Cy"));
    EXPECT_EQ(ShownCodes(mails[before].body).first, annProduction);

    // ---- the service is down: told, and nothing local changes
    store.editing.AddScene(u"Act 2");
    std::string const production = testsupport::ReadFile(director + "/Hamlet_Production.xml");
    std::string const committedFile = testsupport::ReadFile(director + "/Hamlet_Committed.xml");
    before = Mails().size();
    service->Stop();
    std::string const outcome = CommitChanges(*user);
    EXPECT_TRUE(Has(outcome, "Problem saving production data. Please try again.")) << outcome;
    EXPECT_TRUE(Has(apptest::FlatText(outcome),
                    "The local Quillora service does not answer: it is not running. Start Quillora with "
                    "./run.sh"))
        << outcome;
    EXPECT_FALSE(Has(outcome, "connection")) << outcome;
    EXPECT_FALSE(Has(outcome, kCommitted));
    EXPECT_EQ(testsupport::ReadFile(director + "/Hamlet_Production.xml"), production);
    EXPECT_EQ(testsupport::ReadFile(director + "/Hamlet_Committed.xml"), committedFile);
    EXPECT_EQ(Mails().size(), before);
}

// One director on two machines: productions and persons of one name each reach their own people
// with their own codes.
TEST_F(CommitFlowTest, EveryMailReachesItsOwnPersonWithItsOwnCodes)
{
    auto commit = [](ProductionStore& store) {
        bool committed = false;
        std::string const error = testsupport::ErrorText(store.commit.CommitProduction(committed));
        return committed ? std::string() : error.empty() ? "not committed" : error;
    };
    std::string springCode;
    {
        ServiceUser b(*service, homes.Path("machine b"), kDirector, kDirectorDevice);
        ProductionStore& store = b.t.app->productionStore;
        store.CreateProduction(u"Hamlet in Spring", u"W. Shakespeare", u"First Folio");
        store.editing.AddPerson(u"Zoë Ærø-Łódź", u"zoe.b@example.com");
        ASSERT_EQ(commit(store), "");
        springCode = U8(store.currentProduction->ProductionCode);
    }
    std::string hamletCode;
    {
        ServiceUser a(*service, homes.Path("machine a"), kDirector, kDirectorDevice);
        ProductionStore& store = a.t.app->productionStore;
        store.CreateProduction(u"Hamlet", u"W. Shakespeare", u"First Folio");
        store.editing.AddPerson(u"Dee", u"dee.a@example.com");
        store.editing.AddPerson(u"Zoë Ærø-Łódź", u"zoe.a@example.com");
        ASSERT_EQ(commit(store), "");
        hamletCode = U8(store.currentProduction->ProductionCode);
    }
    ASSERT_NE(springCode, hamletCode);

    // Machine B's list is older than A's commit: its production takes the same name.
    ServiceUser b(*service, homes.Path("machine b"), kDirector, kDirectorDevice);
    ProductionStore& store = b.t.app->productionStore;
    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet in Spring")), "");
    store.RenameProduction(*store.currentProduction, u"Hamlet");
    store.editing.AddPerson(u"Dee", u"dee.b@example.com");
    size_t const before = Mails().size();
    ASSERT_EQ(commit(store), "");
    auto const mails = Mails();
    ASSERT_EQ(MailedTo(before), (std::vector<std::string>{"dee.b@example.com", "zoe.b@example.com"}));
    auto const [production, crew] = ShownCodes(mails[before].body);
    EXPECT_EQ(Plain(production), springCode);
    EXPECT_TRUE(Has(mails[before + 1].body, "Hamlet")) << mails[before + 1].body;

    // Dee of B accepts the codes of her mail and gets her own entry of B's production.
    ASSERT_TRUE(apptest::SeedAccount(*service, "dee.b@example.com", "33333333"));
    ServiceUser dee(*service, homes.Path("dee"), "dee.b@example.com", "33333333");
    bool script = false;
    ASSERT_EQ(testsupport::ErrorText(dee.t.app->productionStore.AcceptInvitation(
                  ZEP::FromStdUTF8(Plain(production)), ZEP::FromStdUTF8(Plain(crew)), script)),
              "");
    ProductionRecord const& job = *dee.t.app->productionStore.currentJob;
    EXPECT_EQ(U8(job.Name), "Hamlet");
    EXPECT_EQ(U8(job.ProductionCode), springCode);
    ASSERT_EQ(job.Personnel.Size(), 1u);
    EXPECT_EQ(U8(job.Personnel.ValueAt(0).Email), "dee.b@example.com");
}

// One director sets up "Hamlet" on two machines before either commits: two productions, each
// person with their own production's codes. A third machine lists both, tells them apart on the
// productions page and opens each.
TEST_F(CommitFlowTest, TwoProductionsOfOneNameAreTwoProductions)
{
    std::string codes[2];
    char const* const homesOf[2] = {"machine a", "machine b"};
    char16_t const* const anns[2] = {u"ann@example.com", u"ann.b@example.com"};
    for (int i = 0; i < 2; ++i) {
        ServiceUser user(*service, homes.Path(homesOf[i]), kDirector, kDirectorDevice);
        ProductionStore& store = user.t.app->productionStore;
        store.CreateProduction(u"Hamlet", u"W. Shakespeare", u"First Folio");
        store.editing.AddPerson(u"Ann", anns[i]);
        if (i == 1)
            store.editing.AddCharacter(u"Ophelia");
        size_t const before = Mails().size();
        bool committed = false;
        ASSERT_EQ(testsupport::ErrorText(store.commit.CommitProduction(committed)), "");
        ASSERT_TRUE(committed);
        codes[i] = U8(store.currentProduction->ProductionCode);
        auto const mails = Mails();
        ASSERT_EQ(MailedTo(before), std::vector<std::string>{U8(anns[i])});
        EXPECT_EQ(Plain(ShownCodes(mails[before].body).first), codes[i]);
    }
    ASSERT_NE(codes[0], codes[1]);
    // Ann of the first machine still has her address, and her codes open her production.
    auto const mails = Mails();
    ASSERT_EQ(mails.size(), 2u);
    ServiceUser ann(*service, homes.Path("ann"), kActor, kActorDevice);
    bool script = false;
    auto const [production, crew] = ShownCodes(mails[0].body);
    ASSERT_EQ(testsupport::ErrorText(ann.t.app->productionStore.AcceptInvitation(
                  ZEP::FromStdUTF8(Plain(production)), ZEP::FromStdUTF8(Plain(crew)), script)),
              "");
    ProductionRecord const& job = *ann.t.app->productionStore.currentJob;
    EXPECT_EQ(U8(job.ProductionCode), codes[0]);
    EXPECT_EQ(job.Characters.Size(), 0u);
    EXPECT_EQ(U8(job.Personnel.ValueAt(0).Email), "ann@example.com");
}

// A third machine of the director lists both productions of one name, shows them apart and opens
// each with "Change To Production"; each keeps files of its own.
TEST_F(CommitFlowTest, ProductionsOfOneNameAreToldApartAndEachOpens)
{
    std::string codes[2];
    for (int i = 0; i < 2; ++i)
        codes[i] = CommitHamlet(homes.Path(i == 0 ? "machine a" : "machine b"), [i](ProductionStore& store) {
            if (i == 1)
                store.editing.AddCharacter(u"Laertes");
        });
    ASSERT_NE(codes[0], "");
    ASSERT_NE(codes[1], "");
    ASSERT_NE(codes[0], codes[1]);

    ServiceUser user(*service, homes.Path("machine c"), kDirector, kDirectorDevice);
    ProductionStore& store = user.t.app->productionStore;
    store.productions.Load();
    ASSERT_EQ(store.productions.entries.Size(), 2u);
    std::string shown[2];
    for (int i = 0; i < 2; ++i) {
        shown[i] = "Hamlet (" + U8(SplitCode(ZEP::FromStdUTF8(codes[i]))) + ")";
        EXPECT_EQ(U8(NameShown(store.productions.entries,
                               static_cast<size_t>(store.productions.Find(ZEP::FromStdUTF8(shown[i]))))),
                  shown[i]);
    }
    for (int round = 0; round < 2; ++round) {
        for (int i : {1, 0}) {
            SCOPED_TRACE(shown[i]);
            int const at = store.productions.Find(ZEP::FromStdUTF8(shown[i]));
            ASSERT_GE(at, 0);
            ProductionEntry const& entry = store.productions.entries[static_cast<size_t>(at)];
            ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(entry.originalName, entry.code)), "");
            EXPECT_EQ(U8(store.currentProduction->ProductionCode), codes[i]);
            EXPECT_EQ(store.currentProduction->Characters.Size(), i == 1 ? 3u : 2u);
        }
    }
    EXPECT_NE(testsupport::ReadFile(homes.Path("machine c") + "/Hamlet_Production.xml"), "");
    EXPECT_NE(testsupport::ReadFile(homes.Path("machine c") + "/Hamlet_" + codes[0] + "_Production.xml"), "");
}

// An acceptance the service refuses is told with the service's reason in the user's language,
// never as a problem of the codes and the connection.
TEST_F(CommitFlowTest, ARefusedAcceptanceIsToldWithTheServicesReason)
{
    CommitHamlet(homes.Path("director"), [](ProductionStore&) {});
    ASSERT_TRUE(AcceptFirstInvitation(homes.Path("ann")));
    auto const [production, crew] = ShownCodes(Mails().front().body);
    ASSERT_TRUE(apptest::SeedAccount(*service, "eve@example.com", "44444444"));
    ServiceUser eve(*service, homes.Path("eve"), "eve@example.com", "44444444");
    std::shared_ptr<void> const english(nullptr, [](void*) {
        ZEP::Map<String, String> none("native");
        ZEP::UseNativeStrings(none);
    });
    struct Case {
        char const* language;
        std::string told;
    } const cases[] = {{"", "This crew code is already taken by another account"},
                       {"French", "Ce code d'équipe est déjà utilisé par un autre compte"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.told);
        ZEP::Map<String, String> native("native");
        if (*c.language)
            ZEP::ReadNativeStrings(ZEP::FromStdUTF8(std::string(std::getenv("QUILLORA_SOURCE_DIR")) +
                                                    "/web/translations/" + c.language + ".txt"),
                                   native);
        ZEP::UseNativeStrings(native);
        bool script = false, unsaved = true, refused = false;
        EXPECT_EQ(testsupport::ErrorText(eve.t.app->productionStore.AcceptInvitation(
                      ZEP::FromStdUTF8(Plain(production)), ZEP::FromStdUTF8(Plain(crew)), script, &unsaved,
                      &refused)),
                  c.told);
        EXPECT_TRUE(refused);
        EXPECT_FALSE(unsaved);
        EXPECT_FALSE(eve.t.app->productionStore.currentJob);
    }
}

// Entries at the bounds that the wizard lets through, with accents and marks, are committed and read
// back unchanged on another machine; international addresses are taken on both sides.
TEST_F(CommitFlowTest, EntriesTheWizardTakesAreCommittedAndReadBackUnchanged)
{
    // Pieces to bytes, ending in "x": an entry is typed without outer blanks.
    auto text = [](std::string const& piece, size_t bytes) {
        std::string out;
        while (out.size() + piece.size() < bytes)
            out += piece;
        return ZEP::FromStdUTF8(out + std::string(bytes - out.size(), 'x'));
    };
    String const name = text("a", 200);
    String const longAddress = text("zë", 242) + u"@example.com";
    {
        auto user = Director();
        ProductionStore& store = user->t.app->productionStore;
        store.CreateProduction(name, text("Ærø ", 1000), text("Офелия ", 1000));
        store.editing.AddCharacter(text("Zoë ", 1000));
        store.editing.AddPerson(u"Zoë Ærø-Łódź", u"zoë.ærø@exämple.com");
        store.editing.AddPerson(text("Łódź ", 1000), longAddress);
        store.editing.AddScene(text("Akt ", 1000));
        bool committed = false;
        ASSERT_EQ(testsupport::ErrorText(store.commit.CommitProduction(committed)), "");
        EXPECT_TRUE(committed);
    }
    auto const mails = Mails();
    ASSERT_EQ(MailedTo(0), (std::vector<std::string>{"zoë.ærø@exämple.com", U8(longAddress)}));

    ServiceUser other(*service, homes.Path("other machine"), kDirector, kDirectorDevice);
    ProductionStore& store = other.t.app->productionStore;
    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(name)), "");
    ProductionRecord const& read = *store.currentProduction;
    EXPECT_EQ(read.Name, name);
    EXPECT_EQ(read.Writer, text("Ærø ", 1000));
    EXPECT_EQ(read.Book, text("Офелия ", 1000));
    ASSERT_EQ(read.Characters.Size(), 1u);
    EXPECT_EQ(read.Characters[0], text("Zoë ", 1000));
    ASSERT_EQ(read.Scenes.Size(), 1u);
    EXPECT_EQ(read.Scenes[0], text("Akt ", 1000));
    ASSERT_EQ(read.Personnel.Size(), 2u);
    EXPECT_EQ(U8(read.Personnel[u"Zoë Ærø-Łódź"].Email), "zoë.ærø@exämple.com");
    EXPECT_EQ(read.Personnel[text("Łódź ", 1000)].Email, longAddress);
}

// A request the service refuses is told with the service's reason in the user's language, never
// as a problem of the connection; a request that gets no answer is.
TEST_F(CommitFlowTest, AServiceRefusalIsToldWithItsReason)
{
    auto user = Director();
    TessaryApp& app = *user->t.app;
    std::shared_ptr<void> const english(nullptr, [](void*) {
        ZEP::Map<String, String> none("native");
        ZEP::UseNativeStrings(none);
    });
    ZEP::Map<String, String> italian("native");
    ZEP::ReadNativeStrings(
        ZEP::FromStdUTF8(std::string(std::getenv("QUILLORA_SOURCE_DIR")) + "/web/translations/Italian.txt"),
        italian);
    auto send = [&](String const& name) {
        return testsupport::ErrorText(app.SendRequest(
            MakeServiceRequest(endpoint::kPersonal,
                               {{u"Email", app.userEmail}, {u"DeviceID", app.deviceCode}, {u"Name", name}}),
            u"connection problem"));
    };
    EXPECT_EQ(send(u"Giulia </b> Rossi"), U8(ZEP::NATIVE(ZEP::FromStdUTF8(rules::kCannotCarryMessage))));
    EXPECT_EQ(
        send(u"Giulia </b> Rossi"),
        "Questo testo contiene un a capo o dei marcatori che non possono essere conservati. Rimuovili, per "
        "favore.");
    EXPECT_EQ(send(u"Giulia Rossi"), "");

    // A commit the service refuses, an address put in past the wizard: its reason, nothing kept.
    ProductionStore& store = app.productionStore;
    store.CreateProduction(u"Amleto", u"W. Shakespeare", u"First Folio");
    store.editing.AddPerson(u"Giulia Rossi", u"giulia rossi@example.com");
    bool committed = true;
    EXPECT_EQ(testsupport::ErrorText(store.commit.CommitProduction(committed)),
              "Inserisci un indirizzo e-mail valido");
    EXPECT_FALSE(committed);
    EXPECT_FALSE(std::filesystem::exists(homes.Path("director") + "/Amleto_Committed.xml"));
    // The local service gone: not running, and how to start it.
    service->Stop();
    EXPECT_EQ(
        send(u"Giulia Rossi"),
        "Il servizio locale di Quillora non risponde: non è in esecuzione. Avvia Quillora con ./run.sh, "
        "che avvia il servizio locale, poi riprova.");
    // A commit then: the saving problem, and why.
    committed = true;
    EXPECT_EQ(testsupport::ErrorText(store.commit.CommitProduction(committed)),
              "Problema nel salvare i dati della produzione. Riprova.\nIl servizio locale di Quillora non "
              "risponde: non è in esecuzione. Avvia Quillora con ./run.sh, che avvia il servizio locale, poi "
              "riprova.");
    EXPECT_FALSE(committed);
}

} // namespace

// The invitation accepted while the local service is not running: the page says so and how to
// start it, never a connection or codes to check; once it runs again the same codes are taken.
TEST_F(CommitFlowTest, AnInvitationAcceptedWhileTheLocalServiceIsDownSaysSo)
{
    ASSERT_NE(CommitHamlet(homes.Path("director"),
                           [](ProductionStore& store) { store.editing.AddScene(u"Act 1"); }),
              "");
    auto const [production, crew] = ShownCodes(Mails().at(0).body);
    ASSERT_NE(crew, "");
    ServiceUser ann(*service, homes.Path("Ann Ærø"), kActor, kActorDevice);
    ASSERT_NE(ann.OpenRegistration(), "");
    service->Stop();
    std::string const down = ann.Press(
        "Accept Invitation", {{"ProductionCode", production}, {"CrewCode", crew}}, "does not answer");
    EXPECT_TRUE(Has(down,
                    "The local Quillora service does not answer: it is not running. Start Quillora with "
                    "./run.sh"))
        << down;
    EXPECT_FALSE(Has(down, "connection")) << down;
    EXPECT_FALSE(Has(down, "P and C code")) << down;
    EXPECT_FALSE(ann.t.app->productionStore.currentJob);
}

// "Update Job" while the local service is down: the box says so and how to start it, never a
// connection to check.
TEST_F(CommitFlowTest, AJobUpdatedWhileTheLocalServiceIsDownSaysSo)
{
    ASSERT_NE(CommitHamlet(homes.Path("director"),
                           [](ProductionStore& store) { store.editing.AddScene(u"Act 1"); }),
              "");
    auto const [production, crew] = ShownCodes(Mails().at(0).body);
    ServiceUser ann(*service, homes.Path("Ann Ærø"), kActor, kActorDevice);
    ASSERT_NE(ann.OpenRegistration(), "");
    ASSERT_NE(
        ann.Press("Accept Invitation", {{"ProductionCode", production}, {"CrewCode", crew}}, "Office Report"),
        "");
    ann.Tab(4);
    ASSERT_NE(ann.Press("Change Job", {}, "name=\"JobsList\""), "");
    service->Stop();
    std::string const box =
        ann.Press("Update Job", {{"JobsList", U8(NameShown(ann.t.app->productionStore.jobs.entries, 0))}},
                  "askbox_placeholder");
    EXPECT_TRUE(Has(box,
                    "Problem updating selected jobs: The local Quillora service does not answer: it is not "
                    "running. Start Quillora with ./run.sh"))
        << box;
    EXPECT_FALSE(Has(box, "connection")) << box;
    EXPECT_TRUE(ann.t.Ui().AnswerAskBox(true));
}

// A damaged job file, told by a box when the job opens: the buttons the box names, in its order,
// fetch the job again and end with it open on its office report.
TEST_F(CommitFlowTest, TheStepsOfTheDamagedJobBoxEndWithTheJobOpen)
{
    ASSERT_NE(CommitHamlet(homes.Path("director"),
                           [](ProductionStore& store) { store.editing.AddScene(u"Act 1"); }),
              "");
    auto const [production, crew] = ShownCodes(Mails().at(0).body);
    ServiceUser ann(*service, homes.Path("Ann Ærø"), kActor, kActorDevice);
    ProductionStore& store = ann.t.app->productionStore;
    ASSERT_NE(ann.OpenRegistration(), "");
    ASSERT_NE(
        ann.Press("Accept Invitation", {{"ProductionCode", production}, {"CrewCode", crew}}, "Office Report"),
        "");
    std::string const job = ZEP::ToStdUTF8(store.jobXmlPath);
    testsupport::WriteFile(job, std::string(300, '\0'));
    store.currentJob.reset();
    ann.Tab(4);
    ASSERT_NE(ann.Press("Change Job", {}, "name=\"JobsList\""), "");
    std::string const box = ann.Press("Change To Job", {{"JobsList", "Hamlet"}}, "askbox_placeholder");
    size_t const change = box.find("press Change Job");
    EXPECT_LT(change, box.find("then Update Job")) << box;
    EXPECT_TRUE(ann.t.Ui().AnswerAskBox(true));
    EXPECT_FALSE(store.currentJob);

    ann.Tab(4);
    ASSERT_NE(ann.Press("Change Job", {}, "name=\"JobsList\""), "");
    std::string const report = ann.Press("Update Job", {{"JobsList", "Hamlet"}}, "Office Report");
    EXPECT_TRUE(Has(report, "Act 1")) << report;
    ASSERT_TRUE(store.currentJob);
    EXPECT_EQ(ZEP::ToStdUTF8(store.currentJob->Name), "Hamlet");
    EXPECT_TRUE(ann.t.app->audio.recordingScript);
}

// The invitation's directions followed from where a user stands after the first run: the page
// that asks who she is in the production (the tabs do not answer before that), then the buttons
// the mail names, in its order; the job opens.
TEST_F(CommitFlowTest, TheInvitationsDirectionsLeadFromTheFirstPageToTheJob)
{
    ASSERT_NE(CommitHamlet(homes.Path("director"),
                           [](ProductionStore& store) { store.editing.AddScene(u"Act 1"); }),
              "");
    std::string const invitation = Mails().at(0).body;
    auto const [production, crew] = ShownCodes(invitation);
    ASSERT_NE(crew, "");
    ASSERT_LT(invitation.find("'Get Jobs'"), invitation.find("'Register For Job'")) << invitation;
    ServiceUser ann(*service, homes.Path("Ann Ærø"), kActor, kActorDevice);
    ann.t.app->tabsActive = false;
    size_t const from = ann.t.Ui().ShownTempPages().size();
    ann.t.app->editingPages.ShowOfficePage();
    ASSERT_NE(ann.PageWith("value=\"I am an Actor\"", from), "");
    ASSERT_NE(ann.Press("Get Jobs", {}, "name=\"JobsList\""), "");
    ASSERT_NE(ann.Press("Register For Job", {}, "name=\"CrewCode\""), "");
    std::string const report =
        ann.Press("Accept Invitation", {{"ProductionCode", production}, {"CrewCode", crew}}, "Office Report");
    EXPECT_TRUE(Has(report, "Hamlet")) << report;
    EXPECT_TRUE(ann.t.app->productionStore.currentJob);
}
