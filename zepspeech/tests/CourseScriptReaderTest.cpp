// The course script reader: each keyword's errors with their line numbers, the first line and
// VERSION rules, comments, includes (errors, loops, depth), the final preset-name check, item
// label order, the limits on files and lines, and what a full reading puts in the module.
#include "CourseFixture.h"
#include "CourseScriptFolder.h"

#include "zepspeech/course/ScriptParser.h"

#include <functional>
#include <string>

using namespace coursetest;
using testsupport::ErrorText;
using testsupport::ZPath;

namespace {

std::string const kTopic = "Start-Topic \"Greeting\" \"Salut\"\n";

// gtest builds this fixture again for each test. Its folder's Check reads a script text and
// returns the error text, which is empty when the script reads through.
class CourseScriptReader : public CourseTest {
protected:
    // Holds the scripts and include files on disc. Include stores a file under the name that
    // INCLUDE lines then use, and Script writes the main script and returns its path.
    CourseScriptFolder scripts;
};

TEST_F(CourseScriptReader, EachKeywordErrorNamesItsLine)
{
    // Each case pairs a body with its exact error, line number included. Lines count from the
    // script's first line, so kTopic + "Item 1 1\nStart-Choices\nSpeak" puts the topic at 3, the
    // item at 4, Start-Choices at 5 and Speak at 6. The last case has no number because an
    // unclosed topic is found only when the script ends.
    struct Case {
        std::string body; // after the two head lines, so its first line is line 3
        std::string error;
    } const cases[] = {
        {"LEVEL 1 \"One\"",
         "Level number, English text and Learning language text needed after keyword LEVEL at line 3"},
        {"LEVEL 1 \"One\" \"One\"", "Needing translation from English for:  One at line 3"},
        {"LEVEL-MANIFEST \"a\"",
         "English text and Learning language text needed after keyword LEVEL-MANIFEST at line 3"},
        {"LEVEL-MANIFEST \"a\" \"a\"", "Needing translation from English for:  a at line 3"},
        {"MODULE \"a\"", "Line must be: MODULE English-title <learning language>-title at line 3"},
        {"MANIFEST \"a\"",
         "English phrase and Learning language translation needed after keyword MANIFEST at line 3"},
        {"MANIFEST \"a\" \"a\"", "MANIFEST needing translation from English:  a at line 3"},
        {"VERSION 1 2", "VERSION needs version number at line 3"},
        {"INCLUDE", "INCLUDE needs file name at line 3"},
        {"Shared", "Needs shared element name and no other word after keyword Shared at line 3"},
        {"Shared g\nShared g",
         "There already exists (maybe in an include file) the shared element of name  g at line 4"},
        {"Shared g\nStart-Choices\nShared h",
         "Start-Choices not closed by End-Choices in a previous Shared at line 5"},
        {"Speak", "No topic for SPEAK at line 3"},
        {kTopic + "Speak", "No item for SPEAK at line 4"},
        {kTopic + "Item 1 1\nStart-Choices\nSpeak", "Cannot add SPEAK to current radom choice at line 6"},
        {kTopic + "Shared g\nItem 1 1\nSpeak",
         "Cannot add SPEAK to current shared translation group at line 6"},
        {kTopic + "Item 1 1\nPhrase a b\nSpeak", "SPEAK must be the sole element of an item at line 6"},
        {kTopic + kTopic, "Previous topic not yet concluded with an End-Topic declaration at line 4"},
        {"Start-Topic \"a\"", "New topic requires quoted descriptions at line 3"},
        {"End-Topic", "No topic started for an End-Topic declaration to conclude at line 3"},
        {"Item 1 1",
         "A topic or shared translation group must be started before you can use keyword Item at line 3"},
        {kTopic + "Item 1",
         "Needs learning language and English language ordering numbers after keyword \"Item\" at line 4"},
        {kTopic + "Item 1 1\nStart-Choices\nPhrase a b\nItem 2 2",
         "Previous item does not have a matching number of Start-Choices and End-Choices declarations at "
         "line 7"},
        {kTopic + "Item 1 1\nItem 2 1", "Item label out of sequence, or possible duplicate at line 5"},
        {kTopic + "Item 1 1\nItem 1 2", "Duplicate learning language ordering at line 5"},
        {"Start-Choices",
         "A topic, item or shared item must be declared before you can use keyword Start-Choices at line 3"},
        {kTopic + "Start-Choices a b", "Too many options at line 4"},
        {kTopic + "Start-Choices", "No random choice, item or translation group to add to at line 4"},
        {kTopic + "End-Choices", "End-Choices without matching Start-Choices at line 4"},
        {kTopic + "Item 1 1\nStart-Choices\nEnd-Choices",
         "No options added to random choice being ended at line 6"},
        {kTopic + "Item 1 1\nChoose", "No preset choice name, or too many options given at line 5"},
        {kTopic + "Item 1 1\nChoose c Keep", "Wrong preset choice type given at line 5"},
        {kTopic + "Item 1 1\nChoose c Replay",
         "Preset choice name used as Replay before Record:  c at line 5"},
        {kTopic + "Choose c", "No random choice, item or translation group to add to at line 4"},
        {"Phrase a b",
         "A topic, item or shared item must be declared before you can use keyword Phrase at line 3"},
        {kTopic + "Item 1 1\nPhrase a b c",
         "Learning language phrase and English translation phrase needed after keyword, and choice name if "
         "used "
         "must have following choice value Phrase at line 5"},
        {"Sorter 1 a 2",
         "Sorter requires trigger learning-language label, plus trigger phrase plus at least two "
         "learning-language ordering labels Sorter at line 3"},
        {"Filter Nativ a b", "Nativ is misspelt. Should be Native or Learning at line 3"},
        {"Filter Native a",
         "Filter requires Native/Learning, plus phrase to search for, plus phrase to substitute at "
         "line 3"},
        {"GenderDependencyOf",
         "GenderDependencyOf requires learning order item number on which this item is gender "
         "dependent at line 3"},
        {"GenderDependencyOf 1", "GenderDependencyOf needs to be declared for an Item at line 3"},
        {"Verb go", "Verb keyword currently unsupported at line 3"},
        {"Frobnicate x", "Unrecognised keyword (possibly mis-spelt shared group name?) Frobnicate at line 3"},
        {"LANGUAGE French",
         "Unrecognised keyword (possibly mis-spelt shared group name?) LANGUAGE at line 3"},
        {"#note", "Unrecognised keyword (possibly mis-spelt shared group name?) #note at line 3"},
        {"\"", "Unrecognised keyword (possibly mis-spelt shared group name?)  at line 3"},
        {"Shared g\nPhrase a b\n" + kTopic + "g",
         "No current item to add shared group element of name g at line 6"},
        {"Shared g\nPhrase a b\ng", "Shared group cannot call itself: g at line 5"},
        {kTopic + "Item 1 1\nPhrase a b", "Closing topic has no End-Topic keyword"},
    };
    // The trailing newline ends the body's last line. Streaming c.body names the failing case,
    // since every case runs in one test.
    for (auto const& c : cases)
        EXPECT_EQ(scripts.Check(kHead + c.body + "\n"), c.error) << c.body;
}

TEST_F(CourseScriptReader, FirstLineAndVersionRules)
{
    // The error has no line number because absence shows only after the whole file. The cases
    // below show that VERSION 0 and a non-numeric VERSION count as absent too.
    std::string const versionMissing =
        "Minimum software version number must be declared with VERSION keyword. It is absent from the file.";
    // The first line must be LANGUAGE and exactly one name, and a quoted name counts as one word.
    // A comment or blank first line is also taken, but then a later LANGUAGE line is an unknown
    // keyword, and INCLUDE still needs LANGUAGE and MODULE first.
    struct Case {
        std::string script;
        std::string error;
    } const cases[] = {
        {"LANGUAGE\nVERSION 1\n", "First line must be: LANGUAGE name at line 1"},
        {"language French\nVERSION 1\n", "First line must be: LANGUAGE name at line 1"},
        {"LANGUAGE French extra\nVERSION 1\n", "First line must be: LANGUAGE name at line 1"},
        {"LANGUAGE \"Old French\"\nVERSION 1\n", ""},
        {"# comment first\nVERSION 1\n", ""},
        {"\nVERSION 1\n", ""},
        {"# comment first\nLANGUAGE French\n",
         "Unrecognised keyword (possibly mis-spelt shared group name?) LANGUAGE at line 2"},
        {"# comment first\nVERSION 1\nINCLUDE x.txt\n",
         "INCLUDE cannot be called before LANGUAGE and MODULE keywords used at line 3"},
        {"LANGUAGE French\n", versionMissing},
        {"LANGUAGE French\nVERSION 0\n", versionMissing},
        {"LANGUAGE French\nVERSION none\n", versionMissing},
        {"LANGUAGE French\n\n\n# later\nVERSION 12\n", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(scripts.Check(c.script), c.error) << c.script;
}

TEST_F(CourseScriptReader, VersionIsNotNeededForATranslatedCopy)
{
    ScriptParser reader;
    std::string script = scripts.Script("LANGUAGE French\n");
    // TranslatingParse writes a German copy to copy.txt, with nullptr passed as the translating
    // callback. A script holding only its LANGUAGE line gets no VERSION error this way, though
    // Check gives one for the same text.
    EXPECT_EQ(ErrorText(reader.TranslatingParse(ZPath(script), ZPath(scripts.folder.Path("copy.txt")),
                                                u"German", nullptr)),
              "");
}

TEST_F(CourseScriptReader, Comments)
{
    struct Case {
        std::string body;
        std::string error;
    } const cases[] = {
        {"# Verb inside a comment", ""},
        {"/* start\nVerb go\nnot the end */\n*/\n", ""},
        {"/* a one-line comment */\nVerb go", ""},
        {"/* opened\n*/ closed by its first word\nVerb go", "Verb keyword currently unsupported at line 5"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(scripts.Check(kHead + c.body + "\n"), c.error) << c.body;
}

TEST_F(CourseScriptReader, ChooseNeedsANamedStartChoices)
{
    // Choose names a preset that some Start-Choices must carry. The check runs after the whole
    // script, so the error has no line number.
    std::string const choose = kTopic + "Item 1 1\nChoose colour\nPhrase a b\nEnd-Topic\n";
    EXPECT_EQ(scripts.Check(kHead + choose), "No Start-Choices uses preset name: colour");
    // A Start-Choices named colour in a later topic is enough for the Choose read earlier.
    std::string const named =
        kTopic + "Item 2 2\nStart-Choices colour\nPhrase rouge red\nEnd-Choices\nEnd-Topic\n";
    EXPECT_EQ(scripts.Check(kHead + choose + named), "");
}

TEST_F(CourseScriptReader, ItemLabelOrder)
{
    // The second number of Item is the label and must rise. Labels compare by number first and
    // then by letter, so 9 comes before 10, and 2 before 2a before 2b before 3; an equal label is
    // refused.
    struct Case {
        char const* first;
        char const* second;
        bool inSequence;
    } const cases[] = {
        {"2", "2a", true},  {"2a", "2b", true}, {"2b", "3", true},  {"9", "10", true},
        {"2a", "2", false}, {"2", "2", false},  {"10", "9", false},
    };
    for (auto const& c : cases) {
        std::string body =
            kTopic + "Item 1 " + c.first + "\nPhrase a b\nItem 2 " + c.second + "\nPhrase c d\nEnd-Topic\n";
        EXPECT_EQ(scripts.Check(kHead + body),
                  c.inSequence ? "" : "Item label out of sequence, or possible duplicate at line 6")
            << c.first << " then " << c.second;
    }
}

TEST_F(CourseScriptReader, IncludeErrorsCarryBothLineNumbers)
{
    // An error inside an include gains one " at line N" for each file that reads it, innermost
    // first.
    scripts.Include("bad.txt", "Shared fine\nPhrase a\n");
    scripts.Include("forbidden.txt", "MODULE \"a\" \"b\"\n");
    scripts.Include("version.txt", "VERSION 3\n");
    scripts.Include("self.txt", "\nINCLUDE self.txt\n");
    scripts.Include("ping.txt", "INCLUDE pong.txt\n");
    scripts.Include("pong.txt", "INCLUDE ping.txt\n");
    scripts.Include("open-topic.txt", kTopic);
    struct Case {
        std::string body;
        std::string error;
    } const cases[] = {
        {"INCLUDE bad.txt",
         "Learning language phrase and English translation phrase needed after keyword, and choice name if "
         "used "
         "must have following choice value Phrase at line 2 at line 3"},
        {"\nINCLUDE forbidden.txt", "Use in include file of forbidden keyword: MODULE at line 1 at line 4"},
        {"INCLUDE version.txt",
         "Unrecognised keyword (possibly mis-spelt shared group name?) VERSION at line 1 at line 3"},
        {"INCLUDE self.txt",
         "INCLUDE of a file already being read, included at line 3: self.txt at line 2 at line 3"},
        {"INCLUDE ping.txt",
         "INCLUDE of a file already being read, included at line 3: ping.txt at line 1 at line 1 at line 3"},
        {"INCLUDE open-topic.txt", "Closing topic has no End-Topic keyword at line 3"},
        {"INCLUDE a b", "INCLUDE needs file name at line 3"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(scripts.Check(kHead + c.body + "\n"), c.error) << c.body;

    // A file that cannot be opened is named under FrenchIncludes/, followed by the including line.
    std::string missing = scripts.Check(kHead + "INCLUDE missing.txt\n");
    EXPECT_NE(missing.find("FrenchIncludes/missing.txt"), std::string::npos) << missing;
    EXPECT_NE(missing.find(" at line 3"), std::string::npos) << missing;
}

TEST_F(CourseScriptReader, IncludesNestOnlySoDeep)
{
    // With the bound of 8 that the message gives, the chain from level0 makes level8 the ninth
    // file deep, so it is refused. files adds two so that a file still exists past the refused
    // one.
    int const files = ScriptParser::kMaxIncludeDepth + 2;
    for (int i = 0; i < files; ++i)
        scripts.Include("level" + std::to_string(i) + ".txt",
                        i + 1 < files ? "INCLUDE level" + std::to_string(i + 1) + ".txt\n"
                                      : "Shared deepest\n");
    std::string error = scripts.Check(kHead + "INCLUDE level0.txt\n");
    // rfind(..., 0) == 0 checks only the start of the message, since each outer file appends its
    // own " at line" part.
    EXPECT_EQ(error.rfind("INCLUDE nested more than 8 files deep: level8.txt at line 1", 0), 0u) << error;

    // With files at 10, shallow.txt names level3, so the chain shallow, level3 … level9 holds
    // exactly 8 files and reads.
    scripts.Include("shallow.txt",
                    "INCLUDE level" + std::to_string(files - ScriptParser::kMaxIncludeDepth + 1) + ".txt\n");
    EXPECT_EQ(scripts.Check(kHead + "INCLUDE shallow.txt\n"), "");
}

TEST_F(CourseScriptReader, FilesAndLinesAreCapped)
{
    // The line is two characters longer than kMaxLineLength, so it is refused. The substring below
    // is exactly kMaxLineLength long and reads, so a line may reach the bound.
    std::string longLine = "# " + std::string(ScriptParser::kMaxLineLength, 'x');
    EXPECT_EQ(scripts.Check(kHead + longLine + "\n"), "Line longer than 16384 characters at line 3");
    EXPECT_EQ(scripts.Check(kHead + longLine.substr(0, ScriptParser::kMaxLineLength) + "\n"), "");

    // kMaxScriptBytes blank lines on top of the head lines pass the byte bound. Only the start of
    // the message is checked, and the printout is cut to 200 characters.
    std::string huge = kHead + std::string(ScriptParser::kMaxScriptBytes, '\n');
    std::string error = scripts.Check(huge);
    EXPECT_EQ(error.rfind("Script file larger than 8388608 bytes: ", 0), 0u) << error.substr(0, 200);
}

TEST_F(CourseScriptReader, NestingIsCappedWithAClearError)
{
    int const most = ScriptParser::kMaxNesting;
    auto choices = [](int depth) {
        std::string text = kHead + kTopic + "Item 1 1\n";
        for (int i = 0; i < depth; ++i)
            text += "Start-Choices\n";
        text += "Phrase a b\n";
        for (int i = 0; i < depth; ++i)
            text += "End-Choices\n";
        return text + "End-Topic\n";
    };
    // Shared groups each calling the one before, inside as many choices as given.
    auto calls = [](int groups, int inside) {
        std::string text = kHead + "Shared g0\nItem 1 1\nPhrase a b\n";
        for (int i = 1; i < groups; ++i) {
            text += "Shared g" + std::to_string(i) + "\nItem 1 1\n";
            for (int k = 0; k < inside; ++k)
                text += "Start-Choices\n";
            text += "g" + std::to_string(i - 1) + "\n";
            for (int k = 0; k < inside; ++k)
                text += "End-Choices\n";
        }
        return text;
    };
    std::string const refused = "Choices and shared group calls nested deeper than 64 levels at line ";
    // Choices exactly most deep read without error.
    EXPECT_EQ(scripts.Check(choices(most)), "");
    EXPECT_EQ(scripts.Check(choices(most + 1)), refused + std::to_string(5 + most));
    // 80,000 choices in 1.1 MB: refused at the same line, the choices read before it freed.
    EXPECT_EQ(scripts.Check(choices(80000)), refused + std::to_string(5 + most));

    EXPECT_EQ(scripts.Check(calls(most + 1, 0)), "");
    // calls(most + 1, 0) defines g0 to g64 (most being 64, as the message says), whose longest
    // chain is 64 calls. Group 65 lengthens it by one and is refused at its call line, 5 + 3 * 65.
    EXPECT_EQ(scripts.Check(calls(16000, 0)), refused + std::to_string(5 + 3 * (most + 1)));
    // A call inside choices nests as deep as both together.
    EXPECT_EQ(scripts.Check(calls(3, most / 2 - 1)), "");
    // g1 takes 3 + 2 * (most / 2) lines from line 6; the call of g2 follows its own choices.
    EXPECT_EQ(scripts.Check(calls(3, most / 2)),
              refused + std::to_string(6 + 3 + 2 * (most / 2) + 2 + most / 2));
}

TEST_F(CourseScriptReader, GroupCallsThatDoubleAreRefusedAtTheirLine)
{
    // Each shared group calls the one before it twice: group i expands to 5 * 2^i - 3 items
    // and elements.
    auto doubling = [](int groups) {
        // Each call counts 1 plus what its group expands to, so group i is 3 + 2 * group i-1. g13
        // is then 40,957 and g14 would be 81,917. Group i takes 4 lines starting at 6 + 4 * (i -
        // 1).
        std::string text = kHead + "Shared g0\nItem 1 1\nPhrase a b\n";
        for (int i = 1; i < groups; ++i) {
            std::string const call = "g" + std::to_string(i - 1) + "\n";
            text += "Shared g" + std::to_string(i) + "\nItem 1 1\n" + call + call;
        }
        return text;
    };
    // Groups g0 to g13 only, each within 65536.
    EXPECT_EQ(scripts.Check(doubling(14)), "");
    // Under 1 KB; g14's second call would take it past 65536.
    std::string const script = doubling(20);
    EXPECT_LT(script.size(), 1024u);
    EXPECT_EQ(scripts.Check(script),
              "Shared group expands to more than 65536 items and elements with its calls at line " +
                  std::to_string(6 + 4 * 13 + 3));

    // Every group within its bound, but a topic calling the largest one again and again.
    std::string topic = doubling(14) + kTopic + "Item 1 1\n";
    // Thirty calls of g13, each 1 + 40,957 = 40,958, add up to 1,228,740, which is past the module
    // bound.
    for (int i = 0; i < 30; ++i)
        topic += "g13\n";
    std::string const error = scripts.Check(topic + "End-Topic\n");
    EXPECT_EQ(
        error.rfind(
            "Shared group calls of the script expand to more than 1048576 items and elements at line ", 0),
        0u)
        << error;
}

// A shared group of empty items, and a topic whose items each call the group.
std::string EmptyItems(std::string const& name, int items)
{
    // Gives 1 + items lines: the Shared line, then items labelled and ordered 1 to items, with no
    // elements.
    std::string text = "Shared " + name + "\n";
    for (int i = 1; i <= items; ++i)
        text += "Item " + std::to_string(i) + " " + std::to_string(i) + "\n";
    return text;
}

std::string TopicOfCalls(std::string const& name, int calls)
{
    std::string text = kTopic;
    // Each call takes two lines, its item and then the call, so the k-th call sits 2 * k lines
    // after the topic line.
    for (int i = 1; i <= calls; ++i)
        text += "Item " + std::to_string(i) + " " + std::to_string(i) + "\n" + name + "\n";
    return text + "End-Topic\n";
}

TEST_F(CourseScriptReader, ItemsCountInWhatACallExpandsTo)
{
    // A group of 1,024 empty items expands to 1,024.
    std::string const empty = kHead + EmptyItems("e", 1024);
    int const emptyEnd = 3 + 1024;
    // 1 + 63 * (1 + 1,024) = 64,576 in one group; a 64th call takes it to 65,601.
    auto caller = [&](int calls) {
        // caller's Shared line is emptyEnd + 1 and its item emptyEnd + 2, so the n-th call is at
        // emptyEnd + 2 + n.
        std::string text = empty + "Shared caller\nItem 1 1\n";
        for (int i = 0; i < calls; ++i)
            text += "e\n";
        return text;
    };
    EXPECT_EQ(scripts.Check(caller(63)), "");
    EXPECT_EQ(scripts.Check(caller(64)),
              "Shared group expands to more than 65536 items and elements with its calls at line " +
                  std::to_string(emptyEnd + 2 + 64));

    // 1,024 calls of it make the 1,048,576 of a module; the 1,025th is refused at its line.
    std::string const within = empty + TopicOfCalls("e", 1024);
    // The script stays under 30 KB while its calls reach the module bound.
    EXPECT_LT(within.size(), 30u * 1024);
    EXPECT_EQ(scripts.Check(within), "");
    // The topic line is emptyEnd + 1, and the 1,025th call comes 2 * 1025 lines after it.
    EXPECT_EQ(scripts.Check(empty + TopicOfCalls("e", 1025)),
              "Shared group calls of the script expand to more than 1048576 items and elements at line " +
                  std::to_string(emptyEnd + 1 + 2 * 1025));
}

TEST_F(CourseScriptReader, CopiesOfGroupsWithChoicesAreBounded)
{
    // A group with a choice, whose copy holds 1,024 items and elements: its item "1", the
    // choice, the phrase and 1,021 empty items.
    std::string group = kHead + "Shared c\nStart-Choices\nPhrase a b\nEnd-Choices\n";
    for (int i = 2; i <= 1022; ++i)
        group += "Item " + std::to_string(i) + " " + std::to_string(i) + "\n";
    int const groupEnd = 6 + 1021;
    // A group that calls it keeps that copy inside its own.
    std::string const outer = "Shared outer\nItem 1 1\nc\nc\n";

    // 128 calls keep copies of 131,072; the 129th is refused at its line.
    EXPECT_EQ(scripts.Check(group + TopicOfCalls("c", 128)), "");
    std::string const refused =
        "Shared group calls of the script keep copies of more than 131072 items and elements of groups with "
        "choices at line ";
    // The topic opens at groupEnd + 1, so call 129 is at groupEnd + 1 + 2 * 129. Its copy would
    // raise the total to 132,096.
    EXPECT_EQ(scripts.Check(group + TopicOfCalls("c", 129)),
              refused + std::to_string(groupEnd + 1 + 2 * 129));
    // A copy of outer holds 1 + 2 * (1 + 1,024) = 2,051: 63 calls of it and one of c keep
    // 130,237, and a 64th call of outer is too many.
    std::string const oneMore = "Start-Topic \"More\" \"Plus\"\nItem 1 1\nc\nEnd-Topic\n";
    // Sixty-three copies of outer keep 63 * 2,051 = 129,213, and the call of c in oneMore adds
    // 1,024, which stays within 131,072.
    EXPECT_EQ(scripts.Check(group + outer + TopicOfCalls("outer", 63) + oneMore), "");
    // outer ends at groupEnd + 4 and the topic opens after it, so call 64 is at groupEnd + 4 + 1 +
    // 2 * 64. Sixty-four copies would keep 131,264.
    EXPECT_EQ(scripts.Check(group + outer + TopicOfCalls("outer", 64)),
              refused + std::to_string(groupEnd + 4 + 1 + 2 * 64));
    // Groups without choices are not copied: their calls count only in what they expand to.
    EXPECT_EQ(scripts.Check(kHead + EmptyItems("e", 1024) + TopicOfCalls("e", 1000)), "");
}

TEST_F(CourseScriptReader, IncludesAreBoundedInAll)
{
    // An empty file adds no lines, so only the count of files read is under test.
    scripts.Include("empty.txt", "");
    auto including = [](std::string const& file, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += "INCLUDE " + file + "\n";
        return text;
    };
    int const most = ScriptParser::kMaxIncludedFiles;
    EXPECT_EQ(scripts.Check(kHead + including("empty.txt", most)), "");
    EXPECT_EQ(scripts.Check(kHead + including("empty.txt", most + 1)),
              "INCLUDE reads more than 256 files in all: empty.txt at line " + std::to_string(3 + most));

    // Eight small files, each including the next ten times: refused inside the third file read.
    for (int i = 0; i < 8; ++i)
        scripts.Include("ten" + std::to_string(i) + ".txt",
                        i + 1 < 8 ? including("ten" + std::to_string(i + 1) + ".txt", 10) : "# last\n");
    // The ten files of each level are read one after another, so the count reaches the bound long
    // before every file is read.
    std::string const tens = scripts.Check(kHead + "INCLUDE ten0.txt\n");
    EXPECT_EQ(tens.rfind("INCLUDE reads more than 256 files in all: ten", 0), 0u) << tens;
    // Whatever the nesting adds, the error ends with the main script's INCLUDE line, which is its
    // last ten characters.
    EXPECT_EQ(tens.substr(tens.size() - 10), " at line 3") << tens;

    // A file read eight times: all the bytes read together may reach the bound; a file that
    // would take them one byte past it is refused before it is read.
    std::string const script = kHead + including("big.txt", 8);
    // The bytes left after the main script, split over eight reads of big.txt. The division may
    // leave up to seven bytes, which the padding below makes up.
    uint64_t const each = (ScriptParser::kMaxScriptBytes - script.size()) / 8;
    auto comments = [](uint64_t bytes) {
        // Each line is kMaxLineLength - 1 characters plus its newline, under the line cap, so only
        // the byte bound is tested. Whole lines go in while they fit, then newlines make up the
        // exact count.
        std::string const line = "# " + std::string(ScriptParser::kMaxLineLength - 3, 'x') + "\n";
        std::string text;
        while (text.size() + line.size() <= bytes)
            text += line;
        return text + std::string(bytes - text.size(), '\n');
    };
    scripts.Include("big.txt", comments(each));
    // The padding makes the main script plus eight reads of big.txt total exactly kMaxScriptBytes,
    // and that reads.
    EXPECT_EQ(
        scripts.Check(script + std::string(ScriptParser::kMaxScriptBytes - script.size() - 8 * each, '\n')),
        "");
    std::string const once = kHead + "INCLUDE rest.txt\n";
    scripts.Include("rest.txt", std::string(ScriptParser::kMaxScriptBytes - once.size() + 1, '\n'));
    std::string const error = scripts.Check(once);
    EXPECT_EQ(error.rfind("Script and its includes larger than 8388608 bytes in all, reading ", 0), 0u)
        << error;
    EXPECT_NE(error.find("rest.txt at line 3"), std::string::npos) << error;
}

TEST_F(CourseScriptReader, MissingScriptGivesTheOpenError)
{
    ScriptParser reader;
    // CheckingParse on a path with no file behind it returns the open error, which names the path.
    std::string error =
        ErrorText(reader.CheckingParse(ZPath(scripts.folder.Path("Modules/none/script.txt"))));
    EXPECT_NE(error.find("none/script.txt"), std::string::npos) << error;
}

TEST_F(CourseScriptReader, FullReadingFillsTheModule)
{
    // hello is defined in the include and called from item 1 of the first topic.
    scripts.Include("greetings.txt", "Shared hello\nPhrase \"bonjour\" \"hello\"\n");
    std::string path = scripts.Script(kHead +
                                      "INCLUDE greetings.txt\n"
                                      "Shared colours\n"
                                      "Start-Choices\n"
                                      "Phrase \"rouge\" \"red\"\n"
                                      "Phrase \"  vert  \" \"green\"\n"
                                      "End-Choices\n"
                                      "Start-Topic \"Meeting\" \"Rencontre\" SkipTuition\n"
                                      "Filter Learning \"x\" \"y\"\n"
                                      "Item 1 1\n"
                                      "hello\n"
                                      "Item 2 2\n"
                                      "Choose size Record\n"
                                      "Start-Choices size\n"
                                      "Phrase \"grand\" \"big\"\n"
                                      "Phrase \"petit\" \"small\" size 1\n"
                                      "End-Choices\n"
                                      "Sorter 1 bonjour 2 1\n"
                                      "End-Topic\n"
                                      "Start-Topic \"Accent\" \"Accent\" BadAccent\n"
                                      "Item 1 1\n"
                                      "Speak\n"
                                      "End-Topic\n");
    ScriptParser reader;
    // FullParse fills the fixture's module. ASSERT stops the test if reading fails, because the
    // checks below index into what was read.
    ASSERT_EQ(ErrorText(reader.FullParse(ZPath(path), &module)), "");
    // The script itself has no LANGUAGE line, so French comes from the head lines.
    EXPECT_EQ(Utf8(reader.Language()), "French");

    ASSERT_EQ(module.GetTopics().Size(), 2u);
    Topic* meeting = module.GetTopics()[0];
    EXPECT_EQ(Utf8(meeting->Title()), "Meeting");
    EXPECT_TRUE(meeting->SkipsTuition());
    EXPECT_EQ(meeting->GetSorters().Size(), 1u);
    EXPECT_EQ(meeting->GetItems().Size(), 2u);
    // Only the topic marked BadAccent is read as a BadAccentTopic.
    EXPECT_EQ(dynamic_cast<BadAccentTopic*>(meeting), nullptr);
    EXPECT_NE(dynamic_cast<BadAccentTopic*>(module.GetTopics()[1]), nullptr);

    // Shared groups of the include and of the script; the choice right after "Shared" is the
    // first element of the group's item "1".
    ASSERT_TRUE(module.GetSharedTranslationGroup(u"hello").GetItem());
    SharedGroupHandle colours = module.GetSharedTranslationGroup(u"colours");
    ASSERT_TRUE(colours.GetItem());
    // colours has no Item line, yet its elements are found under an item labelled 1.
    ItemHandle first = colours.GetItem()->GetItem(AlphaNumericLabel(u"1"));
    ASSERT_TRUE(first.GetItem());
    auto* choice = dynamic_cast<RandomChoiceElement*>(first.GetItem()->GetElements()[0].GetItem());
    ASSERT_NE(choice, nullptr);
    auto* green = dynamic_cast<FixedElement*>(choice->SubElements()[1].GetItem());
    ASSERT_NE(green, nullptr);
    // The spaces around vert are trimmed when the phrase is read.
    EXPECT_EQ(Utf8(green->FixedLearningPhrase()), "vert");

    auto const& secondItem = meeting->GetItem(AlphaNumericLabel(u"2")).GetItem()->GetElements();
    // Choose is the first element of item 2, with the Record type it was given.
    auto* preset = dynamic_cast<PresetChoiceElement*>(secondItem[0].GetItem());
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->Type(), PresetChoiceElement::Record);
    EXPECT_EQ(module.GetNamedPresetMap().Find(u"size") >= 0, true);
    // The bare name hello on item 1 is read as a call of that shared group.
    EXPECT_NE(dynamic_cast<GroupCallElement*>(
                  meeting->GetItem(AlphaNumericLabel(u"1")).GetItem()->GetElements()[0].GetItem()),
              nullptr);
}

TEST_F(CourseScriptReader, LearningLabelsAndSharedGroupNamesReadAlikeInAnyOrder)
{
    // Four hundred items and four hundred groups, read in each of three written orders.
    constexpr int kCount = 400;
    // Where the i-th item (by English label) stands in learning order, and the i-th group's name.
    struct Case {
        char const* what;
        std::function<int(int)> learning;
        std::function<int(int)> group;
    } const cases[] = {
        {"ascending", [](int i) { return i; }, [](int i) { return i; }},
        {"descending", [](int i) { return kCount + 1 - i; }, [](int i) { return kCount + 1 - i; }},
        {"interleaved", [](int i) { return i % 2 ? i : kCount + 2 - i; },
         [](int i) { return i % 2 ? (i + 1) / 2 : kCount + 1 - i / 2; }},
    };
    // interleaved writes learning numbers 1, 400, 3, 398 … and group names 1, 400, 2, 399 …,
    // drawing from both ends at once.
    for (Case const& c : cases) {
        std::string script = kHead;
        for (int i = 1; i <= kCount; ++i)
            script += "Shared group" + std::to_string(c.group(i)) + "\nPhrase \"g" +
                std::to_string(c.group(i)) + "\" \"G\"\n";
        script += kTopic;
        for (int i = 1; i <= kCount; ++i)
            script += "Item " + std::to_string(c.learning(i)) + " " + std::to_string(i) + "\nPhrase \"w" +
                std::to_string(i) + "\" \"e\"\n";
        script += "End-Topic\n";
        // Each case gets a module of its own, so topics and groups from earlier cases do not carry
        // over.
        Module read{nullptr, 1};
        ScriptParser reader;
        ASSERT_EQ(ErrorText(reader.FullParse(ZPath(scripts.Script(script)), &read)), "") << c.what;
        ASSERT_EQ(read.GetTopics().Size(), 1u) << c.what;
        // Whatever the written order, the learning ordering is sorted: position k - 1 holds key k
        // and the item written with learning number k.
        ItemOrdering const& ordering = read.GetTopics()[0]->GetLearningOrdering();
        ASSERT_EQ(ordering.Size(), size_t(kCount)) << c.what;
        for (int i = 1; i <= kCount; ++i) {
            size_t const at = static_cast<size_t>(c.learning(i) - 1);
            EXPECT_EQ(Utf8(ordering.KeyAt(at).GetString()), std::to_string(c.learning(i))) << c.what;
            EXPECT_EQ(Utf8(ordering.ValueAt(at).GetItem()->ItemLabel().GetString()), std::to_string(i))
                << c.what;
            // Groups are found by name, group1 to group400, whatever order they were defined in.
            String name(u"group");
            name << i;
            SharedGroupHandle group = read.GetSharedTranslationGroup(name);
            ASSERT_TRUE(group.GetItem()) << c.what << " " << i;
            auto* phrase = dynamic_cast<FixedElement*>(
                group.GetItem()->GetItem(AlphaNumericLabel(u"1")).GetItem()->GetElements()[0].GetItem());
            ASSERT_NE(phrase, nullptr) << c.what;
            EXPECT_EQ(Utf8(phrase->FixedLearningPhrase()), "g" + std::to_string(i)) << c.what;
        }
    }
}

TEST_F(CourseScriptReader, WhatWasReadBeforeAnErrorStays)
{
    std::string path =
        scripts.Script(kHead + kTopic + "Item 1 1\nPhrase a b\nEnd-Topic\n" + kTopic + "Verb go\n");
    ScriptParser reader;
    EXPECT_EQ(ErrorText(reader.FullParse(ZPath(path), &module)),
              "Verb keyword currently unsupported at line 8");
    // The finished first topic stays, while the second, left open, is not in the module.
    EXPECT_EQ(module.GetTopics().Size(), 1u);
}

TEST_F(CourseScriptReader, ModuleLoadsOnceAndLogsItsError)
{
    std::string path = scripts.Script(kHead + kTopic + "Item 1 1\nPhrase a b\nEnd-Topic\nVerb go\n");
    module.EnsureFullyLoaded(ZPath(path));
    EXPECT_EQ(module.GetTopics().Size(), 1u);
    // Script is called again with two whole topics, yet the module keeps its one topic after the
    // second EnsureFullyLoaded.
    scripts.Script(kHead + kTopic + "Item 1 1\nPhrase a b\nEnd-Topic\n" + kTopic +
                   "Item 1 1\nPhrase c d\nEnd-Topic\n");
    module.EnsureFullyLoaded(ZPath(path));
    EXPECT_EQ(module.GetTopics().Size(), 1u);
}

} // namespace
