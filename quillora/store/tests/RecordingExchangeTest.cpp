// The recordings exchange: a member's upload of one character's recordings, the director's
// collection into the mixings folder and the reminders, against canned replies and end to end
// against the local service.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/files/DurableWrite.h"
#include "store/TransferPackage.h"
#include "support/CannedService.h"
#include "support/ShownScreens.h"
#include "support/StoreServiceFixture.h"
#include "support/Takes.h"
#include "zepgen/ReplaceFile.h"

using namespace storetest;
using ZEP::String;

namespace {

namespace fs = std::filesystem;

using Fields = std::vector<std::pair<std::string, std::string>>;

// Builds the form that GetRecordingsAndSendReminders reads, adding each name/value pair in the
// given order after converting both sides with Z.
ZEP::Map<String, String> Form(Fields const& fields)
{
    ZEP::Map<String, String> form{"form"};
    for (auto const& [name, value] : fields)
        form.Add(Z(name), Z(value));
    return form;
}

// kDone is the last box of a run in which every retrieval and reminder went through. kNoConnection
// is what DownloadProblemText gives for a failed connection. kDownloadFailed is the prefix that
// DownloadProblemText puts before the cause of any other failure.
std::string const kDone = "All recording retrievals and / or reminders done.";
std::string const kNoConnection = "There was a problem. Please check your Internet connection.";
std::string const kDownloadFailed = "The download from the Quillora service failed: ";

// Whether the boxes asked are one, of a failed download told by its cause, not as a connection
// to check.
::testing::AssertionResult OneFailedDownload(std::vector<std::string> const& asked)
{
    // Fails unless exactly one box was asked, it starts with kDownloadFailed (rfind at position 0
    // is a prefix test), it never mentions the Internet, and some cause follows the prefix; on
    // failure the whole list is printed.
    if (asked.size() != 1 || asked[0].rfind(kDownloadFailed, 0) != 0 ||
        asked[0].find("Internet") != std::string::npos || asked[0].size() == kDownloadFailed.size())
        return ::testing::AssertionFailure() << ::testing::PrintToString(asked);
    return ::testing::AssertionSuccess();
}

// A job of production code P123456789 with the user's recordings of Lady Macbeth.
class UploadTest : public CannedServiceFixture {
protected:
    // The order matters: the job, with its production code, exists before the recordings folder is
    // asked for and created, and the character is in the profile before its role recording is
    // opened.
    void SetUp() override
    {
        // The base fixture runs first, so the store is ready before the screens and the job are
        // set on it.
        CannedServiceFixture::SetUp();
        store.screens = &shown;
        store.currentJob = std::make_unique<ProductionRecord>(u"The Scottish Play", u"Macbeth", u"W", u"B");
        store.currentJob->ProductionCode = u"P123456789";
        store.GetRecordingsFolder(folder);
        fs::create_directories(U8(folder));
        SetProfile(u"AudioCharacter", u"Lady Macbeth");
        store.recordings.OpenRoleRecording(u"Lady Macbeth");
    }

    // The scene goes into the profile before the line is added, so the line is filed under that
    // scene. WriteTake writes a take of 0.3 seconds whose content depends on seed, and it returns
    // an empty string on success.
    void Record(char16_t const* scene, char16_t const* line, unsigned seed)
    {
        SetProfile(u"AudioScene", scene);
        ASSERT_EQ(WriteTake(U8(folder) + "/" + U8(line) + ".wav", 0.3, seed), "");
        store.recordings.AddRecordedLine(line);
    }

    // Reads the status of Lady Macbeth under P123456789 as plain text; the date is fetched but not
    // used.
    std::string Status()
    {
        String status, date;
        store.recordings.GetRoleRecordingStatus(u"Lady Macbeth", u"P123456789", status, date);
        return U8(status);
    }

    ShownScreens shown;
    String folder;
};

// Two lines are recorded in Act 1; Act 2 is then added straight into the document's Scenes with no
// take, so the mail still names it as a scene.
TEST_F(UploadTest, EveryPieceCarriesTheJobTheCharacterAndEveryScene)
{
    Record(u"Act 1", u"L1", 1);
    Record(u"Act 1", u"L2", 2);
    SetProfile(u"AudioScene", u"Act 2");
    store.recordings.document->TopTag()->FindNestedTag(u"Scenes")->NestTag(u"Scene")->AddAttr(u"Name",
                                                                                              u"Act 2");
    Answer({});
    // Answer({}) gives the upload an empty canned reply, so it must finish without error.
    ASSERT_EQ(testsupport::ErrorText(store.UploadRecordings()), "");

    auto const requests = Requests();
    // One role with a small package goes up in a single request, which is why TotalDats and
    // DatLabel are both "1".
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].endpoint, "php/recordings.php");
    Fields fields = requests[0].fields;
    // The form carries eleven named fields plus userfile, which comes last and holds the package
    // text.
    ASSERT_EQ(fields.size(), 12u);
    std::string const file = fields.back().second;
    EXPECT_EQ(fields.back().first, "userfile");
    fields.pop_back();
    // The package text is everything before the last '@' in userfile, and DatSize must equal its
    // length.
    std::string const text = file.substr(0, file.rfind('@'));
    EXPECT_EQ(fields,
              (Fields{{"Rg", "me@example.com"},
                      {"ID", "12345678"},
                      {"DatSize", std::to_string(text.size())},
                      {"DatName", "P123456789_LadyMacbeth"},
                      {"TotalDats", "1"},
                      {"DatLabel", "1"},
                      {"ProductionName", "The Scottish Play"},
                      {"ProductionCode", "P123456789"},
                      {"Character", "Lady Macbeth"},
                      {"Msg1",
                       "A recording is newly available. Production, Character and Scenes: The "
                       "Scottish Play, Lady Macbeth, Act 1, Act 2"},
                      {"Msg2", "<br />\r\nGo to the Quillora app MORE tab to collect it."}}));
    // The package holds the role recording file and the lines of the first scene.
    std::string const received = dir.Path("received");
    fs::create_directories(received);
    // Unpacking what was sent must give back the role recording and one wave per line, each
    // renamed with the transfer name as prefix.
    ASSERT_EQ(
        testsupport::ErrorText(TransferPackage::UnpackText(text, Z(received), u"P123456789_LadyMacbeth")),
        "");
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(received))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names,
              (std::set<std::string>{"P123456789_LadyMacbeth.xml", "P123456789_LadyMacbeth_L1.wav",
                                     "P123456789_LadyMacbeth_L2.wav"}));
    std::string const sent = testsupport::ReadFile(U8(folder) + "/P123456789_LadyMacbeth.xml");
    // The received role recording equals the one on disk, with one trailing NUL byte.
    EXPECT_EQ(testsupport::ReadFile(received + "/P123456789_LadyMacbeth.xml"), sent + '\0');

    // The first screen call is the begin message, and the only box asked is the success message
    // that names the character.
    EXPECT_EQ(shown.calls.front(),
              "begin Upload of recordings for character: Lady Macbeth.\nThis may take some time.");
    EXPECT_EQ(shown.Asked(),
              std::vector<std::string>{"Lady Macbeth: upload successful. To upload recordings for "
                                       "another role, first select Change Scene or Character"});
    // Only the role recording and its waves stay in the folder.
    for (auto const& entry : fs::directory_iterator(U8(folder)))
        EXPECT_TRUE(entry.path().extension() == ".wav" || entry.path().extension() == ".xml") << entry.path();
}

// The production name and the scene both hold an apostrophe, an ampersand or angle brackets to
// exercise the escaping.
TEST_F(UploadTest, TheMailToTheDirectorCarriesTheNamesEscaped)
{
    store.currentJob->Name = u"O'Brien & <Sons>";
    Record(u"Act <1>", u"L1", 1);
    Answer({});
    ASSERT_EQ(testsupport::ErrorText(store.UploadRecordings()), "");
    Fields const fields = Requests().at(0).fields;
    // ProductionName (field 6) goes raw, while Msg1 (field 9), which is mail text, is
    // HTML-escaped: ' becomes &#39;, & becomes &amp;, and < and > become &lt; and &gt;.
    EXPECT_EQ(fields.at(6).second, "O'Brien & <Sons>");
    EXPECT_EQ(fields.at(9).second,
              "A recording is newly available. Production, Character and Scenes: "
              "O&#39;Brien &amp; &lt;Sons&gt;, Lady Macbeth, Act &lt;1&gt;");
}

TEST_F(UploadTest, ARefusedPieceIsReportedByNumberAndLeavesTheStatus)
{
    Record(u"Act 1", u"L1", 1);
    // The reply reports Success 1 but carries an ErrorPrefix, and the upload must treat that as a
    // refusal of the piece.
    AnswerEach({"<?xml version=\"1.0\"?>\r\n<Reply>\r\n<Success>1</Success>\r\n<ErrorPrefix>Character: "
                "refused</ErrorPrefix>\r\n</Reply>\r\n"});
    std::string const error = testsupport::ErrorText(store.UploadRecordings());
    // The error names the refused piece by number and by the count of pieces.
    EXPECT_NE(error.find("(piece 1 of 1)"), std::string::npos) << error;
    // The service's reason, not a problem of the connection.
    EXPECT_EQ(shown.Asked(), std::vector<std::string>{"refused"});
    // The box comes just before the final screen call, so "end" is second to last; the status
    // stays In Progress and the refusal is logged.
    EXPECT_EQ(shown.calls[shown.calls.size() - 2], "end");
    EXPECT_EQ(Status(), "In Progress");
    EXPECT_GE(LoggedErrors(), 1);
}

// An answer that is no reply: told by its cause after what failed, not as a connection to check.
TEST_F(UploadTest, AnAnswerThatIsNoReplyIsToldByItsCause)
{
    Record(u"Act 1", u"L1", 1);
    // A reply that is not XML at all must fail the upload.
    AnswerEach({"not a reply"});
    EXPECT_NE(testsupport::ErrorText(store.UploadRecordings()), "");
    std::vector<std::string> const asked = shown.Asked();
    ASSERT_EQ(asked.size(), 1u);
    // The box starts with the upload failure, names XML as the cause, never mentions the Internet,
    // and the status stays In Progress.
    EXPECT_EQ(asked[0].rfind("The recordings could not be uploaded: ", 0), 0u) << asked[0];
    EXPECT_NE(asked[0].find("XML"), std::string::npos) << asked[0];
    EXPECT_EQ(asked[0].find("Internet"), std::string::npos) << asked[0];
    EXPECT_EQ(Status(), "In Progress");
}

// A take that is damaged (present but unreadable) or missing sends nothing and is told by its line
// and file, with what to do; a failure before sending is never told as one of the connection.
TEST_F(UploadTest, ADamagedOrMissingTakeOrNoRoleRecordingSendsNothingAndSaysWhy)
{
    // There are three attempts with no canned reply, and each must fail before any request is
    // made.
    Record(u"Act 1", u"L1", 1);
    Record(u"Act 1", u"L2", 2);
    std::string const damaged =
        "A recorded line cannot be read, so nothing was sent. Record the line again, then send the "
        "recordings again.";
    // L2 is overwritten with bytes that begin like a wave header but hold no wave, so the take is
    // present yet unreadable.
    testsupport::WriteFile(U8(folder) + "/L2.wav", "RIFF, but no wave");
    EXPECT_NE(testsupport::ErrorText(store.UploadRecordings()), "");
    // With L1 removed while L2 is still damaged, the second box names L1, the first failing line
    // in order.
    fs::remove(U8(folder) + "/L1.wav");
    EXPECT_NE(testsupport::ErrorText(store.UploadRecordings()), "");
    // Macbeth has no opened role recording, so the package cannot be prepared, and this third
    // failure gets its own wording.
    SetProfile(u"AudioCharacter", u"Macbeth");
    EXPECT_NE(testsupport::ErrorText(store.UploadRecordings()), "");
    // None of the three attempts reached the service, so no request was recorded.
    EXPECT_TRUE(Requests().empty());
    auto const asked = shown.Asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], damaged + "\nLine: L2\nFile: " + U8(folder) + "/L2.wav");
    EXPECT_EQ(asked[1], damaged + "\nLine: L1\nFile: " + U8(folder) + "/L1.wav");
    EXPECT_EQ(asked[2].rfind("The recordings could not be prepared for sending:\n", 0), 0u) << asked[2];
    EXPECT_EQ(Status(), "In Progress");
}

// The director's production P123456789 with recordings waiting on canned replies.
class CollectionTest : public CannedServiceFixture {
protected:
    // Ann holds the acting role Hamlet and Cid has the SM flag, which the reminder tests send to
    // by role and by flag.
    void SetUp() override
    {
        CannedServiceFixture::SetUp();
        store.screens = &shown;
        store.currentProduction =
            std::make_unique<ProductionRecord>(u"The Play", u"Original Play", u"W", u"B");
        store.currentProduction->ProductionCode = u"P123456789";
        store.currentProduction->AddPerson(u"Ann", u"ann@example.com").SetActingRole(u"Hamlet", true, false);
        store.currentProduction->AddPerson(u"Cid", u"cid@example.com").SM = true;
        // The mixings folder is where collected recordings land; Received looks there.
        store.GetMixingsFolder(mixings);
    }

    // The replies that deliver a package of the role, in that many pieces.
    // size, when given, is that of the package sent.
    std::vector<std::string> Delivery(std::string const& transferName, size_t pieces, double seconds = 0.2,
                                      size_t* size = nullptr)
    {
        // Every call reuses the same work folder, so each package overwrites the last one's d.xml,
        // l.wav and transfer.dat.
        std::string const work = dir.Path("work");
        fs::create_directories(work);
        testsupport::WriteFile(work + "/d.xml", "<RoleRecording/>");
        EXPECT_EQ(WriteTake(work + "/l.wav", seconds, 4), "");
        TransferPackage package(Z(work));
        package.AddLine(u"L1", Z(work + "/l.wav"));
        // Packs a real role recording with one line L1 from a take of the given length, so the
        // replies carry a package that unpacks.
        EXPECT_EQ(testsupport::ErrorText(package.Pack(Z(work + "/d.xml"))), "");
        std::string const text = testsupport::ReadFile(work + "/transfer.dat");
        if (size)
            *size = text.size();
        std::vector<std::string> replies;
        // The piece length is rounded up. For example, 1000 bytes in 3 pieces gives a step of 334,
        // and the pieces are 334, 334 and 332 bytes, since substr clips the last one.
        size_t const step = (text.size() + pieces - 1) / pieces;
        for (size_t k = 0; k < pieces; ++k)
            replies.push_back(
                ReplyText({"<Filecount>" + std::to_string(pieces) + "</Filecount>",
                           "<Filename>" + transferName + "</Filename>", "<Filesize>0</Filesize>",
                           "<Data>" + text.substr(k * step, step) + "</Data>"}));
        return replies;
    }

    // Lists the endpoint of each recorded request in the order the requests were made.
    std::vector<std::string> Endpoints()
    {
        std::vector<std::string> endpoints;
        for (auto const& request : Requests())
            endpoints.push_back(request.endpoint);
        return endpoints;
    }

    // A recording counts as received only when both its role recording and its L1 wave are in the
    // mixings folder under the transfer name.
    bool Received(std::string const& transferName) const
    {
        return fs::exists(U8(mixings) + "/" + transferName + ".xml") &&
            fs::exists(U8(mixings) + "/" + transferName + "_L1.wav");
    }

    ShownScreens shown;
    String mixings;
};

TEST_F(CollectionTest, TicksAreFollowedFromOneUpToTheFirstGap)
{
    // Hamlet comes in three pieces and Ophelia in one, and the last reply answers the reminder.
    auto replies = Delivery("P123456789_Hamlet", 3);
    auto const more = Delivery("P123456789_Ophelia", 1);
    replies.insert(replies.end(), more.begin(), more.end());
    replies.push_back(ReplyText({}));
    AnswerEach(replies);
    // updated3 is missing, so Horatio at updated4 is never asked for; outstanding1 asks for a
    // reminder about Hamlet.
    store.GetRecordingsAndSendReminders(Form({{"updated1", "Hamlet"},
                                              {"updated2", "Ophelia"},
                                              {"updated4", "Horatio"},
                                              {"outstanding1", "Hamlet"}}));

    auto const requests = Requests();
    // There are three requests for Hamlet's pieces, with Filenumber 1 to 3, one for Ophelia and
    // one reminder: five in all.
    ASSERT_EQ(requests.size(), 5u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(requests[k].fields,
                  (Fields{{"Rg", "me@example.com"},
                          {"ID", "12345678"},
                          {"OriginalName", "Original Play"},
                          {"Character", "Hamlet"},
                          {"Filenumber", std::to_string(k + 1)},
                          {"ProductionCode", "P123456789"}}));
    EXPECT_EQ(requests[3].fields.at(3).second, "Ophelia");
    // The reminder goes to Ann, the holder of Hamlet, and carries the production's name in Msg3 as
    // well as in its own field.
    EXPECT_EQ(requests[4].endpoint, "php/sendnotification.php");
    EXPECT_EQ(requests[4].fields,
              (Fields{{"Rg", "me@example.com"},
                      {"DeviceID", "12345678"},
                      {"Name", "Ann"},
                      {"Msg1", "A script recording is required from you for the following role: Hamlet. "},
                      {"Msg2", "Please use Quillora to create and send the recording to the Director."},
                      {"Msg3", "<br />\r\nProduction Name: The Play"},
                      {"ProductionName", "The Play"},
                      {"ProductionCode", "P123456789"}}));
    EXPECT_TRUE(Received("P123456789_Hamlet"));
    EXPECT_TRUE(Received("P123456789_Ophelia"));
    EXPECT_EQ(shown.Asked(), std::vector<std::string>{kDone});
    // A run that completes ends with the "customise" screen call.
    EXPECT_EQ(shown.calls.back(), "customise");

    // Without a first tick nothing is asked for.
    received.clear();
    // The ticks start at 2, so the walk from 1 stops at once and nothing is requested.
    store.GetRecordingsAndSendReminders(Form({{"updated2", "Hamlet"}, {"outstanding2", "Hamlet"}}));
    EXPECT_TRUE(Requests().empty());
}

TEST_F(CollectionTest, TheReminderCarriesTheNamesEscaped)
{
    store.currentProduction->Name = u"Romeo & <Juliet>";
    // Both the person's name and the role hold characters that the mail must escape.
    store.currentProduction->AddPerson(u"Zoë", u"zoe@example.com").SetActingRole(u"O'Brien <i>", true, false);
    AnswerEach({ReplyText({})});
    store.GetRecordingsAndSendReminders(Form({{"outstanding1", "O'Brien <i>"}}));
    auto const requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Name and ProductionName go raw, and Zoë keeps her ë, while Msg1 and Msg3 are HTML-escaped.
    EXPECT_EQ(
        requests[0].fields,
        (Fields{{"Rg", "me@example.com"},
                {"DeviceID", "12345678"},
                {"Name", "Zoë"},
                {"Msg1",
                 "A script recording is required from you for the following role: O&#39;Brien &lt;i&gt;. "},
                {"Msg2", "Please use Quillora to create and send the recording to the Director."},
                {"Msg3", "<br />\r\nProduction Name: Romeo &amp; &lt;Juliet&gt;"},
                {"ProductionName", "Romeo & <Juliet>"},
                {"ProductionCode", "P123456789"}}));
}

TEST_F(CollectionTest, AStageManagerReminderGoesToThePersonWithTheFlag)
{
    // "Stage Manager" is not an acting role; the reminder finds the person by the SM flag.
    Answer({});
    store.GetRecordingsAndSendReminders(Form({{"outstanding1", "Stage Manager"}}));
    auto const requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Field 2 of the reminder is the recipient's name, and it must be Cid, the one person with the
    // SM flag.
    EXPECT_EQ(requests[0].fields.at(2), (std::pair<std::string, std::string>{"Name", "Cid"}));
}

TEST_F(CollectionTest, AFailedDownloadKeepsWhatCameBeforeAndSendsNoReminder)
{
    auto replies = Delivery("P123456789_Hamlet", 1);
    // The second reply has Success but no delivery fields, so the download of Ophelia must fail.
    replies.push_back("<?xml version=\"1.0\"?>\r\n<Reply>\r\n<Success>1</Success>\r\n</Reply>\r\n");
    AnswerEach(replies);
    store.GetRecordingsAndSendReminders(
        Form({{"updated1", "Hamlet"}, {"updated2", "Ophelia"}, {"outstanding1", "Hamlet"}}));
    // Two getrecordings requests are made and no sendnotification request, although outstanding1
    // was ticked: a failed download skips the reminders.
    EXPECT_EQ(Endpoints(), (std::vector<std::string>{"php/getrecordings.php", "php/getrecordings.php"}));
    EXPECT_TRUE(Received("P123456789_Hamlet"));
    // Hamlet, collected before the failure, stays in the mixings folder, and the failure is told
    // by its cause.
    EXPECT_TRUE(OneFailedDownload(shown.Asked()));
    EXPECT_EQ(shown.calls.back(), "customise");
}

// A disk that fills while the second recording comes in: the user is told so, not sent to check
// the connection, and the first recording stays.
TEST_F(CollectionTest, AFullDiskIsToldAsSuchAndKeepsWhatCameBefore)
{
    // The disk fills once a file grows past what the first recording's files take: the second
    // recording is longer.
    size_t first = 0;
    size_t second = 0;
    auto replies = Delivery("P123456789_Hamlet", 1, 0.2, &first);
    // room is the larger of the first package and its wave, plus 64 bytes, so the first
    // recording's files fit under it.
    uint64_t const room = std::max<uint64_t>(first, fs::file_size(dir.Path("work/l.wav"))) + 64;
    // Ophelia's take is ten times as long as Hamlet's and comes in two pieces, so her package
    // outgrows room.
    for (auto const& reply : Delivery("P123456789_Ophelia", 2, 2.0, &second))
        replies.push_back(reply);
    // This guards the setup: if the second package did not exceed room, the disk would never fill.
    ASSERT_GT(second, room);
    AnswerEach(replies);
    // The hook is cleared straight after the run so that later writes in this test and in other
    // tests are unaffected.
    platform::files::SetDurableWriteTestHook({0, 0, room, ENOSPC, true, true});
    store.GetRecordingsAndSendReminders(Form({{"updated1", "Hamlet"}, {"updated2", "Ophelia"}}));
    platform::files::SetDurableWriteTestHook({});
    EXPECT_TRUE(Received("P123456789_Hamlet"));
    // ENOSPC is told as a full disk, and the run still ends with "customise".
    EXPECT_EQ(shown.Asked(),
              std::vector<std::string>{"The disk is full. Please make room on it and try again."});
    EXPECT_EQ(shown.calls.back(), "customise");

    // The text of each kind of failure.
    ZEP::ErrorInfo const offline(u"Can't connect to web site:  CANNOT CONNECT");
    // A failure to connect maps to kNoConnection, while a failure the service reported, such as an
    // HTTP status, is prefixed with kDownloadFailed and keeps its text.
    EXPECT_EQ(U8(store.DownloadProblemText(offline)), kNoConnection);
    ZEP::ErrorInfo const status(u"The service could not answer this request. HTTP status: 500");
    EXPECT_EQ(U8(store.DownloadProblemText(status)),
              kDownloadFailed + "The service could not answer this request. HTTP status: 500");
}

TEST_F(CollectionTest, ARecordingNamedForAnotherRoleIsRefused)
{
    // The three names are one for no role, one for another role of the same production and one for
    // Hamlet under another production code; each must be refused while Hamlet is ticked.
    for (char const* name : {"P123456789_mix", "P123456789_Ophelia", "P999999999_Hamlet"}) {
        // The calls are cleared each round, so Asked sees only that round's boxes.
        shown.calls.clear();
        AnswerEach(Delivery(name, 1));
        store.GetRecordingsAndSendReminders(Form({{"updated1", "Hamlet"}}));
        // A refused name leaves no role recording in the mixings folder.
        EXPECT_FALSE(fs::exists(U8(mixings) + "/" + name + ".xml")) << name;
        EXPECT_TRUE(OneFailedDownload(shown.Asked())) << name;
    }
}

TEST_F(CollectionTest, AFailedReminderIsShownAndTheOthersStillGo)
{
    std::string const refused = "<?xml version=\"1.0\"?>\r\n<Reply>\r\n<Success>1</Success>\r\n</Reply>\r\n";
    std::string const problem =
        "There was a problem emailing cast member: Ann. Go to MORE tab, and hit the 'Email "
        "Personnel' button to check and edit the email as necessary.";
    // The first reply has Success but nothing more, so Ann's reminder fails; the second reply lets
    // Cid's go.
    AnswerEach({refused, ReplyText({})});
    store.GetRecordingsAndSendReminders(
        Form({{"outstanding1", "Hamlet"}, {"outstanding2", "Stage Manager"}}));
    EXPECT_EQ(Requests().size(), 2u);
    // The failure box names Ann and is followed by kDone, since the remaining reminder was still
    // sent.
    EXPECT_EQ(shown.Asked(), (std::vector<std::string>{problem, kDone}));

    // A quitting program ends at the ask box.
    received.clear();
    shown.calls.clear();
    // An answer of -1 to the box is taken as quitting.
    shown.answer = -1;
    AnswerEach({refused});
    store.GetRecordingsAndSendReminders(
        Form({{"outstanding1", "Hamlet"}, {"outstanding2", "Stage Manager"}}));
    // After the quit, only the first reminder was attempted and no kDone box is shown, and the
    // last screen call is "end".
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(shown.Asked(), std::vector<std::string>{problem});
    EXPECT_EQ(shown.calls.back(), "end");
}

// End to end: a member uploads, the director collects and reminds.
class RecordingExchangeServiceTest : public StoreServiceFixture {
protected:
    struct Statuses {
        std::vector<std::string> notSupplied, upToDate, updated;
    };
    // QueryRecordingStatuses fills three lists, which are read in order as not supplied, up to
    // date and updated, each converted to UTF-8.
    Statuses Query()
    {
        ZEP::VArray<String> a, b, c;
        EXPECT_EQ(testsupport::ErrorText(store.QueryRecordingStatuses(a, b, c)), "");
        auto items = [](ZEP::VArray<String> const& list) {
            std::vector<std::string> out;
            for (size_t i = 0; i < list.Size(); ++i)
                out.push_back(U8(list[i]));
            return out;
        };
        return {items(a), items(b), items(c)};
    }

    // Commits production Hamlet with Hamlet and Ophelia, with Ann and Bob acting them and Cid the
    // only person with a yes among the crew roles. The returned map is keyed by person, and its
    // value is the crew code that AcceptInvitation takes.
    std::map<std::string, std::string> Company()
    {
        return Commit("Hamlet",
                      {{"AddedCharacters", "Hamlet,Ophelia"},
                       {"UpdatedPersonnel", "Ann,ann@example.com]Bob,bob@example.com]Cid,cid@example.com"},
                       {"UpdatedCrewRoles", "Ann,no,no,no,no,no]Bob,no,no,no,no,no]Cid,yes,no,no,no,no"},
                       {"UpdatedActingRoles", "Ann,Hamlet,p]Bob,Ophelia,p"},
                       {"UpdatedScenes", "Act 1,Act 2"}});
    }

    // Accepts Ann's invitation as the actor and records takes of Hamlet in two scenes.
    void RecordHamlet(std::string const& crewCode, std::string const& code)
    {
        // The actor accepts Ann's invitation first, so the job and its recordings folder exist
        // before the role recording is opened.
        As(kActor, kActorCode);
        bool script = false;
        ASSERT_EQ(testsupport::ErrorText(store.AcceptInvitation(Z(code), Z(crewCode), script)), "");
        SetProfile(u"AudioCharacter", u"Hamlet");
        store.recordings.OpenRoleRecording(u"Hamlet");
        String folder;
        store.GetRecordingsFolder(folder);
        // The seed is 1, 2, 3, one per take, so each take differs.
        unsigned seed = 1;
        for (auto const& [scene, line] : std::vector<std::pair<char16_t const*, std::string>>{
                 {u"Act 1", "Hamlet1"}, {u"Act 1", "Hamlet2"}, {u"Act 2", "Hamlet3"}}) {
            SetProfile(u"AudioScene", scene);
            std::string const wave = U8(folder) + "/" + line + ".wav";
            ASSERT_EQ(WriteTake(wave, 0.5, seed++), "");
            store.recordings.AddRecordedLine(Z(line));
            // Each take is read back and kept under its line name for comparison with what the
            // director receives.
            sent[line] = ReadTake(wave);
        }
        // The role recording is read after the last line, so it lists all three.
        roleRecording = testsupport::ReadFile(U8(folder) + "/" + code + "_Hamlet.xml");
    }

    ShownScreens shown;
    std::map<std::string, std::vector<short>> sent;
    std::string roleRecording;
};

TEST_F(RecordingExchangeServiceTest, AnUploadReachesTheDirectorWhoCollectsItAndRemindsTheOthers)
{
    auto crew = Company();
    std::string const code = CodeOf("Hamlet");
    RecordHamlet(crew["Ann"], code);
    store.screens = &shown;
    // The member's upload must reach the service and mail the director with the character and both
    // scenes.
    ASSERT_EQ(testsupport::ErrorText(store.UploadRecordings()), "");
    std::string const mail = MailTo(kDirector);
    EXPECT_NE(
        mail.find("A recording is newly available. Production, Character and Scenes: Hamlet, Hamlet, Act 1, "
                  "Act 2<br />\r\nGo to the Quillora app MORE tab"),
        std::string::npos)
        << mail;

    As(kDirector, kDirectorCode);
    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
    // Before collection, Hamlet is updated and Ophelia and the Stage Manager have supplied
    // nothing.
    Statuses before = Query();
    EXPECT_EQ(before.updated, std::vector<std::string>{"Hamlet"});
    EXPECT_EQ(before.notSupplied, (std::vector<std::string>{"Ophelia", "Stage Manager"}));

    shown.calls.clear();
    // The director collects Hamlet and reminds both Ophelia's actor and the Stage Manager in one
    // run.
    store.GetRecordingsAndSendReminders(
        Form({{"updated1", "Hamlet"}, {"outstanding1", "Ophelia"}, {"outstanding2", "Stage Manager"}}));
    EXPECT_EQ(shown.Asked(), std::vector<std::string>{kDone});

    // Collected files go to Mixings/<production code> under the test folder.
    std::string const mixings = dir.Path("Mixings/" + code);
    // The role recording arrives with one trailing NUL byte.
    EXPECT_EQ(testsupport::ReadFile(mixings + "/" + code + "_Hamlet.xml"), roleRecording + '\0');
    // Waves are compared by signal to error above 20 rather than byte for byte, so a coded
    // transfer still passes.
    for (auto const& [line, samples] : sent)
        EXPECT_GT(SignalToError(samples, ReadTake(mixings + "/" + code + "_Hamlet_" + line + ".wav")), 20.0)
            << line;

    // After collection, Hamlet moves from updated to up to date, and Bob and Cid each got their
    // reminder.
    Statuses after = Query();
    EXPECT_EQ(after.upToDate, std::vector<std::string>{"Hamlet"});
    EXPECT_TRUE(after.updated.empty());
    EXPECT_NE(MailTo("bob@example.com")
                  .find("A script recording is required from you for the following role: "
                        "Ophelia."),
              std::string::npos);
    EXPECT_NE(MailTo("cid@example.com")
                  .find("A script recording is required from you for the following role: "
                        "Stage Manager."),
              std::string::npos);
}

TEST_F(RecordingExchangeServiceTest, AnUploadFromSomeoneWithoutTheRoleIsRefusedAndNothingIsStored)
{
    auto crew = Company();
    std::string const code = CodeOf("Hamlet");
    RecordHamlet(crew["Ann"], code);
    // The stranger is seeded with an account but belongs to no production.
    Seed("stranger@example.com", "33333333");
    As("stranger@example.com", "33333333");
    store.screens = &shown;
    // The upload from someone outside the production must fail, and the box carries the service's
    // refusal.
    EXPECT_NE(testsupport::ErrorText(store.UploadRecordings()), "");
    // Told with the service's reason, not as a problem of the connection.
    EXPECT_EQ(shown.Asked(), std::vector<std::string>{"You are not a member of a production with this code"});

    As(kDirector, kDirectorCode);
    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
    Statuses const statuses = Query();
    // Nothing was stored, so all three are still not supplied and none is updated.
    EXPECT_EQ(statuses.notSupplied, (std::vector<std::string>{"Hamlet", "Ophelia", "Stage Manager"}));
    EXPECT_TRUE(statuses.updated.empty());
}

// Characters whose names lose the same characters in file names, the second added after the
// first was recorded, sent and collected; Ann is principal of both on one machine.
struct Arrival {
    // The first character, recorded and collected before the later one is added.
    char const* first;
    char const* later;
};

// gtest prints each parameter with this as "first then later".
void PrintTo(Arrival const& arrival, std::ostream* out)
{
    *out << arrival.first << " then " << arrival.later;
}

class CharacterAddedLaterTest : public RecordingExchangeServiceTest,
                                public ::testing::WithParamInterface<Arrival> {
protected:
    // As after a restart: everything is read again from the files.
    void Restart(std::string const& email, std::string const& code)
    {
        // Drops the production, the job, the three documents and the unmixed line index, so the
        // next open reads them all from the files. Only then does it switch user.
        store.currentProduction.reset();
        store.currentJob.reset();
        store.recordings.document.reset();
        store.mix.document.reset();
        store.playback.document.reset();
        store.nextLines.unmixedLineIndexMap.RemoveAll();
        As(email, code);
    }

    // Ann's takes of the character in "Act 1", written at 16 kHz as the deck stores them, then sent.
    void RecordAndSend(std::string const& character, std::vector<std::string> const& lines)
    {
        // Every take is filed in Act 1, under the given character.
        SetProfile(u"AudioScene", u"Act 1");
        SetProfile(u"AudioCharacter", Z(character));
        store.recordings.OpenRoleRecording(Z(character));
        String folder;
        store.GetRecordingsFolder(folder);
        for (std::string const& line : lines) {
            std::string const wave = U8(folder) + "/" + line + ".wav";
            // The seed is one more than the count of takes kept so far, so takes differ across
            // calls. Line names must be unique across characters, since sent is keyed by line
            // alone.
            ASSERT_EQ(WriteTake(wave, 0.5, static_cast<unsigned>(sent.size() + 1)), "");
            store.recordings.AddRecordedLine(Z(line));
            sent[line] = ReadTake(wave);
        }
        // With an empty list no take is added, and the role recording is sent again as it stands.
        shown.calls.clear();
        ASSERT_EQ(testsupport::ErrorText(store.UploadRecordings()), "") << character;
    }

    // The director collects the characters' recordings; each received line is the one sent.
    void Collect(std::vector<std::pair<std::string, std::vector<std::string>>> const& received)
    {
        // The ticks are numbered updated1 upward in the given order, so the walk meets no gap.
        Fields ticked;
        for (auto const& [character, lines] : received)
            ticked.push_back({"updated" + std::to_string(ticked.size() + 1), character});
        shown.calls.clear();
        store.GetRecordingsAndSendReminders(Form(ticked));
        // Each collection must end with kDone; the log is printed otherwise.
        ASSERT_EQ(shown.Asked(), std::vector<std::string>{kDone}) << LogText();
        SetProfile(u"MixerScene", u"Act 1");
        for (auto const& [character, lines] : received) {
            SetProfile(u"MixerCharacter", Z(character));
            // Each character must have exactly as many unmixed lines in Act 1 as were sent, and
            // stepping through them must give the lines in order.
            EXPECT_EQ(store.nextLines.CountUnmixedLines(), static_cast<int>(lines.size())) << character;
            for (size_t i = 0; i < lines.size(); ++i) {
                String path;
                // The step is 0 for the first line and 1 for each one after it, and the path of
                // each line's take is returned.
                store.nextLines.StepUnmixedLine(path, i == 0 ? 0 : 1);
                EXPECT_EQ(U8(store.nextLines.mixerText), lines[i]) << character;
                // The take at that path must match the one sent for that line, above 20 on
                // SignalToError.
                EXPECT_GT(SignalToError(sent[lines[i]], ReadTake(U8(path))), 20.0)
                    << character << " " << lines[i];
            }
        }
    }
};

TEST_P(CharacterAddedLaterTest, EveryTakeStaysWithItsCharacterOnBothSides)
{
    std::string const first = GetParam().first;
    std::string const later = GetParam().later;
    // The production starts with only the first character, held by Ann.
    auto crew = Commit("Hamlet",
                       {{"AddedCharacters", first},
                        {"UpdatedPersonnel", "Ann,ann@example.com"},
                        {"UpdatedCrewRoles", "Ann,no,no,no,no,no"},
                        {"UpdatedActingRoles", "Ann," + first + ",p"},
                        {"UpdatedScenes", "Act 1"}});
    std::string const code = CodeOf("Hamlet");
    store.screens = &shown;

    As(kActor, kActorCode);
    bool script = false;
    ASSERT_EQ(testsupport::ErrorText(store.AcceptInvitation(Z(code), Z(crew["Ann"]), script)), "");
    RecordAndSend(first, {"1", "2"});
    Restart(kDirector, kDirectorCode);
    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
    Collect({{first, {"1", "2"}}});

    // The later character is added, committed and given to Ann too.
    EXPECT_FALSE(store.editing.AddCharacter(Z(later)));
    // The later character is committed and given to Ann.
    Commit("Hamlet", {{"AddedCharacters", later}, {"UpdatedActingRoles", "Ann," + later + ",p"}});

    // Ann updates her job and starts again: her lines of the first are all there; she records the
    // later one and sends both again.
    Restart(kActor, kActorCode);
    ASSERT_EQ(testsupport::ErrorText(store.OpenJob(u"Hamlet")), "");
    ASSERT_EQ(testsupport::ErrorText(store.UpdateJob(u"Hamlet")), "");
    // After UpdateJob, Ann's job lists both characters.
    ASSERT_EQ(store.currentJob->Characters.Size(), 2u);
    // What an earlier program left when the second character came: an empty list of the first
    // under the name the new set of characters gave it.
    String recordings;
    store.GetRecordingsFolder(recordings);
    ZEP::XML stale(u"RoleRecording");
    stale.TopTag()->NestTag(u"Status", u"Required");
    stale.TopTag()->NestTag(u"CharacterName", Z(first));
    stale.TopTag()->NestTag(u"Scenes");
    // With both characters present, the first one's file name differs from its plain file-safe
    // name, because both names reduce to the same safe name.
    String const renamed = CharacterFileName(Z(first), store.currentJob.get());
    ASSERT_NE(renamed, MakeFileSafeName(Z(first)));
    // The empty Required file under the new name must not hide Ann's two recorded lines of the
    // first character.
    ASSERT_EQ(testsupport::ErrorText(stale.Write(recordings + u"/" + Z(code) + u"_" + renamed + u".xml")),
              "");
    SetProfile(u"AudioScene", u"Act 1");
    store.recordings.OpenRoleRecording(Z(first));
    EXPECT_EQ(store.recordings.CountRecordedLines(), 2);
    RecordAndSend(later, {"3"});
    RecordAndSend(first, {});

    // The director starts again, collects both, lists both for mixing and mixes every line.
    Restart(kDirector, kDirectorCode);
    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
    // The director collects both characters, and each must keep its own lines.
    Collect({{first, {"1", "2"}}, {later, {"3"}}});
    ZEP::VArray<String> mixable;
    store.nextLines.ListMixableCharacters(mixable);
    // Both characters are listed for mixing.
    ASSERT_EQ(mixable.Size(), 2u);
    EXPECT_TRUE(mixable.Find(Z(first)) >= 0 && mixable.Find(Z(later)) >= 0);
    // The mix interleaves the characters: 1 of the first, 3 of the later, then 2 of the first.
    for (auto const& [character, line] :
         std::vector<std::pair<std::string, std::string>>{{first, "1"}, {later, "3"}, {first, "2"}})
        ASSERT_EQ(testsupport::ErrorText(store.mix.AppendMixLine(u"Act 1", Z(character), Z(line))), "");
    String scene, missing;
    int index = -1;
    // No wave of the mix may be missing; the missing path is printed otherwise.
    EXPECT_FALSE(store.mix.FindMissingMixWave(scene, missing, index)) << U8(missing);
    shown.calls.clear();
    ASSERT_EQ(testsupport::ErrorText(store.UploadMix()), "") << LogText();

    // Ann's rehearsal plays every line, each in its own character's voice.
    Restart(kActor, kActorCode);
    ASSERT_EQ(testsupport::ErrorText(store.OpenJob(u"Hamlet")), "");
    // Ann downloads the mix after a restart, and her playback list for the first character holds
    // all three lines.
    ASSERT_TRUE(store.DownloadJobMix()) << LogText();
    PlaybackScript::PlaybackList list;
    store.playback.BuildPlaybackList(list, u"Act 1", Z(first), 0, false);
    ASSERT_EQ(list.Size(), 3u);
    for (size_t i = 0; i < list.Size(); ++i) {
        std::string const line = i == 1 ? "3" : i == 0 ? "1" : "2";
        EXPECT_EQ(U8(list[i].first), i == 1 ? later : first);
        EXPECT_GT(SignalToError(sent[line], ReadTake(U8(list[i].second))), 20.0) << line;
    }
}

// Each pair differs only in a space, a dot, a hyphen or nothing at all, tried in both orders and
// with non-ASCII names. The tests are named Order0 to Order3 by index, because gtest names allow
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Orders, CharacterAddedLaterTest,
                         ::testing::Values(Arrival{"Guard 1", "Guard.1"}, Arrival{"Guard.1", "Guard 1"},
                                           Arrival{"Guard 1", "Guard1"},
                                           Arrival{"Zoë Ærø-Łódź", "Zoë Ærø Łódź"}),
                         [](auto const& info) { return "Order" + std::to_string(info.index); });

} // namespace
