// The job's playback description: the characters that speak in it and the play lists.
#include <gtest/gtest.h>

#include "support/StoreFixture.h"
#include "testsupport/AllocationCounter.h"

using namespace storetest;
using ZEP::String;

namespace {

// The production code names the playback folder, the description file and the start of every wave
// name; Describe writes the root element P123456789_mix by hand, so it must change along with this
// value.
constexpr char kCode[] = "P123456789";

// Each test starts with a current job whose production code is kCode and an empty playback folder
// for it; Describe then writes the description that the store reads from that folder.
class PlaybackScriptTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        store.currentJob = std::make_unique<ProductionRecord>(u"Hamlet", u"Hamlet", u"W", u"B");
        store.currentJob->ProductionCode = Z(kCode);
        std::filesystem::create_directories(Folder());
    }

    std::filesystem::path Folder() const { return dir.Dir() / "Playbacks" / kCode; }

    // A description of scenes whose lines are "character/file".
    void Describe(std::vector<std::pair<std::string, std::vector<std::string>>> const& scenes)
    {
        // The description is built with CRLF line ends: a Scenes element holding one Scene per
        // scene name and, inside it, one Line per "character/file" string.
        std::string text = "<?xml version=\"1.0\"?>\r\n<P123456789_mix>\r\n<Scenes>\r\n";
        for (auto const& [scene, lines] : scenes) {
            text += "<Scene Name=\"" + scene + "\">\r\n";
            for (auto const& line : lines) {
                // The text before the first slash goes into Character and the rest into File, so
                // "Stage Manager/7" gives Character="Stage Manager" File="7".
                size_t const slash = line.find('/');
                text += "<Line Character=\"" + line.substr(0, slash) + "\" File=\"" + line.substr(slash + 1) +
                    "\"/>\r\n";
            }
            text += "</Scene>\r\n";
        }
        // The description is saved as Folder()/P123456789.xml over any earlier one.
        // TheDescriptionIsReadOncePerJob depends on this overwrite.
        testsupport::WriteFile((Folder() / (std::string(kCode) + ".xml")).string(),
                               text + "</Scenes>\r\n</P123456789_mix>\r\n");
    }

    // "character/file" per pair, the wave's folder and name checked.
    std::vector<std::string> Play(char const* scene, char const* character, int cues, bool mathetic)
    {
        PlaybackScript::PlaybackList list;
        // The stale pair makes the checks below fail unless BuildPlaybackList empties the list
        // before filling it.
        list.Add({u"stale", u"stale"});
        store.playback.BuildPlaybackList(list, Z(scene), Z(character), cues, mathetic);
        std::vector<std::string> played;
        for (size_t i = 0; i < list.Size(); ++i) {
            std::string const wave = U8(list[i].second);
            std::string const prefix = (Folder() / (std::string(kCode) + "_")).string();
            EXPECT_EQ(wave.rfind(prefix, 0), 0u) << wave;
            std::string const name = wave.substr(prefix.size());
            // Traced: ".../P123456789_Me_2.wav" leaves name "Me_2.wav". The text before its first
            // underscore must equal MakeFileSafeName("Me"), and file is "2.wav".
            std::string const file = name.substr(name.find('_') + 1);
            EXPECT_EQ(name.substr(0, name.find('_')), U8(MakeFileSafeName(list[i].first)));
            // Dropping the last four characters (".wav") gives back the "character/file" form that
            // Describe was given, so expected lists read like the description.
            played.push_back(U8(list[i].first) + "/" + file.substr(0, file.size() - 4));
        }
        return played;
    }

    // "character|wave" per pair, the wave named inside the folder.
    std::vector<std::string> Waves(char const* scene, char const* character, int cues, bool mathetic)
    {
        PlaybackScript::PlaybackList list;
        // Unlike Play, this starts from a fresh list. It keeps the whole wave name relative to the
        // folder, so hashed names can be compared as written.
        store.playback.BuildPlaybackList(list, Z(scene), Z(character), cues, mathetic);
        std::vector<std::string> played;
        std::string const folder = Folder().string() + "/";
        for (size_t i = 0; i < list.Size(); ++i) {
            std::string const wave = U8(list[i].second);
            EXPECT_EQ(wave.rfind(folder, 0), 0u) << wave;
            played.push_back(U8(list[i].first) + "|" + wave.substr(folder.size()));
        }
        return played;
    }
};

using Lines = std::vector<std::string>;

TEST_F(PlaybackScriptTest, PlayLists)
{
    // Every case plays for "Me". With 0 cues and no mathetic flag the whole scene plays, stage
    // manager lines included. A positive count keeps each run of own lines plus up to that many
    // earlier lines, after stage manager lines are removed. Example: Act 1 with 1 cue gives A/1
    // Me/2 and C/4 Me/5; with 2 cues the groups A/1 Me/2 and B/3 C/4 Me/5 merge in scene order.
    Describe({{"Act 1", {"A/1", "Me/2", "B/3", "C/4", "Me/5", "D/6"}},
              {"Act 2", {"Stage Manager/1", "A/2", "Me/3", "Me/4", "B/5", "Me/6", "Stage Manager/7"}},
              {"Act 3", {"A/1", "B/2"}},
              {"Act 4", {"A/1", "Stage Manager/2", "B/3", "Me/4"}}});
    // Mathetic lists play the last group first, then each pass adds the group before it. Act 1
    // with 0 cues gives C/4 Me/5, then A/1 Me/2 C/4 Me/5, so one line before each run is still
    // taken. Act 3, which has no Me lines, only plays whole. The unknown Act 9 plays nothing.
    struct Case {
        char const* scene;
        int cues;
        bool mathetic;
        Lines played;
    } const cases[] = {
        {"Act 1", 1, false, {"A/1", "Me/2", "C/4", "Me/5"}},
        {"Act 1", 0, false, {"A/1", "Me/2", "B/3", "C/4", "Me/5", "D/6"}},
        {"Act 1", 2, false, {"A/1", "Me/2", "B/3", "C/4", "Me/5"}},
        {"Act 1", 0, true, {"C/4", "Me/5", "A/1", "Me/2", "C/4", "Me/5"}},
        {"Act 2", 0, false, {"Stage Manager/1", "A/2", "Me/3", "Me/4", "B/5", "Me/6", "Stage Manager/7"}},
        {"Act 2", 1, false, {"A/2", "Me/3", "Me/4", "B/5", "Me/6"}},
        {"Act 2", 1, true, {"B/5", "Me/6", "A/2", "Me/3", "Me/4", "B/5", "Me/6"}},
        {"Act 3", 1, false, {}},
        {"Act 3", 0, true, {}},
        {"Act 3", 0, false, {"A/1", "B/2"}},
        // Stage business goes before the cue lines are counted.
        {"Act 4", 2, false, {"A/1", "B/3", "Me/4"}},
        {"Act 9", 0, false, {}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Play(c.scene, "Me", c.cues, c.mathetic), c.played)
            << c.scene << " cues " << c.cues << (c.mathetic ? " mathetic" : "");
}

TEST_F(PlaybackScriptTest, ListsOfNamedCharactersKeepTheirLinesWavesAndOrder)
{
    char const zoe[] = "Zo\xc3\xab \xc3\x86r\xc3\xb8-\xc5\x81\xc3\xb3"
                       "d\xc5\xba"; // Zoë Ærø-Łódź
    char const ofelia[] = "\xd0\x9e\xd1\x84\xd0\xb5\xd0\xbb\xd0\xb8\xd1\x8f"; // Офелия
    // Line n of the scene and the wave it plays: the hashed name where the file-safe one is empty
    // or the hashed file is on disc (O'Brien's line 4 only).
    std::vector<std::pair<std::string, std::string>> const lines = {
        {"", ""},
        {"Stage Manager", "StageManager"},
        {ofelia, "xde4c0e30"},
        {zoe, "Zord"},
        {"O'Brien", "OBrienx6a5d2bd5"},
        {"O'Brien", "OBrien"},
        {ofelia, "xde4c0e30"},
        {zoe, "Zord"},
        {zoe, "Zord"},
        {"Stage Manager", "StageManager"},
        {"O'Brien", "OBrien"},
        {zoe, "Zord"},
        {ofelia, "xde4c0e30"},
    };
    std::vector<std::string> scene;
    for (size_t n = 1; n < lines.size(); ++n)
        scene.push_back(lines[n].first + "/" + std::to_string(n));
    char const sceneName[] = "\xd0\xa1\xd1\x86\xd0\xb5\xd0\xbd\xd0\xb0 1"; // Сцена 1
    Describe({{sceneName, scene}});
    testsupport::WriteFile((Folder() / (std::string(kCode) + "_OBrienx6a5d2bd5_4.wav")).string(), "RIFF");
    struct Case {
        char const* character;
        int cues;
        bool mathetic;
        std::vector<int> played;
    } const cases[] = {
        {zoe, 0, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {zoe, 1, false, {2, 3, 6, 7, 8, 10, 11}},
        {zoe, 2, false, {2, 3, 5, 6, 7, 8, 10, 11}},
        {zoe, 0, true, {10, 11, 6, 7, 8, 10, 11, 2, 3, 6, 7, 8, 10, 11}},
        {zoe, 2, true, {10, 11, 5, 6, 7, 8, 10, 11, 2, 3, 5, 6, 7, 8, 10, 11}},
        {ofelia, 1, false, {2, 5, 6, 11, 12}},
        {ofelia, 1, true, {11, 12, 5, 6, 11, 12, 2, 5, 6, 11, 12}},
        {"Zoe", 1, true, {}},
    };
    for (auto const& c : cases) {
        Lines expected;
        // The expected entries are "character|P123456789_<wave>_<n>.wav", with the wave names from
        // the table above.
        for (int n : c.played)
            expected.push_back(lines[n].first + "|" + kCode + "_" + lines[n].second + "_" +
                               std::to_string(n) + ".wav");
        EXPECT_EQ(Waves(sceneName, c.character, c.cues, c.mathetic), expected)
            << c.character << " cues " << c.cues << (c.mathetic ? " mathetic" : "");
    }
}

TEST_F(PlaybackScriptTest, AMatheticListCostsInProportionToItsLength)
{
    // Scenes of n cue and own lines in turn ("O'Brien" cues "Zoë"): n / 2 groups, chained into
    // n / 2 × (n / 2 + 1) pairs.
    auto scene = [](size_t n) {
        // Even lines are O'Brien's and odd lines Zoë's, so each own line has exactly one cue. For
        // example, n = 100 gives 50 groups and 50 × 51 = 2,550 pairs, and n = 400 gives 200 × 201
        // = 40,200.
        std::vector<std::string> lines;
        for (size_t i = 0; i < n; ++i)
            lines.push_back(std::string(i % 2 ? "Zo\xc3\xab" : "O'Brien") + "/" + std::to_string(i));
        return lines;
    };
    Describe({{"Short", scene(100)}, {"Long", scene(400)}});
    struct Cost {
        double bytesPerPair;
        double allocationsPerLine;
    };
    auto cost = [&](char const* name, size_t lines) {
        PlaybackScript::PlaybackList list;
        // The first build reads and keeps the description, so the counted build below measures
        // only the making of the list.
        store.playback.BuildPlaybackList(list, Z(name), u"Zo\u00eb", 0, true); // the description read
        std::atomic<long> bytes{0}, allocations{0};
        {
            testsupport::CountAllocatedBytes countBytes(bytes);
            testsupport::CountAllocations count(allocations);
            store.playback.BuildPlaybackList(list, Z(name), u"Zo\u00eb", 0, true);
        }
        EXPECT_GT(list.Size(), 0u);
        // Bytes are divided by pairs and allocations by scene lines, so each figure stays flat
        // only if cost grows with that measure.
        return Cost{double(bytes.load()) / double(list.Size()), double(allocations.load()) / double(lines)};
    };
    Cost const shortList = cost("Short", 100), longList = cost("Long", 400);
    // The long list has about 16 times the pairs for 4 times the lines. If bytes per pair stay
    // under twice the short figure, memory follows the length of the list.
    EXPECT_LT(longList.bytesPerPair, 2 * shortList.bytesPerPair)
        << shortList.bytesPerPair << " bytes a pair of 2,550, " << longList.bytesPerPair << " of 40,200";
    // The pairs are made together, not one allocation each: the allocations follow the lines.
    EXPECT_LT(longList.allocationsPerLine, 1.5 * shortList.allocationsPerLine)
        << shortList.allocationsPerLine << " allocations a line of 100, " << longList.allocationsPerLine
        << " of 400";
}

TEST_F(PlaybackScriptTest, CharactersWithoutTheStageManager)
{
    // Horatio speaks in both acts but must be listed once. The stage manager of Act 1 is left out,
    // and the stale entry must be gone.
    Describe({{"Act 1", {"Stage Manager/1", "Horatio/2"}},
              {"Act 2", {"Hamlet/3", "Horatio/4", "Lady Macbeth/5"}}});
    ZEP::VArray<String> characters;
    characters.Add(String(u"stale"));
    store.playback.ListPlaybackCharacters(characters);
    std::vector<std::string> names;
    for (size_t i = 0; i < characters.Size(); ++i)
        names.push_back(U8(characters[i]));
    EXPECT_EQ(names, (Lines{"Hamlet", "Horatio", "Lady Macbeth"}));
}

TEST_F(PlaybackScriptTest, LinesOfFilesOutsideTheFolderAreNotPlayed)
{
    // The file values "..", "a b", "x.y" and one starting with two backslashes are all refused, so
    // only Me's plain "2" is played.
    Describe({{"Act 1", {"A/..", "Me/2", "B/a b", "C/x.y", "D/\\\\etc"}}});
    EXPECT_EQ(Play("Act 1", "Me", 0, false), (Lines{"Me/2"}));
}

TEST_F(PlaybackScriptTest, TheDescriptionIsReadOncePerJob)
{
    Describe({{"Act 1", {"A/1"}}});
    EXPECT_EQ(Play("Act 1", "Me", 0, false), (Lines{"A/1"}));
    Describe({{"Act 1", {"B/1"}}});
    // The description was rewritten on disc, but while the code stays kCode the copy read first
    // still plays.
    EXPECT_EQ(Play("Act 1", "Me", 0, false), (Lines{"A/1"}));
    // Another job reads its own.
    store.currentJob->ProductionCode = u"P000000002";
    EXPECT_EQ(Play("Act 1", "Me", 0, false), (Lines{}));
    store.currentJob->ProductionCode = Z(kCode);
    // Back on kCode the description is read again and now gives B/1.
    EXPECT_EQ(Play("Act 1", "Me", 0, false), (Lines{"B/1"}));
}

TEST_F(PlaybackScriptTest, NoJobOrNoDescriptionGivesNothing)
{
    ZEP::VArray<String> characters;
    // The job exists here, but no description has been written yet, so nothing is listed or played
    // and the failed read is logged.
    store.playback.ListPlaybackCharacters(characters);
    EXPECT_EQ(characters.Size(), 0u);
    EXPECT_EQ(Play("Act 1", "Me", 0, false), (Lines{}));
    EXPECT_GE(LoggedErrors(), 1);
    Describe({{"Act 1", {"A/1"}}});
    // With a description on disc but no current job, nothing is listed either.
    store.currentJob.reset();
    store.playback.ListPlaybackCharacters(characters);
    EXPECT_EQ(characters.Size(), 0u);
}

} // namespace
