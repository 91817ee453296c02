// Commit of a production: the code of a new production obtained first, the changes sent to the
// web service, the committed copy, the invitations with their codes and the summary of changes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>

#include "platform/files/DurableWrite.h"
#include "support/CannedService.h"
#include "support/StoreServiceFixture.h"
#include "testsupport/Environment.h"
#include "testsupport/ServiceOutbox.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/Native.h"

using namespace storetest;
using ZEP::String;

namespace {

// Hamlet: Ann stage manager and principal of Hamlet and Ophelia, Bob understudy of Horatio.
std::unique_ptr<ProductionRecord> Players(char16_t const* name = u"Hamlet")
{
    // Characters are sorted in as they are added. In SetActingRole, true, false marks a principal
    // and false, true an understudy, as the recommit test's change of Ann's Hamlet to understudy
    // shows.
    auto record = std::make_unique<ProductionRecord>(name, name, u"W. Writer", u"First Folio");
    for (char16_t const* character : {u"Hamlet", u"Ophelia", u"Horatio"})
        record->Characters.AddWithSort(character);
    // Ann's address is typed with capitals. Mails and UpdatedPersonnel show it in lower case, and
    // a case-only change to it is not sent as a change.
    PersonnelEntry& ann = record->AddPerson(u"Ann", u"Ann@Example.com");
    ann.SM = true;
    ann.SetActingRole(u"Hamlet", true, false);
    ann.SetActingRole(u"Ophelia", true, false);
    record->AddPerson(u"Bob", u"bob@example.com").SetActingRole(u"Horatio", false, true);
    record->AppendScene(u"Act 1");
    record->AppendScene(u"Act 2");
    return record;
}

// The store with the production open and written to its file.
void Open(ProductionStore& store, std::unique_ptr<ProductionRecord> record)
{
    // Paths are derived from OriginalName before the record is moved in, and the record is written
    // so a commit finds its production file. A failing ASSERT here returns only from this helper,
    // not from the calling test.
    store.SetProductionPaths(record->OriginalName);
    store.currentProduction = std::move(record);
    ASSERT_EQ(testsupport::ErrorText(store.WriteProductionXml()), "");
}

std::string Field(Received const& request, std::string const& name)
{
    // The first field of that name wins. "<absent>" lets a test tell a missing field from one sent
    // empty.
    for (auto const& [field, value] : request.fields)
        if (field == name)
            return value;
    return "<absent>";
}

std::vector<std::string> FieldNames(Received const& request)
{
    std::vector<std::string> names;
    for (auto const& field : request.fields)
        names.push_back(field.first);
    return names;
}

// The production code and the crew code that an invitation quotes, without the dashes.
std::pair<std::string, std::string> QuotedCodes(std::string const& body)
{
    std::smatch found;
    // The pattern matches the form SplitCode produces, such as "P1 - 23 - 45 - 67 - 89 C1 - 11 -
    // 11 - 11 - 11". plain strips the spaces and dashes back to "P123456789" and "C111111111".
    // With no match, both codes come back empty.
    std::regex const codes(R"((P\d - \d\d - \d\d - \d\d - \d\d) (C\d - \d\d - \d\d - \d\d - \d\d))");
    if (!std::regex_search(body, found, codes))
        return {};
    auto plain = [](std::string text) {
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '-'; }),
                   text.end());
        return text;
    };
    return {plain(found[1]), plain(found[2])};
}

class ProductionCommitTest : public StoreServiceFixture {
protected:
    void SetUp() override
    {
        StoreServiceFixture::SetUp();
        // The invitations are expected to quote this address.
        store.commit.productWebAddress = u"http://quillora.example/";
        Seed("ann@example.com", "33333333");
    }

    std::string CommitNow(bool& committed)
    {
        // Acting as the director on every commit undoes any As that a test made in between, such
        // as when accepting an invitation.
        As(kDirector, kDirectorCode);
        return testsupport::ErrorText(store.commit.CommitProduction(committed));
    }
    void CommitOk()
    {
        bool committed = false;
        ASSERT_EQ(CommitNow(committed), "");
        ASSERT_TRUE(committed);
    }

    std::vector<testsupport::OutboxMail> Mails() const
    {
        // The mails come back in the order the outbox holds them, so MailedTo(before) lists only
        // those sent after a count taken earlier.
        return testsupport::ReadOutbox(state.Path("state"));
    }
    std::vector<std::string> MailedTo(size_t from = 0) const
    {
        std::vector<std::string> to;
        auto const mails = Mails();
        for (size_t i = from; i < mails.size(); ++i)
            to.push_back(mails[i].to);
        return to;
    }
};

TEST_F(ProductionCommitTest, FirstCommitObtainsTheCodeCommitsAndInvitesEveryone)
{
    Open(store, Players());
    CommitOk();

    // The code the service gave is kept in the open record and written into the production file.
    // The committed file is then an exact copy of that file.
    std::string const code = U8(store.currentProduction->ProductionCode);
    EXPECT_EQ(code, CodeOf("Hamlet"));
    std::string const production = testsupport::ReadFile(InData("Hamlet_Production.xml"));
    EXPECT_NE(production.find("<ProductionCode>" + code + "</ProductionCode>"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(InData("Hamlet_Committed.xml")), production);

    auto const mails = Mails();
    ASSERT_EQ(MailedTo(), (std::vector<std::string>{"ann@example.com", "bob@example.com"}));
    // Ann holds acting roles and is stage manager, so her mail asks her to record and names her
    // role. Bob's mail does neither but carries the product address.
    EXPECT_NE(mails[0].body.find("you will be asked to record the lines"), std::string::npos);
    EXPECT_NE(mails[0].body.find("As appointed stage manager"), std::string::npos);
    EXPECT_EQ(mails[1].body.find("As appointed stage manager"), std::string::npos);
    EXPECT_NE(mails[1].body.find("http://quillora.example/"), std::string::npos);

    // The codes quoted are the ones that open each person's job.
    for (auto const& [person, email] :
         {std::pair{"Ann", "ann@example.com"}, std::pair{"Bob", "bob@example.com"}}) {
        // Each person accepts with the two codes quoted in their own mail, after Seed and As with
        // that address. The job that opens lists that person first in its personnel.
        auto const [productionCode, crewCode] = QuotedCodes(mails[person == std::string("Ann") ? 0 : 1].body);
        EXPECT_EQ(productionCode, code) << person;
        Seed(email, "44444444");
        As(email, "44444444");
        bool script = false;
        EXPECT_EQ(testsupport::ErrorText(store.AcceptInvitation(Z(productionCode), Z(crewCode), script)), "");
        ASSERT_TRUE(store.currentJob);
        EXPECT_EQ(U8(store.currentJob->Personnel.ValueAt(0).Name), person);
    }
}

TEST_F(ProductionCommitTest, RecommitSendsTheChangesSummarisesThemAndInvitesNewcomers)
{
    Open(store, Players());
    CommitOk();
    size_t const before = Mails().size();

    // Unchanged: nobody is e-mailed.
    CommitOk();
    EXPECT_EQ(Mails().size(), before);

    ProductionRecord& record = *store.currentProduction;
    // The angle brackets and the ampersand check that names are escaped in the mail bodies.
    record.Characters.AddWithSort(u"Ghost <1>");
    record.AddPerson(u"Cy & Co", u"cy@example.com").SetActingRole(u"Ghost <1>", true, false);
    ASSERT_EQ(testsupport::ErrorText(store.WriteProductionXml()), "");
    CommitOk();

    auto const mails = Mails();
    // The newcomer's invitation first, then the summaries.
    ASSERT_EQ(MailedTo(before),
              (std::vector<std::string>{"cy@example.com", "ann@example.com", "bob@example.com"}));
    // mails[before] is Cy's invitation, so before + 1 is Ann's summary.
    std::string const& summary = mails[before + 1].body;
    // Outside names stand in the mail as text.
    EXPECT_NE(summary.find("Characters added: Ghost &lt;1&gt;"), std::string::npos) << summary;
    EXPECT_NE(summary.find("New personnel recently joined the production: Cy &amp; Co"), std::string::npos);
    EXPECT_NE(summary.find("The following actors now have role changes: Cy &amp; Co"), std::string::npos);
    EXPECT_EQ(summary.find("Crew code"), std::string::npos);
    // The invitation tells the newcomer how to retrieve the production and quotes a crew code; the
    // summary quotes none.
    EXPECT_NE(mails[before].body.find("retrieve the production details"), std::string::npos);
    EXPECT_NE(QuotedCodes(mails[before].body).second, "");
    // After every successful commit, the committed file equals the production file.
    EXPECT_EQ(testsupport::ReadFile(InData("Hamlet_Committed.xml")),
              testsupport::ReadFile(InData("Hamlet_Production.xml")));
}

TEST_F(ProductionCommitTest, AChangedAddressIsInvitedAgainWithItsCrewCode)
{
    Open(store, Players());
    CommitOk();
    size_t const before = Mails().size();
    // Personnel index 1 is Bob. Only his address changes, so he alone is invited again, with the
    // same production code and a crew code.
    store.currentProduction->Personnel.ValueAt(1).Email = u"robert@example.com";
    ASSERT_EQ(testsupport::ErrorText(store.WriteProductionXml()), "");
    CommitOk();
    auto const mails = Mails();
    ASSERT_EQ(MailedTo(before), std::vector<std::string>{"robert@example.com"});
    EXPECT_EQ(QuotedCodes(mails[before].body).first, U8(store.currentProduction->ProductionCode));
    EXPECT_NE(QuotedCodes(mails[before].body).second, "");
}

TEST_F(ProductionCommitTest, WithTheServiceStoppedNothingLocalChanges)
{
    Open(store, Players());
    CommitOk();
    store.currentProduction->Characters.AddWithSort(u"Laertes");
    ASSERT_EQ(testsupport::ErrorText(store.WriteProductionXml()), "");
    std::string const production = testsupport::ReadFile(InData("Hamlet_Production.xml"));
    std::string const committedFile = testsupport::ReadFile(InData("Hamlet_Committed.xml"));
    service->Stop();
    // The service of this machine: told as not running, with how to start it.
    app.serverHost = Z(service->Host());
    std::string const notRunning =
        "Problem saving production data. Please try again.\nThe local Quillora service does not answer: it "
        "is not running. Start Quillora with ./run.sh, which starts the local service, then try again.";

    bool committed = true;
    EXPECT_EQ(CommitNow(committed), notRunning);
    EXPECT_FALSE(committed);
    // A failed commit touches neither the production file nor the committed copy.
    EXPECT_EQ(testsupport::ReadFile(InData("Hamlet_Production.xml")), production);
    EXPECT_EQ(testsupport::ReadFile(InData("Hamlet_Committed.xml")), committedFile);

    // A new production gets no code, and its file stays as it was.
    Open(store, Players(u"Macbeth"));
    std::string const fresh = testsupport::ReadFile(InData("Macbeth_Production.xml"));
    EXPECT_EQ(CommitNow(committed), notRunning);
    EXPECT_TRUE(store.currentProduction->ProductionCode.IsEmpty());
    EXPECT_EQ(testsupport::ReadFile(InData("Macbeth_Production.xml")), fresh);
    EXPECT_FALSE(dir.Exists("Macbeth_Committed.xml"));
}

TEST_F(ProductionCommitTest, AnUnreadableCommittedFileEndsTheCommitBeforeAnythingIsSent)
{
    Open(store, Players());
    CommitOk();
    size_t const before = Mails().size();
    // The committed file is cut off inside its root element, so it cannot be read. The commit
    // fails before any request that would mail anyone.
    std::ofstream(InData("Hamlet_Committed.xml"), std::ios::trunc) << "<QuilloraProduction><Production>";
    bool committed = true;
    EXPECT_NE(CommitNow(committed), "");
    EXPECT_FALSE(committed);
    EXPECT_EQ(Mails().size(), before);
}

// The file of a commit being sent, damaged (cut, not XML, no identity), stops no commit: it is set
// aside beside itself and the commit goes.
TEST_F(ProductionCommitTest, ADamagedFileOfACommitBeingSentIsSetAsideAndTheCommitGoes)
{
    Open(store, Players());
    CommitOk();
    // The .sending file is the copy a commit keeps beside the production file while it is being
    // sent. Here a damaged one is left from before.
    std::string const sending = InData("Hamlet_Production.xml.sending");
    std::string const whole = testsupport::ReadFile(InData("Hamlet_Production.xml"));
    for (std::string const& damaged :
         {whole.substr(0, whole.size() / 2), std::string("\x1f\x8b not xml \0 at all", 18), whole}) {
        SCOPED_TRACE(damaged.substr(0, 20));
        std::ofstream(sending, std::ios::binary | std::ios::trunc) << damaged;
        // A scene named after the size gives each round a change to commit.
        store.editing.AddScene(Z("Act " + std::to_string(damaged.size())));
        bool committed = false;
        EXPECT_EQ(CommitNow(committed), "");
        EXPECT_TRUE(committed);
        // After the commit no .sending file remains, and the damaged content sits in
        // ".sending.damaged", which each round replaces.
        EXPECT_FALSE(dir.Exists("Hamlet_Production.xml.sending"));
        EXPECT_EQ(testsupport::ReadFile(sending + ".damaged"), damaged);
    }
}

TEST_F(ProductionCommitTest, AFailedCopyToTheCommittedFileIsReported)
{
    Open(store, Players());
    // Make the copy fail by pointing the committed path into a folder that does not exist.
    store.committedXmlPath = Z(InData("missing-folder/Hamlet_Committed.xml"));
    bool committed = true;
    std::string const error = CommitNow(committed);
    EXPECT_NE(error.find("Problem saving production data. Please try again."), std::string::npos);
    EXPECT_NE(error.find("committed file"), std::string::npos) << error;
    // The file and the cause.
    EXPECT_NE(error.find(InData("missing-folder/Hamlet_Committed.xml")), std::string::npos) << error;
    // The error names the committed file, its full path and the system's text for ENOENT.
    EXPECT_NE(error.find(std::strerror(ENOENT)), std::string::npos) << error;
    EXPECT_FALSE(committed);
    // The service has the production: its people were invited all the same.
    EXPECT_EQ(MailedTo(), (std::vector<std::string>{"ann@example.com", "bob@example.com"}));
}

// A full disk at the commit's files is told with the file and what to do, in the user's language;
// the next commit, with room again, keeps the committed copy.
TEST_F(ProductionCommitTest, AFullDiskAtTheCommittedCopyIsToldWithWhatToDo)
{
    Open(store, Players());
    CommitOk();
    // A shared_ptr holding null still runs its deleter when the test ends, even after an ASSERT
    // fails. The deleter puts back empty native strings and clears the write hook, so later tests
    // see English and normal writes.
    std::shared_ptr<void> const english(nullptr, [](void*) {
        ZEP::Map<String, String> none("native");
        ZEP::UseNativeStrings(none);
        platform::files::SetDurableWriteTestHook({});
    });
    struct Case {
        char const* language;
        char const* problem;
        char const* remedy;
    } const cases[] = {{"", "Problem saving production data. Please try again.",
                        "The disk is full. Please make room on it and try again."},
                       {"French",
                        "Problème lors de l'enregistrement des données de la production. Veuillez réessayer.",
                        "Le disque est plein."}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.language);
        // The English case reads no translation file, so the empty map leaves texts as written in
        // the code. French is read from the source tree named by QUILLORA_SOURCE_DIR.
        ZEP::Map<String, String> native("native");
        if (*c.language)
            ZEP::ReadNativeStrings(
                Z(testsupport::Env("QUILLORA_SOURCE_DIR") + "/web/translations/" + c.language + ".txt"),
                native);
        ZEP::UseNativeStrings(native);
        // A character named after the language gives each round a change, so the commit has
        // something to write.
        store.currentProduction->Characters.AddWithSort(Z(std::string("Laertes ") + c.language));
        ASSERT_EQ(testsupport::ErrorText(store.WriteProductionXml()), "");
        std::string const committedFile = testsupport::ReadFile(InData("Hamlet_Committed.xml"));
        // The hook makes durable writes fail with ENOSPC. It is cleared straight after the commit,
        // so the next round's WriteProductionXml writes normally.
        platform::files::SetDurableWriteTestHook({0, 0, 64, ENOSPC});
        bool committed = true;
        std::string const error = CommitNow(committed);
        platform::files::SetDurableWriteTestHook({});
        EXPECT_FALSE(committed);
        // The error starts with the problem text in the chosen language and contains the remedy.
        EXPECT_EQ(error.rfind(c.problem, 0), 0u) << error;
        EXPECT_NE(error.find(c.remedy), std::string::npos) << error;
        // The commit is kept before it is sent: a full disk stops it there, nothing sent.
        EXPECT_NE(error.find(InData("Hamlet_Production.xml.sending")), std::string::npos) << error;
        // The committed copy keeps the previous round's content.
        EXPECT_EQ(testsupport::ReadFile(InData("Hamlet_Committed.xml")), committedFile);
    }
    // With the hook gone, the same pending change commits and the committed copy matches the
    // production file.
    CommitOk();
    EXPECT_EQ(testsupport::ReadFile(InData("Hamlet_Committed.xml")),
              testsupport::ReadFile(InData("Hamlet_Production.xml")));
}

// ---- what is sent, against a service that answers every request alike

class CommitRequestTest : public CannedServiceFixture {
protected:
    void SetUp() override
    {
        CannedServiceFixture::SetUp();
        // Every request gets this same reply: production code P123456789 and crew codes for five
        // names. A newcomer outside these five gets no crew code.
        Answer({"<ProductionCode>P123456789</ProductionCode>", "<CrewCodes>",
                "<CrewCode Name=\"Ann\" Code=\"C111111111\" />",
                "<CrewCode Name=\"Anna\" Code=\"C222222222\" />",
                "<CrewCode Name=\"Bob\" Code=\"C333333333\" />",
                "<CrewCode Name=\"Zoe\" Code=\"C444444444\" />",
                "<CrewCode Name=\"adam\" Code=\"C555555555\" />", "</CrewCodes>"});
    }

    // The production as committed before, written as the committed file; then the open one.
    void Committed(std::unique_ptr<ProductionRecord> record)
    {
        // Setting a code makes the commit a recommit. Copying the written production file to the
        // committed path makes the previous commit equal to the open production, so only a test's
        // later edits differ.
        record->ProductionCode = u"P123456789";
        Open(store, std::move(record));
        std::filesystem::copy_file(U8(store.productionXmlPath), U8(store.committedXmlPath),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    std::string CommitNow(bool& committed)
    {
        // Unlike the fixture above, no As is made before committing.
        return testsupport::ErrorText(store.commit.CommitProduction(committed));
    }

    std::vector<Received> Of(std::string const& endpoint)
    {
        std::vector<Received> found;
        for (auto const& r : Requests())
            if (r.endpoint == endpoint)
                found.push_back(r);
        return found;
    }
};

TEST_F(CommitRequestTest, FirstCommitSendsEverythingInOrder)
{
    auto record = Players();
    // With no characters and no acting roles, those fields are left out of the request.
    record->Characters = ZEP::VArray<String>();
    record->Personnel.ValueAt(0).Roles.RemoveAll();
    record->Personnel.ValueAt(1).Roles.RemoveAll();
    Open(store, std::move(record));
    bool committed = false;
    ASSERT_EQ(CommitNow(committed), "");
    EXPECT_TRUE(committed);

    auto const requests = Requests();
    ASSERT_GE(requests.size(), 2u);
    // A production without a code asks for one first, by its OriginalName, before the commit
    // request.
    EXPECT_EQ(requests[0].endpoint, "php/productioncode.php");
    EXPECT_EQ(Field(requests[0], "OriginalName"), "Hamlet");
    Received const& commit = requests[1];
    EXPECT_EQ(commit.endpoint, "php/commitproduction.php");
    // Empty parameters are not sent: no characters, no acting roles.
    EXPECT_EQ(FieldNames(commit),
              (std::vector<std::string>{"Rg", "DeviceID", "OriginalName", "Name", "ProductionCode", "Version",
                                        "CommitID", "Writer", "Book", "UpdatedPersonnel", "UpdatedCrewRoles",
                                        "UpdatedScenes"}));
    EXPECT_EQ(Field(commit, "ProductionCode"), "P123456789");
    // A first commit is made on no version of the service's.
    EXPECT_EQ(Field(commit, "Version"), "0");
    // Personnel go as name,address pairs joined by "]", with addresses in lower case.
    EXPECT_EQ(Field(commit, "UpdatedPersonnel"), "Ann,ann@example.com]Bob,bob@example.com");
    // Each crew entry is the name and five yes/no flags. From these cases, the first flag follows
    // SM, the third Lights and the fifth Props.
    EXPECT_EQ(Field(commit, "UpdatedCrewRoles"), "Ann,yes,no,no,no,no]Bob,no,no,no,no,no");
    // The scenes go comma-joined in their order.
    EXPECT_EQ(Field(commit, "UpdatedScenes"), "Act 1,Act 2");

    auto const mails = Of("php/sendnotification.php");
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(Field(mails[0], "Name"), "Ann");
    EXPECT_EQ(Field(mails[0], "ProductionName"), "Hamlet");
    // Msg3 quotes both codes in SplitCode form: the production's and Ann's C111111111.
    EXPECT_NE(Field(mails[0], "Msg3").find("P1 - 23 - 45 - 67 - 89 C1 - 11 - 11 - 11 - 11"),
              std::string::npos);
    EXPECT_NE(Field(mails[1], "Msg3").find("C3 - 33 - 33 - 33 - 33"), std::string::npos);
}

TEST_F(CommitRequestTest, RecommitSendsOnlyTheDifferencesInNameOrder)
{
    Committed(Players());
    ProductionRecord& record = *store.currentProduction;
    // New people sorting around the others, by 16-bit code unit: Zoe before adam, Ann before Anna.
    record.AddPerson(u"adam", u"adam@example.com");
    record.AddPerson(u"Zoe", u"zoe@example.com").Props = true;
    record.AddPerson(u"Anna", u"anna@example.com");
    PersonnelEntry& ann = record.Personnel.ValueAt(static_cast<size_t>(record.Personnel.Find(u"Ann")));
    // A change in letter case only is not sent, so UpdatedPersonnel lists only the newcomers.
    ann.Email = u"ANN@example.COM"; // letter case only
    ann.SM = false;
    ann.SetActingRole(u"Hamlet", false, true); // principal -> understudy
    ann.RemoveActingRole(u"Ophelia");
    PersonnelEntry& bob = record.Personnel.ValueAt(static_cast<size_t>(record.Personnel.Find(u"Bob")));
    bob.Roles.RemoveAll();
    bob.Lights = true;
    record.Characters.AddWithSort(u"Laertes");
    record.Characters.Remove(static_cast<size_t>(record.Characters.Find(u"Horatio")));
    record.Scenes = ZEP::VArray<String>();
    record.AppendScene(u"Act 2");
    record.AppendScene(u"Act 1");
    record.Writer = u"Another";

    bool committed = false;
    ASSERT_EQ(CommitNow(committed), "");
    EXPECT_TRUE(committed);
    auto const commits = Of("php/commitproduction.php");
    ASSERT_EQ(commits.size(), 1u);
    Received const& commit = commits[0];
    // The production already has a code, so no code is asked for.
    EXPECT_TRUE(Of("php/productioncode.php").empty());

    // Ann, no longer stage manager and holding no other crew flag, goes to RemovedCrewNames
    // instead of UpdatedCrewRoles. Newcomers whose flags are all "no" are still listed. Bob lost
    // every acting role, so he goes to AllActingRevoked. Ann's Hamlet is updated with "u", and her
    // removed Ophelia ends in a comma. The scenes go whole in their new order.
    struct Case {
        char const* field;
        char const* value;
    } const cases[] = {
        {"PreviousName", "Hamlet"},
        {"Writer", "Another"},
        {"Book", "First Folio"},
        {"AddedCharacters", "Laertes"},
        {"RemovedCharacters", "Horatio"},
        {"UpdatedPersonnel", "Anna,anna@example.com]Zoe,zoe@example.com]adam,adam@example.com"},
        {"RemovedPersonnel", "<absent>"},
        {"UpdatedCrewRoles",
         "Anna,no,no,no,no,no]Bob,no,no,yes,no,no]Zoe,no,no,no,no,yes]adam,no,no,no,no,no"},
        {"RemovedCrewNames", "Ann"},
        {"UpdatedActingRoles", "Ann,Hamlet,u"},
        {"AllActingRevoked", "Bob"},
        {"RemovedActingRoles", "Ann,Ophelia,"},
        {"UpdatedScenes", "Act 2,Act 1"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Field(commit, c.field), c.value) << c.field;
    EXPECT_EQ(FieldNames(commit),
              (std::vector<std::string>{"Rg", "DeviceID", "OriginalName", "Name", "ProductionCode", "Version",
                                        "CommitID", "PreviousName", "Writer", "Book", "AddedCharacters",
                                        "RemovedCharacters", "UpdatedPersonnel", "UpdatedCrewRoles",
                                        "RemovedCrewNames", "UpdatedActingRoles", "AllActingRevoked",
                                        "RemovedActingRoles", "UpdatedScenes"}));

    // The open production is left as it was.
    EXPECT_EQ(U8(record.Personnel.KeyAt(0)), "Ann");
    // Lowering addresses for the request leaves the record's own address as typed.
    EXPECT_EQ(U8(record.Personnel.ValueAt(0).Email), "ANN@example.COM");

    // Invitations to the three newcomers first, then the summary to Ann and Bob, each in personnel
    // order.
    auto const mails = Of("php/sendnotification.php");
    std::vector<std::string> names;
    for (auto const& m : mails)
        names.push_back(Field(m, "Name"));
    // Invitations go to the newcomers first, then the summaries to Ann and Bob.
    EXPECT_EQ(names, (std::vector<std::string>{"Anna", "Zoe", "adam", "Ann", "Bob"}));
    Received const& summary = mails[3];
    EXPECT_EQ(Field(summary, "Msg1"), "There have been changes to the production: Hamlet<br />\r\n");
    EXPECT_EQ(Field(summary, "Msg2"), " The name of the writer has changed: Another<br />\r\n");
    // Each change is one line ending in "<br />\r\n". Ann appears twice among the actors, once per
    // changed role. The crew line names Ann, Bob and Zoe, but not Anna or adam, whose flags are
    // all "no".
    std::string const msg3 = Field(summary, "Msg3");
    for (char const* line : {" Characters added: Laertes<br />\r\n", " Characters removed: Horatio<br />\r\n",
                             " New personnel recently joined the production: Anna, Zoe, adam<br />\r\n",
                             " The following crew now have changed roles: Ann, Bob, Zoe<br />\r\n",
                             " The following actors now have role changes: Ann, Ann, Bob<br />\r\n",
                             " The scenes have been changed: 1. Act 2<br />\r\n2. Act 1<br />\r\n"})
        EXPECT_NE(msg3.find(line), std::string::npos) << line << "\n" << msg3;
    // Nobody left, so the summary has no leaving line, and the invitation carries no list of
    // scenes.
    EXPECT_EQ(msg3.find("Personnel recently left"), std::string::npos);
    EXPECT_EQ(Field(mails[0], "Msg3").find("The scenes"), std::string::npos);
}

TEST_F(CommitRequestTest, RecommitWithoutChangesSendsOnlyTheNamesAndMailsNobody)
{
    Committed(Players());
    bool committed = false;
    ASSERT_EQ(CommitNow(committed), "");
    EXPECT_TRUE(committed);
    // An unchanged recommit sends a single request with only the identity fields and PreviousName:
    // no code request and no mails.
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(FieldNames(Requests()[0]),
              (std::vector<std::string>{"Rg", "DeviceID", "OriginalName", "Name", "ProductionCode", "Version",
                                        "CommitID", "PreviousName"}));
}

TEST_F(CommitRequestTest, AMissingCrewCodeLeavesTheCommitUndone)
{
    Committed(Players());
    std::string const committedFile = testsupport::ReadFile(U8(store.committedXmlPath));
    // The canned reply has no crew code for Nobody.
    store.currentProduction->AddPerson(u"Nobody", u"nobody@example.com");
    ASSERT_EQ(testsupport::ErrorText(store.WriteProductionXml()), "");
    bool committed = true;
    std::string const error = CommitNow(committed);
    EXPECT_EQ(error,
              "Problem saving production data. Please try again.\nThe service gave no crew code for: Nobody");
    EXPECT_FALSE(committed);
    // The error is also logged, the committed file keeps its content and no mail goes.
    EXPECT_NE(LogText().find("no crew code for: Nobody"), std::string::npos) << LogText();
    EXPECT_EQ(testsupport::ReadFile(U8(store.committedXmlPath)), committedFile);
    EXPECT_TRUE(Of("php/sendnotification.php").empty());
}

TEST_F(CommitRequestTest, AProductionFileThatCannotTakeTheNewCodeIsToldAndNothingIsCommitted)
{
    // These screens record every ask-box text, expect ok-only boxes and count the office report
    // pages shown.
    struct Screens : ExchangeScreens {
        void BeginWait(String) override {}
        void SetWaitMessage(String) override {}
        void EndWait() override {}
        int AskBox(String text, bool okOnly) override
        {
            asked.push_back(U8(text));
            EXPECT_TRUE(okOnly);
            return 1;
        }
        void ShowCustomisePage() override {}
        void ShowOfficeReportPage() override { ++reports; }
        std::vector<std::string> asked;
        int reports = 0;
    } screens;
    // store.screens points at this local object only for the commit and is cleared right after it.
    store.screens = &screens;
    Open(store, Players());
    // Storing the new code fails because the production file's folder does not exist.
    store.productionXmlPath = Z(InData("missing-folder/Hamlet_Production.xml"));
    bool committed = true;
    // The failure is shown through one ok-only box and the office report page, not through the
    // returned error, which stays empty. The code stays unset and no commit request is made.
    EXPECT_EQ(CommitNow(committed), "");
    store.screens = nullptr;
    EXPECT_FALSE(committed);
    EXPECT_EQ(screens.asked.size(), 1u);
    EXPECT_EQ(screens.reports, 1);
    EXPECT_TRUE(store.currentProduction->ProductionCode.IsEmpty());
    EXPECT_TRUE(Of("php/commitproduction.php").empty());
}

// A screen that answers every ask box with answer and keeps the texts.
struct AnsweringScreens : ExchangeScreens {
    explicit AnsweringScreens(int answer)
        : answer(answer)
    {
    }
    void BeginWait(String) override {}
    void SetWaitMessage(String) override {}
    void EndWait() override {}
    int AskBox(String text, bool) override
    {
        asked.push_back(U8(text));
        return answer;
    }
    void ShowCustomisePage() override {}
    // This value is returned for every box: 1 here means going on, -1 the box ended by the program
    // quitting.
    int answer;
    std::vector<std::string> asked;
};

TEST_F(CommitRequestTest, AFailedMailIsToldAndTheOthersStillGo)
{
    // The commit reply gives codes only for the newcomers Zoe and adam.
    std::string const codes = ReplyText({"<CrewCodes>", "<CrewCode Name=\"Zoe\" Code=\"C444444444\" />",
                                         "<CrewCode Name=\"adam\" Code=\"C555555555\" />", "</CrewCodes>"});
    // Although Success is 1, the ErrorPrefix on Name makes this mail count as failed.
    std::string const refused = "<?xml version=\"1.0\"?>\r\n<Reply>\r\n<Success>1</Success>\r\n"
                                "<ErrorPrefix>Name:No such person</ErrorPrefix>\r\n</Reply>\r\n";
    // Going on after the box, and the box ended by the program quitting: the invitations went
    // before the failed summary either way.
    struct Case {
        int answer;
        size_t mails;
        bool committed;
    } const cases[] = {{1, 4, true}, {-1, 3, false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.answer);
        Committed(Players());
        store.currentProduction->AddPerson(u"Zoe", u"zoe@example.com");
        store.currentProduction->AddPerson(u"adam", u"adam@example.com");
        {
            // The received requests are shared with the service side, so they are cleared under
            // the lock so that each case counts only its own.
            std::lock_guard<std::mutex> guard(lock);
            received.clear();
        }
        // Zoe's and adam's invitations go, Ann's summary fails, Bob's would go.
        AnswerEach({codes, ReplyText({}), ReplyText({}), refused, ReplyText({})});
        AnsweringScreens screens(c.answer);
        store.screens = &screens;
        // committed starts as the opposite of the expected value, so the check proves the commit
        // set it.
        bool committed = !c.committed;
        EXPECT_EQ(CommitNow(committed), "");
        store.screens = nullptr;
        EXPECT_EQ(committed, c.committed);
        ASSERT_EQ(screens.asked.size(), 1u);
        EXPECT_EQ(screens.asked[0],
                  "There was a problem emailing cast member: Ann. Go to MORE tab, and hit the "
                  "'Email Personnel' button to check and edit the email as necessary.");
        auto const mails = Of("php/sendnotification.php");
        EXPECT_EQ(mails.size(), c.mails);
        // The first two notifications are the invitations, sent before the failed summary.
        for (size_t i = 0; i < 2 && i < mails.size(); ++i)
            EXPECT_EQ(Field(mails[i], "Name"), i == 0 ? "Zoe" : "adam");
    }
}

// An invitation whose mail failed is not lost: the next commit sends it, though nothing else
// changed, and once it has gone it is not sent again.
TEST_F(CommitRequestTest, AFailedInvitationGoesWithTheNextCommit)
{
    std::string const codes = ReplyText({"<CrewCodes>", "<CrewCode Name=\"Zoe\" Code=\"C444444444\" />",
                                         "<CrewCode Name=\"Ann\" Code=\"C111111111\" />",
                                         "<CrewCode Name=\"Bob\" Code=\"C333333333\" />", "</CrewCodes>"});
    std::string const refused = "<?xml version=\"1.0\"?>\r\n<Reply>\r\n<Success>1</Success>\r\n"
                                "<ErrorPrefix>Msg1:The mail could not be sent</ErrorPrefix>\r\n</Reply>\r\n";
    Committed(Players());
    store.currentProduction->AddPerson(u"Zoe", u"zoe@example.com");
    ASSERT_EQ(testsupport::ErrorText(store.WriteProductionXml()), "");
    // Zoe's invitations are picked out by her crew code in SplitCode form in Msg3.
    auto invitations = [&] {
        std::vector<std::string> names;
        for (auto const& mail : Of("php/sendnotification.php"))
            if (Field(mail, "Msg3").find("C4 - 44 - 44 - 44 - 44") != std::string::npos)
                names.push_back(Field(mail, "Name"));
        return names;
    };
    auto fresh = [&] {
        std::lock_guard<std::mutex> guard(lock);
        received.clear();
    };
    // Zoe's invitation fails; the summaries to Ann and Bob go.
    fresh();
    // The replies are the commit, Zoe's refused invitation, then Ann's and Bob's summaries.
    AnswerEach({codes, refused, ReplyText({}), ReplyText({})});
    AnsweringScreens screens(1);
    store.screens = &screens;
    bool committed = false;
    EXPECT_EQ(CommitNow(committed), "");
    ASSERT_EQ(screens.asked.size(), 1u);
    EXPECT_NE(screens.asked[0].find("Zoe"), std::string::npos) << screens.asked[0];
    EXPECT_NE(screens.asked[0].find("sent again with the next commit"), std::string::npos)
        << screens.asked[0];

    // Nothing else changed: only Zoe's invitation goes, with her codes.
    fresh();
    // Only two replies are needed: the commit and Zoe's resent invitation.
    AnswerEach({codes, ReplyText({})});
    EXPECT_EQ(CommitNow(committed), "");
    EXPECT_TRUE(committed);
    EXPECT_EQ(invitations(), std::vector<std::string>{"Zoe"});
    EXPECT_EQ(Of("php/sendnotification.php").size(), 1u);

    // It went: the commit after sends nobody anything.
    fresh();
    AnswerEach({codes});
    EXPECT_EQ(CommitNow(committed), "");
    store.screens = nullptr;
    // Once Zoe's invitation has gone, a further commit sends nothing and raises no new box.
    EXPECT_TRUE(Of("php/sendnotification.php").empty());
    EXPECT_EQ(screens.asked.size(), 1u);
}

TEST(SplitCode, PairsWithTheRestAtTheEnd)
{
    // The letter and the first digit come first, then pairs joined by " - ". A leftover digit
    // joins the last group, so "C1234567890" shows as "C1 - 23 - 45 - 67 - 890". Empty stays
    // empty.
    struct Case {
        char16_t const* code;
        char const* shown;
    } const cases[] = {{u"P123456789", "P1 - 23 - 45 - 67 - 89"},
                       {u"C1234567890", "C1 - 23 - 45 - 67 - 890"},
                       {u"P123", "P1 - 23"},
                       {u"P12345", "P1 - 23 - 45"},
                       {u"", ""}};
    for (auto const& c : cases)
        EXPECT_EQ(U8(SplitCode(c.code)), c.shown) << U8(c.code);
}

} // namespace

namespace {

TEST_F(CommitRequestTest, CrewCodesAndProductionCodeOfTheRepliesAreReadWithCare)
{
    ZEP::XML reply;
    ASSERT_EQ(testsupport::ErrorText(reply.ReadText(
                  Z(ReplyText({"<ProductionCode> ../P1 </ProductionCode>", "<CrewCodes>",
                               "<CrewCode Name=\"Ann\" Code=\" C1 \" />", "<CrewCode Name=\"Cy\" />",
                               "<CrewCode Name=\"Ann\" Code=\"C2\" />",
                               "<CrewCode Name=\"Bob\" Code=\"C3\" />", "</CrewCodes>"})))),
              "");
    // The Ann code " C1 " is trimmed, Cy without a Code is dropped, and the second Ann is ignored,
    // so Ann keeps C1. A production code holding "../" reads as empty.
    auto const codes = ProductionCommit::ReadCrewCodes(reply);
    ASSERT_EQ(codes.Size(), 2u);
    EXPECT_EQ(U8(codes[u"Ann"]), "C1");
    EXPECT_EQ(U8(codes[u"Bob"]), "C3");
    EXPECT_EQ(U8(ProductionCommit::ReadProductionCode(reply)), "");

    ZEP::XML good;
    ASSERT_EQ(
        testsupport::ErrorText(good.ReadText(Z(ReplyText({"<ProductionCode> P123 </ProductionCode>"})))), "");
    // The surrounding spaces are trimmed. A reply without CrewCodes gives an empty map.
    EXPECT_EQ(U8(ProductionCommit::ReadProductionCode(good)), "P123");
    EXPECT_EQ(ProductionCommit::ReadCrewCodes(good).Size(), 0u);
}

} // namespace
