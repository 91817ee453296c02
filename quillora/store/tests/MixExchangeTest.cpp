// The production mix sent by the director and received by cast and crew: against canned replies
// (pieces, the mix not ready yet, failures that must leave the previous mix) and end to end
// against the local service.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>

#include "rules/MailTexts.h"
#include "store/TransferPackage.h"
#include "support/CannedService.h"
#include "support/MixPackage.h"
#include "support/ShownScreens.h"
#include "support/StoreServiceFixture.h"
#include "support/Takes.h"
#include "testsupport/OnDisc.h"
#include "zeputil/Native.h"

using namespace storetest;
using ZEP::String;

namespace {

namespace fs = std::filesystem;

constexpr char kCode[] = "P123456789";
// Compared whole with the box the store shows when the service reports no mix files.
std::string const kNotReady =
    "The audio mix for this production is not ready yet. Contact the director to find out "
    "when it might be ready.";
// Matched exactly against the box shown after a download succeeds.
std::string const kDownloaded = "The audio mix has been sucessfully downloaded to your Quillora app.";
std::string const kNoConnection = "There was a problem. Please check your Internet connection.";

// directory_iterator throws if the folder is absent, so every caller relies on the folder having
// been made.
std::set<std::string> FilesIn(fs::path const& folder)
{
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The member's side: a current job with the fixed code; boxes and wait pages are recorded in
// shown, and each call of mixDownloaded is collected in downloaded.
class MixDownloadTest : public MixPackageFixture {
protected:
    void SetUp() override
    {
        MixPackageFixture::SetUp();
        store.screens = &shown;
        // The store calls this with the production's code; the tests expect it once after a
        // success and never after a failure.
        store.mixDownloaded = [this](String code) { downloaded.push_back(U8(code)); };
        store.currentJob = std::make_unique<ProductionRecord>(u"Hamlet", u"Hamlet", u"W", u"B");
        store.currentJob->ProductionCode = Z(kCode);
    }

    // A received mix lands in Playbacks/<code> under the data folder.
    fs::path Playbacks() const { return dir.Dir() / "Playbacks" / kCode; }

    // A mix received before: its description and waves with their bytes.
    std::map<std::string, std::string> PreviousMix()
    {
        // Writes a description and one wave as a previous download would have left them, and
        // returns them so a test can check that a failed download left both byte for byte.
        fs::create_directories(Playbacks());
        std::map<std::string, std::string> files = {{"P123456789.xml", MixText({"Horatio/1"})},
                                                    {"P123456789_Horatio_1.wav", "old wave"}};
        for (auto const& [name, bytes] : files)
            testsupport::WriteFile((Playbacks() / name).string(), bytes);
        return files;
    }
    // Reads every file now in Playbacks; an extra file left behind also makes the comparison with
    // PreviousMix's map fail.
    std::map<std::string, std::string> Contents()
    {
        std::map<std::string, std::string> files;
        for (auto const& name : FilesIn(Playbacks()))
            files[name] = testsupport::ReadFile((Playbacks() / name).string());
        return files;
    }

    ShownScreens shown;
    std::vector<std::string> downloaded;
};

TEST_F(MixDownloadTest, NoMixYetIsNotReady)
{
    // A file count of 0 ends the download after its first request: the not-ready box appears and
    // no file is placed.
    AnswerEach({ReplyText({"<Filecount>0</Filecount>"})});
    EXPECT_FALSE(store.DownloadJobMix());
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(shown.Asked(), std::vector<std::string>{kNotReady});
    // calls holds every call the store made to the screens, and the first is the wait page's
    // "begin".
    EXPECT_EQ(shown.calls.front(), "begin Downloading audio mix for job. This may take some time.");
    EXPECT_TRUE(downloaded.empty());
    EXPECT_TRUE(FilesIn(Playbacks()).empty());
    EXPECT_FALSE(store.HasDownloadedMix());
}

TEST_F(MixDownloadTest, PiecesAreAskedForInTurnAndTheMixLandsInPlaybacks)
{
    // The package is split into two halves, each sent as a reply saying the mix has two pieces, so
    // the store must ask for piece 1, then piece 2, and join them in that order.
    std::string const text = PackedMix({"Hamlet/1", "Stage Manager/12", "Lady Macbeth/7"}, 1);
    size_t const half = text.size() / 2;
    AnswerEach({Piece(2, kCode, text.substr(0, half)), Piece(2, kCode, text.substr(half))});
    // These are sent as the Rg and ID fields of each request.
    userEmail = u"ann@example.com";
    deviceCode = u"22222222";
    // Records the writes made from here on, so Placed can tell whether a file's bytes reached the
    // disc before it was given its name.
    testsupport::OnDiscRecord onDisc;
    ASSERT_TRUE(store.DownloadJobMix()) << LogText();
    // Each file of the mix on disc before its name: a power cut leaves none empty.
    for (auto const& name : FilesIn(Playbacks()))
        EXPECT_TRUE(onDisc.Placed((Playbacks() / name).string())) << name;

    auto const requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(requests[k].endpoint, "php/getmix.php");
        // The fields go in this order, and Filenumber counts from 1.
        EXPECT_EQ(requests[k].fields,
                  (std::vector<std::pair<std::string, std::string>>{{"Rg", "ann@example.com"},
                                                                    {"ID", "22222222"},
                                                                    {"ProductionCode", kCode},
                                                                    {"Filenumber", std::to_string(k + 1)}}));
    }
    std::set<std::string> const files = FilesIn(Playbacks());
    // A wave is named by code, character with spaces removed, and line: "Stage Manager/12" becomes
    // P123456789_StageManager_12.wav.
    for (char const* name : {"P123456789.xml", "P123456789_Hamlet_1.wav", "P123456789_StageManager_12.wav",
                             "P123456789_LadyMacbeth_7.wav"})
        EXPECT_EQ(files.count(name), 1u) << name;
    EXPECT_EQ(files.count("incoming"), 0u);
    // Compares the offsets at which "Lady Macbeth" first appears, so the text before it must be
    // the same length in the stored description and in MixText.
    EXPECT_EQ(testsupport::ReadFile((Playbacks() / "P123456789.xml").string()).find("Lady Macbeth"),
              MixText({"Hamlet/1", "Stage Manager/12", "Lady Macbeth/7"}).find("Lady Macbeth"));
    // More than 3000 bytes shows a real take arrived and not a stub.
    EXPECT_GT(ReadTake((Playbacks() / "P123456789_Hamlet_1.wav").string()).size(), 3000u);
    EXPECT_EQ(downloaded, std::vector<std::string>{kCode});
    EXPECT_EQ(shown.Asked(), std::vector<std::string>{kDownloaded});
    EXPECT_TRUE(store.HasDownloadedMix());

    // The play list finds the waves that arrived.
    PlaybackScript::PlaybackList list;
    // One entry for each of the three mixed lines; each must point at a file that exists.
    store.playback.BuildPlaybackList(list, u"Act 1", u"Lady Macbeth", 0, false);
    ASSERT_EQ(list.Size(), 3u);
    for (size_t i = 0; i < list.Size(); ++i)
        EXPECT_TRUE(fs::exists(U8(list[i].second))) << U8(list[i].second);
}

TEST_F(MixDownloadTest, ADownloadThatFailsPartWayLeavesThePreviousMix)
{
    std::string const text = PackedMix({"Hamlet/1", "Ophelia/2"}, 3);
    size_t const half = text.size() / 2;
    std::string damaged = text;
    // Swaps the middle character between 'A' and 'B', so the package changes at one place but
    // keeps its length.
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
    struct Case {
        char const* what;
        std::vector<std::string> replies;
    } const cases[] = {
        {"the second piece refused", {Piece(2, kCode, text.substr(0, half)), Failure("gone")}},
        {"a damaged package", {Piece(1, kCode, damaged.substr(0, 40) + "!" + damaged.substr(41))}},
        {"a package cut short", {Piece(1, kCode, text.substr(0, half - half % 4))}},
        {"another production's mix", {Piece(1, "P999999999", text)}},
        {"a name leading out of the folder", {Piece(1, "../P123456789", text)}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten for each case, so every case starts from the same old mix.
        auto const before = PreviousMix();
        shown.calls.clear();
        AnswerEach(c.replies);
        EXPECT_FALSE(store.DownloadJobMix());
        EXPECT_EQ(Contents(), before);
        // Told as the download's failure with its cause, not as a connection to check.
        std::vector<std::string> const asked = shown.Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].rfind("The download from the Quillora service failed: ", 0), 0u) << asked[0];
        EXPECT_EQ(asked[0].find("Internet"), std::string::npos) << asked[0];
        // The box comes after the wait page's "end", so the wait page is closed before the cause
        // is shown.
        EXPECT_EQ(shown.calls[shown.calls.size() - 2], "end");
        EXPECT_TRUE(downloaded.empty());
    }
}

TEST_F(MixDownloadTest, WithoutAJobNothingIsAsked)
{
    // With no current job the download makes no request, shows nothing and creates no Playbacks
    // folder.
    store.currentJob.reset();
    EXPECT_FALSE(store.DownloadJobMix());
    EXPECT_FALSE(store.HasDownloadedMix());
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(shown.calls.empty());
    EXPECT_FALSE(fs::exists(dir.Dir() / "Playbacks"));
}

// The director's side: a production with the fixed code and one scene, and its mixings folder
// already made.
class MixUploadTest : public CannedServiceFixture {
protected:
    void SetUp() override
    {
        CannedServiceFixture::SetUp();
        store.screens = &shown;
        store.currentProduction =
            std::make_unique<ProductionRecord>(u"The Scottish Play", u"Macbeth", u"W", u"B");
        store.currentProduction->ProductionCode = Z(kCode);
        store.currentProduction->Scenes.Add(String(u"Act 1"));
        store.GetMixingsFolder(folder);
        fs::create_directories(U8(folder));
    }

    // Writes a take at the path the exchange uses for this character and line file, then appends
    // that line to Act 1 of the mix; each call is given its own seed.
    void Mix(char16_t const* character, char16_t const* file, unsigned seed)
    {
        ASSERT_EQ(
            WriteTake(U8(ExchangeWavePath(folder, Z(kCode),
                                          CharacterFileName(character, store.currentProduction.get()), file)),
                      0.2, seed),
            "");
        ASSERT_EQ(testsupport::ErrorText(store.mix.AppendMixLine(u"Act 1", character, file)), "");
    }

    ShownScreens shown;
    String folder;
};

TEST_F(MixUploadTest, TheMixGoesUpWithItsParametersInOrder)
{
    // Two characters whose names lose the same characters go up as waves of their own.
    store.currentProduction->Characters.AddWithSort(u"Guard 1");
    store.currentProduction->Characters.AddWithSort(u"Guard.1");
    Mix(u"Lady Macbeth", u"7", 1);
    Mix(u"Stage Manager", u"12", 2);
    Mix(u"Guard 1", u"8", 3);
    Mix(u"Guard.1", u"8", 4);
    // A single empty reply, taken as success.
    Answer({});
    EXPECT_EQ(testsupport::ErrorText(store.UploadMix()), "");
    auto const requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].endpoint, "php/mixes.php");
    std::vector<std::string> names;
    for (auto const& [name, value] : requests[0].fields)
        names.push_back(name);
    // The fields must be sent in exactly this order.
    EXPECT_EQ(names,
              (std::vector<std::string>{"DatSize", "DatName", "TotalDats", "DatLabel", "ProductionName",
                                        "ProductionCode", "Rg", "ID", "Msg1", "Msg2", "userfile"}));
    std::map<std::string, std::string> const fields(requests[0].fields.begin(), requests[0].fields.end());
    EXPECT_EQ(fields.at("DatName"), kCode);
    // The whole mix goes up as one piece.
    EXPECT_EQ(fields.at("TotalDats"), "1");
    EXPECT_EQ(fields.at("ProductionName"), "The Scottish Play");
    EXPECT_EQ(fields.at("Msg1"),
              "A production audio mix is newly available, ready for your use. Production name: ");
    EXPECT_EQ(shown.calls.front(), "begin Sending audio mix.\nThe upload may take some time.");
    EXPECT_EQ(shown.Asked(),
              std::vector<std::string>{"Mix uploaded successfully. The cast and crew will be informed "
                                       "by email that a new production audio mix is available for "
                                       "download."});

    // What was sent unpacks into the mix and its waves, named as a member's program needs them.
    fs::path const out = dir.Dir() / "out";
    fs::create_directories(out);
    std::string const piece = fields.at("userfile");
    // The package is the userfile field up to its last '@'; it is written as P123456789.dat, and
    // UnpackMixFile then unpacks it in the same folder, which still holds the .dat afterwards.
    testsupport::WriteFile((out / "P123456789.dat").string(), piece.substr(0, piece.rfind('@')));
    ASSERT_EQ(testsupport::ErrorText(ProductionStore::UnpackMixFile(Z(out.string()), u"P123456789.dat")), "");
    std::set<std::string> expected = {"P123456789.dat", "P123456789.xml", "P123456789_LadyMacbeth_7.wav",
                                      "P123456789_StageManager_12.wav"};
    for (char16_t const* guard : {u"Guard 1", u"Guard.1"})
        expected.insert("P123456789_" + U8(CharacterFileName(guard, store.currentProduction.get())) +
                        "_8.wav");
    EXPECT_EQ(FilesIn(out), expected);
}

// A failure before sending is told at once, a damaged or missing wave by its line and file with
// what to do, never as one of the connection: the mixer leaves the wait page on the word of the box.
TEST_F(MixUploadTest, FailuresBeforeSendingAreToldByTheirCauseAndFailuresOfSendingAreShown)
{
    // No mix file yet.
    EXPECT_NE(testsupport::ErrorText(store.UploadMix()), "");
    // With no mix file the upload fails before any request: one box with this opening, shown after
    // the wait page ends.
    ASSERT_EQ(shown.Asked().size(), 1u);
    EXPECT_EQ(shown.Asked()[0].rfind("The mix could not be prepared for sending:\n", 0), 0u)
        << shown.Asked()[0];
    EXPECT_EQ(shown.calls[shown.calls.size() - 2], "end");

    // A wave damaged, then missing.
    std::string const damaged =
        "A line of the mix cannot be read, so the mix was not sent. Replace the line in "
        "the mixer, then send the mix again.";
    Mix(u"Banquo", u"1", 1);
    ASSERT_EQ(testsupport::ErrorText(store.mix.AppendMixLine(u"Act 1", u"Banquo", u"2")), "");
    std::string const wave = U8(ExchangeWavePath(folder, Z(kCode), u"Banquo", u"2"));
    testsupport::WriteFile(wave, "RIFF, but no wave");
    // A damaged wave and a missing one give the same box, naming the line as Banquo_2 and the
    // wave's full path, and no request is sent either time.
    for (bool present : {true, false}) {
        if (!present)
            fs::remove(wave);
        shown.calls.clear();
        EXPECT_NE(testsupport::ErrorText(store.UploadMix()), "");
        EXPECT_EQ(shown.Asked(), std::vector<std::string>{damaged + "\nLine: Banquo_2\nFile: " + wave});
        EXPECT_TRUE(Requests().empty());
    }

    // The piece refused.
    ASSERT_EQ(WriteTake(U8(ExchangeWavePath(folder, Z(kCode), u"Banquo", u"2")), 0.2, 5), "");
    shown.calls.clear();
    // The service refuses the piece with this text; the box shows only the part after
    // "ProductionCode:", and UploadMix returns no error because a sending failure is shown rather
    // than returned.
    AnswerEach({Failure("ProductionCode:You direct no production with this code")});
    EXPECT_EQ(testsupport::ErrorText(store.UploadMix()), "");
    EXPECT_EQ(shown.Asked(), std::vector<std::string>{"You direct no production with this code"});
    EXPECT_EQ(Requests().size(), 1u);

    // An answer that is no reply: told by its cause, not as a connection to check.
    shown.calls.clear();
    // A reply that is not XML is told by its cause, which names XML, under its own opening.
    AnswerEach({"not a reply"});
    EXPECT_EQ(testsupport::ErrorText(store.UploadMix()), "");
    std::vector<std::string> const asked = shown.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("The mix could not be uploaded: ", 0), 0u) << asked[0];
    EXPECT_NE(asked[0].find("XML"), std::string::npos) << asked[0];
    EXPECT_EQ(asked[0].find("Internet"), std::string::npos) << asked[0];
}

// End to end: the director mixes the lines received from the cast, uploads the mix, every person
// is told, and a member downloads it for the player.
class MixServiceTest : public StoreServiceFixture {
protected:
    // The director's received recordings of Hamlet and Ophelia, as collected, mixed into Act 1:
    // Hamlet's first line, Ophelia's two, Hamlet's second.
    void MixActOne(std::string const& code)
    {
        As(kDirector, kDirectorCode);
        ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
        String mixings;
        store.GetMixingsFolder(mixings);
        fs::create_directories(U8(mixings));
        unsigned seed = 1;
        for (std::string const character : {"Hamlet", "Ophelia"}) {
            std::string text = "<?xml version=\"1.0\"?>\r\n<RoleRecording>\r\n<CharacterName>" + character +
                "</CharacterName>\r\n<Scenes>\r\n<Scene Name=\"Act 1\">\r\n";
            for (std::string line : {"1", "2"}) {
                text += "<Line>" + line + "</Line>\r\n";
                // Waves are named <code>_<Character>_<line>.wav, with seeds 1 to 4 in the order
                // they are written.
                ASSERT_EQ(
                    WriteTake(U8(mixings) + "/" + code + "_" + character + "_" + line + ".wav", 0.2, seed++),
                    "");
            }
            testsupport::WriteFile(U8(mixings) + "/" + code + "_" + character + ".xml",
                                   text + "</Scene>\r\n</Scenes>\r\n</RoleRecording>\r\n");
        }
        SetProfile(u"MixerScene", u"Act 1");
        for (char16_t const* character : {u"Hamlet", u"Ophelia", u"Ophelia", u"Hamlet"}) {
            SetProfile(u"MixerCharacter", character);
            String path;
            store.nextLines.StepUnmixedLine(path, 0);
            ASSERT_FALSE(path.IsEmpty());
            ASSERT_EQ(testsupport::ErrorText(
                          store.mix.AppendMixLine(u"Act 1", character, store.nextLines.mixerText)),
                      "");
            store.nextLines.UseUnmixedLine();
        }
        EXPECT_EQ(store.mix.CountMixLines(u"Act 1"), 4);
    }
};

TEST_F(MixServiceTest, TheDirectorsMixReachesAMembersPlaybacks)
{
    // crew maps each person's name to the code that person uses to accept the invitation.
    auto crew = Commit("Hamlet", Company());
    std::string const code = CodeOf("Hamlet");
    ShownScreens shown;
    store.screens = &shown;
    std::vector<std::string> downloaded;
    store.mixDownloaded = [&](String production) { downloaded.push_back(U8(production)); };

    // The member finds no mix yet.
    bool script = false;
    As(kActor, kActorCode);
    // As the actor, accepts the invitation with Ann's code; script is filled in by the call.
    ASSERT_EQ(testsupport::ErrorText(store.AcceptInvitation(Z(code), Z(crew["Ann"]), script)), "");
    EXPECT_FALSE(store.DownloadJobMix());
    EXPECT_EQ(shown.Asked(), std::vector<std::string>{kNotReady});

    MixActOne(code);
    shown.calls.clear();
    EXPECT_EQ(testsupport::ErrorText(store.UploadMix()), "");
    ASSERT_EQ(shown.Asked().size(), 1u);
    EXPECT_EQ(shown.Asked()[0].rfind("Mix uploaded successfully.", 0), 0u) << LogText();
    // Both members get the mail with this exact English text.
    for (char const* person : {"ann@example.com", "bob@example.com"})
        EXPECT_NE(MailTo(person).find("A production audio mix is newly available, ready for your use. "
                                      "Production name: Hamlet<br />\r\nGo to the Quillora app MORE tab and "
                                      "select the 'Play Production Mix' button to collect it."),
                  std::string::npos)
            << MailTo(person);

    // The member downloads it.
    store.currentProduction.reset();
    As(kActor, kActorCode);
    ASSERT_EQ(testsupport::ErrorText(store.OpenJob(u"Hamlet")), "");
    shown.calls.clear();
    ASSERT_TRUE(store.DownloadJobMix()) << LogText();
    EXPECT_EQ(shown.Asked(), std::vector<std::string>{kDownloaded});
    EXPECT_EQ(downloaded, std::vector<std::string>{code});
    fs::path const playbacks = dir.Dir() / "Playbacks" / code;
    EXPECT_TRUE(fs::exists(playbacks / (code + ".xml")));
    PlaybackScript::PlaybackList list;
    store.playback.BuildPlaybackList(list, u"Act 1", u"Ophelia", 0, false);
    std::vector<std::string> played;
    for (size_t i = 0; i < list.Size(); ++i) {
        played.push_back(U8(list[i].first) + " " + fs::path(U8(list[i].second)).filename().string());
        EXPECT_GT(ReadTake(U8(list[i].second)).size(), 1000u);
    }
    // The play list keeps the mix order, each entry showing its character and wave file.
    EXPECT_EQ(
        played,
        (std::vector<std::string>{"Hamlet " + code + "_Hamlet_1.wav", "Ophelia " + code + "_Ophelia_1.wav",
                                  "Ophelia " + code + "_Ophelia_2.wav", "Hamlet " + code + "_Hamlet_2.wav"}));
}

} // namespace

// The director works in Spanish; each person's mail comes in the language they chose with their
// device code, and a person not registered yet gets the director's.
TEST_F(MixServiceTest, EachPersonsMixMailIsInTheLanguageTheyChose)
{
    // Six members with a language, and one with none who never registers.
    struct Member {
        char const* language;
        char const* name;
        char const* email;
    } const members[] = {{"Dutch", "Anneke van den Berg", "anneke@example.com"},
                         {"English", "Zoë Ærø", "zoe@example.com"},
                         {"French", "Chloé Lefèvre", "chloe@example.com"},
                         {"German", "Jürgen Weiß", "jurgen@example.com"},
                         {"Italian", "Niccolò Dell Acqua", "niccolo@example.com"},
                         {"Spanish", "José Núñez", "jose@example.com"},
                         {"", "Noa Ångström", "noa@example.com"}};
    std::string personnel;
    for (Member const& m : members) {
        // The personnel field lists every member as "name,email]", including the one who is not
        // registered.
        personnel += std::string(m.name) + "," + m.email + "]";
        if (!*m.language)
            continue;
        // Registered as the program registers, in the language chosen on its first page.
        As(m.email, "");
        ZEP::SoapHandle request;
        // Registers with the chosen language; the mail sent back carries an eight-digit code,
        // which is then verified as the device ID.
        ASSERT_EQ(Send(endpoint::kRegister, {{"Email", m.email}, {"Native", m.language}}, request), "");
        std::smatch code;
        std::string const mail = MailTo(m.email);
        ASSERT_TRUE(std::regex_search(mail, code, std::regex("[0-9]{8}"))) << mail;
        ASSERT_EQ(Send(endpoint::kVerifyCode,
                       {{"Email", m.email}, {"DeviceID", code[0].str()}, {"DeviceID2", "d"}}, request),
                  "");
    }
    Commit(
        "Hamlet",
        {{"AddedCharacters", "Hamlet,Ophelia"}, {"UpdatedPersonnel", personnel}, {"UpdatedScenes", "Act 1"}});
    std::string const code = CodeOf("Hamlet");
    ShownScreens shown;
    store.screens = &shown;
    MixActOne(code);

    // The deleter runs when this goes out of scope, even with a null pointer, and restores an
    // empty string table, so English returns even if an expectation fails first.
    std::shared_ptr<void> const english(nullptr, [](void*) {
        ZEP::Map<String, String> none("native");
        ZEP::UseNativeStrings(none);
    });
    // English uses an empty table; every other language loads its translation file.
    auto use = [](std::string const& language) {
        ZEP::Map<String, String> native("native");
        if (language != "English")
            ZEP::ReadNativeStrings(
                Z(testsupport::Env("QUILLORA_SOURCE_DIR") + "/web/translations/" + language + ".txt"),
                native);
        ZEP::UseNativeStrings(native);
    };
    // The director uploads while the program shows Spanish, so the box must open in Spanish.
    use("Spanish");
    EXPECT_EQ(testsupport::ErrorText(store.UploadMix()), "");
    ASSERT_EQ(shown.Asked().size(), 1u);
    EXPECT_EQ(shown.Asked()[0].rfind("Mezcla subida.", 0), 0u) << shown.Asked()[0];

    for (Member const& m : members) {
        SCOPED_TRACE(m.name);
        // The member who never registered must get the director's language.
        std::string const language = *m.language ? m.language : "Spanish";
        // The texts as the program shows them in that language.
        use(language);
        // The expected mail is built from the same two texts as the program shows them in that
        // language, with the production's name and a line break between them.
        std::string const wanted = U8(ZEP::NATIVE(Z(rules::mailtext::kMixAvailable))) + "Hamlet<br />\r\n" +
            U8(ZEP::NATIVE(Z(rules::mailtext::kMixCollect)));
        if (language != "English") {
            // Makes sure the translation differs from English; otherwise the checks below would
            // pass without testing anything.
            EXPECT_EQ(wanted.find("Production name"), std::string::npos) << wanted;
        }
        std::string const mail = MailTo(m.email);
        EXPECT_NE(mail.find(wanted), std::string::npos) << mail;
        // A mail in any other language carries none of these English phrases and no escaped quote.
        for (char const* english : {"Production name", "MORE tab", "&quot;"}) {
            if (language != "English") {
                EXPECT_EQ(mail.find(english), std::string::npos) << mail;
            }
        }
    }
}
