// Role recordings of the open job: file names, the stored status, and the recorded lines of a
// scene with their waves.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/StoreFixture.h"
#include "zepxml/XML.h"

using namespace storetest;
using ZEP::String;

namespace {

// The production code is used three ways: as the job's ProductionCode, as the folder name under
// Recordings, and as the prefix of each role file name.
constexpr char kCode[] = "P123456789";

// A file as the XML writer lays it out: a declaration, then one element a line.
std::string XmlLines(std::vector<std::string> const& lines)
{
    // Each line ends in CRLF, the last one included. Tests that compare a file byte for byte rely
    // on this exact text.
    std::string text = "<?xml version=\"1.0\"?>\r\n";
    for (auto const& line : lines)
        text += line + "\r\n";
    return text;
}

class RoleRecordingTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The job is installed directly with kCode as its code. The AudioScene profile value "Act
        // 1" is the scene that recorded lines go to, unless a test changes it.
        store.currentJob = std::make_unique<ProductionRecord>(u"The Scottish Play", u"Macbeth", u"W", u"B");
        store.currentJob->ProductionCode = Z(kCode);
        // The folder is made in advance so that Record can write waves into it before any
        // recording file exists.
        std::filesystem::create_directories(Folder());
        SetProfile(u"AudioScene", u"Act 1");
        SetProfile(u"AudioCharacter", u"Lady Macbeth");
    }

    std::filesystem::path Folder() const { return dir.Dir() / "Recordings" / kCode; }
    // The expected file name for the default character is the code, an underscore, and the name
    // without its space.
    std::string File(std::string const& safeCharacter = "LadyMacbeth") const
    {
        return (Folder() / (std::string(kCode) + "_" + safeCharacter + ".xml")).string();
    }
    // A line's wave lies in the same folder and is named after the line, with .wav added.
    std::string Wave(std::string const& line) const { return (Folder() / (line + ".wav")).string(); }

    // The lines of a scene in the file.
    std::vector<std::string> FileLines(std::string const& scene = "Act 1") const
    {
        // FileLines reads the file from disk, not the in-memory document, so it shows only what
        // has been written. On a parse error it returns "unreadable" rather than an empty list, so
        // an expected empty result cannot pass by accident. A scene is matched by the value of its
        // first attribute.
        ZEP::XML document;
        std::vector<std::string> lines;
        if (ZEP::ErrorInfo* error = document.ReadFile(Z(File()))) {
            delete error;
            return {"unreadable"};
        }
        ZEP::XMLTag* scenes = document.TopTag()->FindNestedTag(u"Scenes");
        for (size_t i = 0; scenes && i < scenes->NoOfNestedTags(); ++i) {
            ZEP::XMLTag* tag = scenes->GetNestedTag(i);
            if (tag->NoOfAttributes() > 0 && U8(tag->GetAttrVal(0)) == scene)
                for (size_t l = 0; l < tag->NoOfNestedTags(); ++l)
                    lines.push_back(U8(tag->GetNestedTag(l)->GetValue()));
        }
        return lines;
    }

    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        // Lines walks the in-memory lines of the current scene; an index whose path
        // GetRecordedLinePath refuses shows as "none".
        for (int i = 0; i < store.recordings.CountRecordedLines(); ++i) {
            String path;
            lines.push_back(store.recordings.GetRecordedLinePath(i, path) ? U8(path) : "none");
        }
        return lines;
    }

    void Record(std::vector<std::string> const& lines)
    {
        for (auto const& line : lines) {
            // Each line first gets a wave file holding the placeholder text "take", and then
            // AddRecordedLine is called with the bare line name, not the path.
            testsupport::WriteFile(Wave(line), "take");
            store.recordings.AddRecordedLine(Z(line));
        }
    }

    std::pair<std::string, std::string> Status(char16_t const* character = u"Lady Macbeth")
    {
        // date starts as "unchanged" so that tests can tell when GetRoleRecordingStatus leaves it
        // alone, as it does for a missing or unreadable file.
        String status, date = u"unchanged";
        store.recordings.GetRoleRecordingStatus(character, Z(kCode), status, date);
        return {U8(status), U8(date)};
    }
};

TEST_F(RoleRecordingTest, TheFileNameIsMadeOfSafeNames)
{
    // Spaces and path characters are dropped from both parts. For example, "P1/../.." gives "P1"
    // and "../Stage Manager" gives "StageManager", and an empty code leaves the name starting with
    // the underscore.
    struct Case {
        char16_t const* code;
        char16_t const* character;
        char const* name;
    } const cases[] = {{u"P123456789", u"Lady Macbeth", "P123456789_LadyMacbeth.xml"},
                       {u"P1/../..", u"../Stage Manager", "P1_StageManager.xml"},
                       {u"", u"Banquo", "_Banquo.xml"}};
    for (auto const& c : cases) {
        store.currentJob->ProductionCode = c.code;
        String name;
        store.recordings.GetRoleRecordingFileName(name, c.character);
        EXPECT_EQ(U8(name), c.name);
    }
}

// Names that lose letters, or all of them, in their file-safe form: each character still has a
// file of its own, and the names that gave a file before keep it.
TEST_F(RoleRecordingTest, EachCharacterHasItsOwnFileWhateverItsName)
{
    // These names collide or shrink once reduced to letters and digits: "Guard 1", "Guard.1" and
    // "Guard1" share one form, "Zoë" loses a letter and "Офелия" loses all of them. Each name must
    // still get a file of its own.
    std::vector<std::string> const characters = {"Lady Macbeth", "O'Brien", "Zoë",    "Guard 1",
                                                 "Guard.1",      "Guard1",  "Офелия", "Hamlet"};
    for (auto const& character : characters)
        store.currentJob->Characters.AddWithSort(Z(character));
    for (size_t i = 0; i < characters.size(); ++i) {
        SCOPED_TRACE(characters[i]);
        store.recordings.OpenRoleRecording(Z(characters[i]));
        Record({std::to_string(i + 1)});
    }
    std::set<std::string> files;
    for (size_t i = 0; i < characters.size(); ++i) {
        SCOPED_TRACE(characters[i]);
        // Dropping the document makes OpenRoleRecording read from disk again, so each character's
        // single line must come back from that character's own file.
        store.recordings.document.reset();
        store.recordings.OpenRoleRecording(Z(characters[i]));
        EXPECT_EQ(Lines(), std::vector<std::string>{Wave(std::to_string(i + 1))});
        String name;
        store.recordings.GetRoleRecordingFileName(name, Z(characters[i]));
        EXPECT_TRUE(std::regex_match(U8(name), std::regex("P123456789_[A-Za-z0-9]+\\.xml"))) << U8(name);
        files.insert(U8(name));
    }
    // Eight distinct file names for eight characters, each made only of letters and digits after
    // the code, means no two characters share a file.
    EXPECT_EQ(files.size(), characters.size());
    // These names still map to their plain reduced form, so files made for them under that name go
    // on being found.
    for (char const* kept : {"LadyMacbeth", "OBrien", "Zo", "Guard1", "Hamlet"})
        EXPECT_EQ(files.count(std::string(kCode) + "_" + kept + ".xml"), 1u) << kept;
}

TEST_F(RoleRecordingTest, OpeningWithoutAFileMakesARequiredRecording)
{
    // With no file present, opening writes a new one with four elements in a fixed order. The
    // status is Required, the production details come from the job and Scenes is empty, and this
    // case is expected to log exactly one error.
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    ASSERT_TRUE(dir.Exists("Recordings/P123456789/P123456789_LadyMacbeth.xml"));
    ZEP::XML document;
    ASSERT_EQ(testsupport::ErrorText(document.ReadFile(Z(File()))), "");
    ZEP::XMLTag* top = document.TopTag();
    EXPECT_EQ(U8(top->GetName()), "RoleRecording");
    std::vector<std::string> names;
    for (size_t i = 0; i < top->NoOfNestedTags(); ++i)
        names.push_back(U8(top->GetNestedTag(i)->GetName()));
    EXPECT_EQ(names, (std::vector<std::string>{"Production", "Status", "CharacterName", "Scenes"}));
    ZEP::XMLTag* production = top->FindNestedTag(u"Production");
    EXPECT_EQ(U8(production->FindNestedTag(u"Name")->GetValue()), "The Scottish Play");
    EXPECT_EQ(U8(production->FindNestedTag(u"OriginalName")->GetValue()), "Macbeth");
    EXPECT_EQ(U8(production->FindNestedTag(u"ProductionCode")->GetValue()), kCode);
    EXPECT_EQ(U8(top->FindNestedTag(u"Status")->GetValue()), "Required");
    EXPECT_EQ(U8(top->FindNestedTag(u"CharacterName")->GetValue()), "Lady Macbeth");
    EXPECT_EQ(top->FindNestedTag(u"Scenes")->NoOfNestedTags(), 0u);
    EXPECT_EQ(LoggedErrors(), 1) << LogText();
}

TEST_F(RoleRecordingTest, OpeningTheSameCharacterAgainKeepsTheDocument)
{
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    // A second open of the same character keeps the same document object. The file rewritten on
    // disk with another character name is not read, and the in-memory name stays "Lady Macbeth".
    ZEP::XML const* kept = store.recordings.document.get();
    testsupport::WriteFile(
        File(),
        "<?xml version=\"1.0\"?>\r\n<RoleRecording><CharacterName>Other</CharacterName></RoleRecording>");
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    EXPECT_EQ(store.recordings.document.get(), kept);
    EXPECT_EQ(U8(kept->TopTag()->FindNestedTag(u"CharacterName")->GetValue()), "Lady Macbeth");
}

TEST_F(RoleRecordingTest, AnUnreadableFileIsLoggedAndMadeAnew)
{
    // The truncated XML cannot be parsed, so the recording is made anew with status Required and
    // one error logged. The date stays "unchanged" because a new recording has none.
    testsupport::WriteFile(File(), "<?xml version=\"1.0\"?>\r\n<RoleRecording><Scenes>");
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    EXPECT_EQ(Status(), (std::pair<std::string, std::string>{"Required", "unchanged"}));
    EXPECT_EQ(LoggedErrors(), 1) << LogText();
}

TEST_F(RoleRecordingTest, AnExistingFileIsReadWithItsLines)
{
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    Record({"1", "2"});
    // Resetting the document forces the second open to read the written file, and the lines come
    // back as full wave paths in their recorded order.
    store.recordings.document.reset();
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    EXPECT_EQ(Lines(), (std::vector<std::string>{Wave("1"), Wave("2")}));
}

TEST_F(RoleRecordingTest, LinesAreAddedOncePerSceneAndWritten)
{
    // The repeated "1" in Act 1 is not added a second time. Once the AudioScene profile value
    // changes, "3" goes under Act 2, and Lines then shows only the current scene.
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    Record({"1", "2", "1"});
    SetProfile(u"AudioScene", u"Act 2");
    Record({"3"});
    EXPECT_EQ(FileLines("Act 1"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(FileLines("Act 2"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(Lines(), std::vector<std::string>{Wave("3")});
}

TEST_F(RoleRecordingTest, LineNamesThatAreNotSafeAreRefused)
{
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    // Names with separators, parent steps, spaces, an extension or a drive, and the empty name,
    // are all refused. Nothing is counted or written.
    for (char16_t const* name : {u"../../outside", u"a b", u"", u"x.wav", u"C:\\evil"})
        store.recordings.AddRecordedLine(name);
    EXPECT_EQ(store.recordings.CountRecordedLines(), 0);
    EXPECT_TRUE(FileLines().empty());
}

TEST_F(RoleRecordingTest, NothingWithoutAJobARecordingOrAScene)
{
    // Act 1 holds a line, but an empty or unknown scene counts zero and gives no path. Indexes -1,
    // 1 and 100 are each out of range for one line, so they return false and leave path untouched.
    // Without a job the count is zero and removal returns false.
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    Record({"1"});
    String path = u"untouched";
    SetProfile(u"AudioScene", u"");
    EXPECT_EQ(store.recordings.CountRecordedLines(), 0);
    EXPECT_FALSE(store.recordings.GetRecordedLinePath(0, path));
    SetProfile(u"AudioScene", u"Act 9");
    EXPECT_EQ(store.recordings.CountRecordedLines(), 0);
    SetProfile(u"AudioScene", u"Act 1");
    for (int index : {-1, 1, 100})
        EXPECT_FALSE(store.recordings.GetRecordedLinePath(index, path)) << index;
    EXPECT_EQ(U8(path), "untouched");
    store.currentJob.reset();
    EXPECT_EQ(store.recordings.CountRecordedLines(), 0);
    int index = 0;
    EXPECT_FALSE(store.recordings.RemoveRecordedLine(index));
}

TEST_F(RoleRecordingTest, ABlankLineIsAnEmptyStereoWaveInMemoryOnly)
{
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    Record({"1", "2", "3"});
    store.recordings.InsertBlankRecordedLine(0, Z(Wave("7")));
    // The blank line enters the in-memory list at the given index, but the file on disk keeps only
    // 1, 2 and 3.
    EXPECT_EQ(Lines(), (std::vector<std::string>{Wave("7"), Wave("1"), Wave("2"), Wave("3")}));
    EXPECT_EQ(FileLines(), (std::vector<std::string>{"1", "2", "3"}));

    std::string const wave = testsupport::ReadFile(Wave("7"));
    // 44 bytes is a bare WAV header with no samples. It must begin with RIFF, and hold 2 channels
    // at offset 22, a 48000 sample rate at 24 and 16 bits per sample at 34.
    ASSERT_EQ(wave.size(), 44u);
    // word reads the little-endian 16-bit value at a byte offset. The sample rate is built from
    // two words, the one at 26 giving the high half.
    auto word = [&](size_t at) {
        return static_cast<unsigned char>(wave[at]) | static_cast<unsigned char>(wave[at + 1]) << 8;
    };
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    EXPECT_EQ(word(22), 2); // channels
    EXPECT_EQ(word(24) | word(26) << 16, 48000);
    EXPECT_EQ(word(34), 16);

    // The take recorded into it finds its line and writes the file.
    store.recordings.AddRecordedLine(u"7");
    // The take named "7" is written at the blank line's place, first, rather than appended.
    EXPECT_EQ(FileLines(), (std::vector<std::string>{"7", "1", "2", "3"}));
    // Index 3 inserts before "3", while 99 is past the end of five lines and appends. The
    // unaccepted path is refused, so the count stays at 6.
    store.recordings.InsertBlankRecordedLine(3, Z(Wave("8")));
    store.recordings.InsertBlankRecordedLine(99, Z(Wave("9")));
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{Wave("7"), Wave("1"), Wave("2"), Wave("8"), Wave("3"), Wave("9")}));
    store.recordings.InsertBlankRecordedLine(0, u"/elsewhere/not safe.wav");
    EXPECT_EQ(store.recordings.CountRecordedLines(), 6);
}

TEST_F(RoleRecordingTest, RemovingALineStepsBackAndDeletesItsWaveAfterTheWrite)
{
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    Record({"1", "2", "3"});
    // The cases run in order on what the one before left. [1,2,3] less index 2 gives [1,2] with
    // the index stepping back to 1. Index 0 then leaves [2] with 0 kept. Index 1 is beyond one
    // line, so it returns false with the index unchanged. A last removal at 0 empties the scene.
    struct Case {
        int index;
        bool removed;
        int after;
        std::vector<std::string> left;
    } const cases[] = {{2, true, 1, {"1", "2"}}, {0, true, 0, {"2"}}, {1, false, 1, {"2"}}, {0, true, 0, {}}};
    for (auto const& c : cases) {
        int index = c.index;
        std::vector<std::string> const before = FileLines();
        // gone is the line name at that index before the removal, or empty when the index is out
        // of range; only a removed line's wave is checked.
        std::string const gone =
            static_cast<size_t>(c.index) < before.size() ? before[static_cast<size_t>(c.index)] : "";
        EXPECT_EQ(store.recordings.RemoveRecordedLine(index), c.removed) << c.index;
        EXPECT_EQ(index, c.after);
        EXPECT_EQ(FileLines(), c.left);
        if (c.removed) {
            EXPECT_FALSE(std::filesystem::exists(Wave(gone))) << gone;
        }
    }
}

TEST_F(RoleRecordingTest, AFailedWriteKeepsTheWave)
{
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    Record({"1"});
    // Putting a directory where the file was makes the write fail. The removal still returns true,
    // but the wave is kept and at least two errors are logged.
    std::filesystem::remove(File());
    std::filesystem::create_directory(File()); // the file cannot be written
    int index = 0;
    EXPECT_TRUE(store.recordings.RemoveRecordedLine(index));
    EXPECT_TRUE(std::filesystem::exists(Wave("1")));
    EXPECT_GE(LoggedErrors(), 2);
}

TEST_F(RoleRecordingTest, ALineReadFromAFileNeverLeavesItsFolder)
{
    testsupport::WriteFile(dir.Path("outside.wav"), "keep");
    // The file names a line that points out of the folder. It is loaded and counted, but
    // GetRecordedLinePath refuses it, and removing it drops it from the file without deleting
    // outside.wav.
    testsupport::WriteFile(
        File(),
        XmlLines({"<RoleRecording>", "<Status>Required</Status>",
                  "<CharacterName>Lady Macbeth</CharacterName>", "<Scenes>", "<Scene Name=\"Act 1\">",
                  "<Line>../../outside</Line>", "</Scene>", "</Scenes>", "</RoleRecording>"}));
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    ASSERT_EQ(store.recordings.CountRecordedLines(), 1) << LogText();
    String path = u"untouched";
    EXPECT_FALSE(store.recordings.GetRecordedLinePath(0, path));
    int index = 0;
    EXPECT_TRUE(store.recordings.RemoveRecordedLine(index));
    EXPECT_TRUE(dir.Exists("outside.wav"));
    EXPECT_TRUE(FileLines().empty());
}

TEST_F(RoleRecordingTest, TheStatusFollowsTheFile)
{
    // Before any file exists, the status reads as Required with the date untouched, and one error
    // is logged.
    EXPECT_EQ(Status(), (std::pair<std::string, std::string>{"Required", "unchanged"}));
    EXPECT_EQ(LoggedErrors(), 1) << LogText();
    store.recordings.OpenRoleRecording(u"Lady Macbeth");
    EXPECT_EQ(Status().first, "Required");
    Record({"1"});
    // Once a line is recorded, the stored Required reads as In Progress.
    EXPECT_EQ(Status().first, "In Progress");

    // Setting Dispatched also stores a date whose text contains " - ".
    store.recordings.SetRoleRecordingStatus(u"Lady Macbeth", Z(kCode), u"Dispatched");
    auto const [status, date] = Status();
    EXPECT_EQ(status, "Dispatched");
    EXPECT_TRUE(std::regex_search(date, std::regex(" - "))) << date;
    // A later line does not undo the stored status.
    Record({"2"});
    // A stored status other than Required is reported as it stands, even with new lines.
    EXPECT_EQ(Status().first, "Dispatched");

    // Setting Required again reads as In Progress because lines exist, and the dispatch date is
    // still there.
    store.recordings.SetRoleRecordingStatus(u"Lady Macbeth", Z(kCode), u"Required");
    EXPECT_EQ(Status(), (std::pair<std::string, std::string>{"In Progress", date}));
}

TEST_F(RoleRecordingTest, DispatchingAgainReplacesTheDate)
{
    testsupport::WriteFile(File(),
                           XmlLines({"<RoleRecording>", "<Status>Dispatched</Status>",
                                     "<CharacterName>Lady Macbeth</CharacterName>", "<Scenes />",
                                     "<Date>old</Date>", "</RoleRecording>"}));
    // Dispatching a file that already has a Date gives a new date and leaves only one Date
    // element.
    store.recordings.SetRoleRecordingStatus(u"Lady Macbeth", Z(kCode), u"Dispatched");
    auto const [status, date] = Status();
    EXPECT_EQ(status, "Dispatched");
    EXPECT_NE(date, "old");
    // This looks for a second "<Date>" after the first; npos means only one is present.
    EXPECT_EQ(testsupport::ReadFile(File()).find("<Date>", testsupport::ReadFile(File()).find("<Date>") + 1),
              std::string::npos);
}

TEST_F(RoleRecordingTest, AFileWithoutStatusIsNotChanged)
{
    std::string const text =
        XmlLines({"<RoleRecording>", "<CharacterName>Lady Macbeth</CharacterName>", "</RoleRecording>"});
    testsupport::WriteFile(File(), text);
    // A file with no Status element is left byte for byte as it was, and reading it gives Required
    // with the date untouched.
    store.recordings.SetRoleRecordingStatus(u"Lady Macbeth", Z(kCode), u"Dispatched");
    EXPECT_EQ(testsupport::ReadFile(File()), text);
    EXPECT_EQ(Status(), (std::pair<std::string, std::string>{"Required", "unchanged"}));
}

} // namespace
