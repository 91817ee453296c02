// The translated copy of a course script: its lines, their indenting, dropped "ERROR: " lines,
// callback errors, and the earlier copy kept when a translation fails.
#include "CourseScriptFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/files/DurableWrite.h"
#include "zepgen/ReplaceFile.h"

using namespace coursetest;
using namespace ZEP;
using testsupport::ErrorText;
using testsupport::ZPath;

namespace {

// "[German:hello]" for "hello"; a few texts fail or come back as errors.
ErrorInfo* Bracketing(String target, String english, String& translation)
{
    // A MakeError result stops the translation, and the tests below expect it followed by " at
    // line N" for the line being translated.
    if (english == u"untranslatable")
        return MakeError(u"No dictionary entry for", english);
    // "missing" comes back as text holding "ERROR: ", which the copy drops. Every other English
    // text comes back bracketed with the target language.
    translation = english == u"missing" ? String(u"ERROR: no entry") : u"[" + target + u":" + english + u"]";
    return nullptr;
}

class CourseScriptTranslation : public ::testing::Test {
protected:
    // Writes the script, translates it into German at translated.txt with Bracketing, and returns
    // the error text, which is empty on success.
    std::string Translate(std::string const& script)
    {
        ScriptParser reader;
        return ErrorText(
            reader.TranslatingParse(ZPath(scripts.Script(script)), ZPath(Output()), u"German", Bracketing));
    }
    std::string Output() const { return scripts.folder.Path("translated.txt"); }
    // The copy as it stands on disc, used to show that a failed translation leaves the earlier one
    // in place.
    std::string Copy() const { return testsupport::ReadFile(Output()); }

    CourseScriptFolder scripts;
};

// Each line ends with \r\n, the last one included, which is how the copy's lines end.
std::string Lines(std::initializer_list<char const*> lines)
{
    std::string text;
    for (char const* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

TEST_F(CourseScriptTranslation, EveryKindOfLine)
{
    // The included file is not copied into the output; only its INCLUDE line is.
    scripts.Include("greetings.txt", "Shared greeting\nPhrase \"bonjour\" \"hello\"\n");
    std::string const script = "LANGUAGE French\n"
                               "VERSION 2\n"
                               "   # a comment  \n"
                               "LEVEL 1 \"Level one\" \"Niveau un\"\n"
                               "LEVEL-MANIFEST \"About\" \"A propos\"\n"
                               "MODULE \"Greetings\" \"Salutations\"\n"
                               "MANIFEST \"Saying hello\" \"Dire bonjour\"\n"
                               "\n"
                               "INCLUDE greetings.txt\n"
                               "/* a block\n"
                               "   of comment */\n"
                               "*/\n"
                               "Shared polite\n"
                               "Phrase \"merci\" \"thanks\"\n"
                               "Start-Topic \"Meeting\" \"Rencontre\" BadAccent\n"
                               "Filter Native \"x\" \"y\"\n"
                               "Sorter 1 bonjour 1 2\n"
                               "Item 1 1\n"
                               "Start-Choices colour\n"
                               "Phrase \"rouge\" \"red\"\n"
                               "Start-Choices\n"
                               "Phrase \" bleu \" \" blue \" colour 1\n"
                               "Phrase \"vert\" \"missing\"\n"
                               "End-Choices\n"
                               "End-Choices\n"
                               "Item 2 2\n"
                               "GenderDependencyOf 1\n"
                               "Choose colour\n"
                               "greeting\n"
                               "End-Topic\n"
                               "Start-Topic \"Quiet\" \"Calme\" SkipTuition\n"
                               "Item 1 1\n"
                               "Speak\n"
                               "Item 2 2\n"
                               "Choose size Record\n"
                               "Start-Choices size\n"
                               "Phrase \"grand\" \"big\"\n"
                               "End-Choices\n"
                               "End-Topic\n";
    // Traced from the expectation: LANGUAGE takes the target, and each learning-language text
    // becomes the translation of its English partner, with the spaces of " blue " dropped. Filter,
    // Sorter and SkipTuition are left out, while BadAccent stays. Comment lines lose their
    // indenting, the "vert" line is dropped for its ERROR: translation, and contents indent one
    // tab per level.
    ASSERT_EQ(Translate(script), "");
    EXPECT_EQ(Copy(),
              Lines({"LANGUAGE German",
                     "VERSION 2",
                     "# a comment",
                     "LEVEL 1 \"Level one\" \"[German:Level one]\"",
                     "LEVEL-MANIFEST \"About\" \"[German:About]\"",
                     "MODULE \"Greetings\" \"[German:Greetings]\"",
                     "MANIFEST \"Saying hello\" \"[German:Saying hello]\"",
                     "",
                     "INCLUDE greetings.txt",
                     "/* a block",
                     "of comment */",
                     "*/",
                     "Shared polite",
                     "\tPhrase \"[German:thanks]\" \"thanks\"",
                     "Start-Topic \"Meeting\" \"[German:Meeting]\" BadAccent",
                     "Item 1 1",
                     "\tStart-Choices colour",
                     "\t\tPhrase \"[German:red]\" \"red\"",
                     "\t\tStart-Choices ",
                     "\t\t\tPhrase \"[German:blue]\" \"blue\" colour 1",
                     "\t\tEnd-Choices ",
                     "\tEnd-Choices ",
                     "Item 2 2",
                     "\tGenderDependencyOf 1",
                     "\tChoose colour ",
                     "\tgreeting",
                     "End-Topic ",
                     "Start-Topic \"Quiet\" \"[German:Quiet]\"",
                     "Item 1 1",
                     "\tSpeak",
                     "Item 2 2",
                     "\tChoose size Record",
                     "\tStart-Choices size",
                     "\t\tPhrase \"[German:big]\" \"big\"",
                     "\tEnd-Choices ",
                     "End-Topic "}));
    // Open errors below name translated.txt.partial, so the copy goes through that file, and it is
    // gone after success.
    EXPECT_FALSE(scripts.folder.Exists("translated.txt.partial"));
}

TEST_F(CourseScriptTranslation, IndentingOnItsOwn)
{
    struct Case {
        std::string text;
        std::string indented;
    } const cases[] = {
        {"", ""},
        {"Item 1 1\r\nPhrase a b\r\nStart-Choices\r\nPhrase c d\r\nEnd-Choices\r\nPhrase e f",
         Lines({"Item 1 1", "\tPhrase a b", "\tStart-Choices", "\t\tPhrase c d", "\tEnd-Choices",
                "\tPhrase e f"})},
        {"   End-Choices\r\nPhrase a b", Lines({"End-Choices", "Phrase a b"})},
        {"Shared g\r\nStart-Choices\r\nStart-Choices\r\n# note\r\nPhrase a b",
         Lines({"Shared g", "\tStart-Choices", "\t\tStart-Choices", "# note", "Phrase a b"})},
        {"Item 1 1\r\nPhrase \"ERROR: x\" \"y\"\r\n  ERROR: here\r\nSpeak", Lines({"Item 1 1", "\tSpeak"})},
        {"Item 1 1\r\n\r\nEnd-Topic", Lines({"Item 1 1", "\t", "End-Topic"})},
    };
    for (auto const& c : cases) {
        String text = FromStdUTF8(c.text);
        // TabifyText changes the text in place. It indents one tab under Item or Shared and one
        // more per open Start-Choices, and a stray End-Choices stays at the margin. A comment line
        // ends the indenting, lines holding "ERROR: " are removed, and a blank line inside an item
        // keeps its tab.
        TabifyText(text);
        EXPECT_EQ(ToStdUTF8(text), c.indented) << c.text;
    }
}

TEST_F(CourseScriptTranslation, ErrorsLeaveTheEarlierCopy)
{
    std::string const good =
        "LANGUAGE French\nStart-Topic \"Day\" \"Jour\"\nItem 1 1\nPhrase jour day\nEnd-Topic\n";
    // A good first copy, so that each failure below can be compared with it.
    ASSERT_EQ(Translate(good), "");
    std::string const earlier = Copy();
    ASSERT_NE(earlier.find("[German:day]"), std::string::npos);

    struct Case {
        std::string script;
        std::string error;
    } const cases[] = {
        {"LANGUAGE French\nStart-Topic \"Day\" \"Jour\"\nItem 1 1\nPhrase jour untranslatable\nEnd-Topic\n",
         "No dictionary entry for untranslatable at line 4"},
        {"LANGUAGE French\nMODULE \"untranslatable\" \"x\"\n",
         "No dictionary entry for untranslatable at line 2"},
        {"LANGUAGE French\nVerb go\n", "Verb keyword currently unsupported at line 2"},
        {"LANGUAGE French\nStart-Topic \"Day\" \"Jour\"\nItem 1 1\nChoose c\nEnd-Topic\n",
         "No Start-Choices uses preset name: c"},
    };
    // After each failure the earlier copy is unchanged and no .partial file is left. Callback
    // errors gain the line of the text being translated, while the preset error has no line.
    for (auto const& c : cases) {
        EXPECT_EQ(Translate(c.script), c.error) << c.script;
        EXPECT_EQ(Copy(), earlier) << c.script;
        EXPECT_FALSE(scripts.folder.Exists("translated.txt.partial")) << c.script;
    }
}

TEST_F(CourseScriptTranslation, AFullDiscLeavesTheEarlierCopyAndNamesTheOutput)
{
    std::string const good =
        "LANGUAGE French\nStart-Topic \"Day\" \"Jour\"\nItem 1 1\nPhrase jour day\nEnd-Topic\n";
    ASSERT_EQ(Translate(good), "");
    std::string const earlier = Copy();
    // The hook makes the durable write fail with ENOSPC. It is cleared right after, so later
    // writes behave normally.
    platform::files::SetDurableWriteTestHook({0, 0, 10, ENOSPC});
    std::string const error =
        Translate(good + "Start-Topic \"Night\" \"Nuit\"\nItem 1 1\nPhrase nuit day\nEnd-Topic\n");
    platform::files::SetDurableWriteTestHook({});
    // The error names the output file and the system's text for ENOSPC.
    EXPECT_NE(error.find(Output()), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
    EXPECT_EQ(Copy(), earlier);
    EXPECT_FALSE(scripts.folder.Exists("translated.txt.partial"));
}

TEST_F(CourseScriptTranslation, OutputThatCannotBeWrittenFailsAtLineOne)
{
    ScriptParser reader;
    std::string script = scripts.Script("LANGUAGE French\n");
    std::string error = ErrorText(reader.TranslatingParse(
        ZPath(script), ZPath(scripts.folder.Path("no-such-folder/translated.txt")), u"German", Bracketing));
    EXPECT_NE(error.find("translated.txt.partial"), std::string::npos) << error;
    EXPECT_NE(error.find(" at line 1"), std::string::npos) << error;
}

TEST_F(CourseScriptTranslation, ScriptWithoutLanguageLineStillGivesItsCopy)
{
    // Without a LANGUAGE line, the first line is copied as it stands and the copy is still
    // written.
    ASSERT_EQ(Translate("# no language line\nVERSION 4\n"), "");
    EXPECT_EQ(Copy(), Lines({"# no language line", "VERSION 4"}));
}

} // namespace
