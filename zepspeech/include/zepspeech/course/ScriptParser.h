// The course script reader: checks a script, reads it into a module, writes a translated copy
// of it, or reads its titles into the course catalogue.
//
// A script is a text file read line by line; each trimmed line is split into words at blanks
// and tabs, a text in double quotes making one word. The first word is the keyword. Errors
// of a line end with " at line " and its number; an error inside an included file carries
// its own line number first, then that of the INCLUDE line.
//
// Limits that keep any file safe to read: a script or include file of at most
// kMaxScriptBytes, and no more than that read in all, the script and every file it includes
// (each time it is included) together; at most kMaxIncludedFiles includes in all; lines of
// at most kMaxLineLength characters, includes nested at most kMaxIncludeDepth deep, and no
// file included while it is being read. Choices, and the shared groups that call each other,
// nest at most kMaxNesting deep, so that translating and freeing a module stay within a
// bounded depth.
//
// A group call translates the module's group itself when no choice lies in it (its texts are
// then the same at every call), and otherwise a copy of its own, made on first use, so that
// each call chooses on its own. What a translation goes through is counted as the script is
// read: every item and element counts one, and a call also what its group expands to. A
// shared group expands to at most kMaxGroupExpansion, and all the calls of a module together
// to at most kMaxModuleExpansion; the copies that the calls of a module keep hold at most
// kMaxModuleCopies items and elements together. A line that would go past a bound is refused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"
#include "zepspeech/course/Element.h"

namespace ZEP {

class FormatableTextFile;
class LineParsableFile;
class Item;
class Module;
class PurchasableCombo;
class RandomChoiceElement;
class SharedTranslationGroup;
class Topic;

class ScriptParser {
public:
    // Gives the translation of an English text into the target language; null for success.
    using TranslationCallback = ErrorInfo* (*)(String targetLanguage, String english, String& translation);

    static constexpr uint64_t kMaxScriptBytes = 8 * 1024 * 1024;
    static constexpr size_t kMaxLineLength = 16 * 1024;
    static constexpr int kMaxIncludeDepth = 8;
    static constexpr int kMaxNesting = 64;
    static constexpr uint64_t kMaxGroupExpansion = 1 << 16;
    static constexpr uint64_t kMaxModuleExpansion = 1 << 20;
    static constexpr uint64_t kMaxModuleCopies = 1 << 17;
    static constexpr int kMaxIncludedFiles = 256;

    ScriptParser();
    ~ScriptParser();
    ScriptParser(ScriptParser const&) = delete;
    ScriptParser& operator=(ScriptParser const&) = delete;

    // Reads and checks the script into a module of its own, dropped afterwards; the first
    // error or null.
    [[nodiscard]] ErrorInfo* CheckingParse(String path);
    // Reads the script into the module; what was read before an error stays in it.
    [[nodiscard]] ErrorInfo* FullParse(String path, Module* module);
    // Checks the script as CheckingParse does (but for the version number) and writes a copy
    // in which each learning text is the callback's translation of its English text, indented
    // by TabifyText. The copy is written next to the output and put in its place only when
    // the whole script was read, so that an earlier copy is never lost to an error.
    [[nodiscard]] ErrorInfo* TranslatingParse(String path, String outputPath, String targetLanguage,
                                              TranslationCallback callback);
    // Reads the titles, descriptions and version of the script of the module number into a
    // module of the catalogue; only file errors are reported. A module number without a
    // grade and level slot is refused and adds nothing.
    [[nodiscard]] ErrorInfo* CatalogueParse(String path, PurchasableCombo& combo, String unused,
                                            int moduleNumber);

    // The name on the LANGUAGE line.
    String Language() const { return language; }

private:
    using Words = std::vector<String>;
    using KeywordReader = ErrorInfo* (ScriptParser::*)(Words const& words, int lineNumber);
    struct KeywordEntry {
        char16_t const* keyword;
        KeywordReader read;
    };
    // A file being read and the line of the INCLUDE that opened it (0 for the script).
    struct OpenFile {
        String path;
        int includedAtLine;
    };

    [[nodiscard]] ErrorInfo* ReadScript(String path, Module* target, bool ownModule);
    [[nodiscard]] ErrorInfo* ReadFile(String path, int includedAtLine);
    [[nodiscard]] ErrorInfo* ReadLine(String line, int lineNumber);
    [[nodiscard]] ErrorInfo* FinalChecks();
    void ForgetReading();

    [[nodiscard]] ErrorInfo* ReadLanguage(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadVersion(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadLevel(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadLevelManifest(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadModule(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadManifest(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadInclude(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadShared(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadSpeak(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadStartTopic(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadEndTopic(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadItem(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadStartChoices(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadEndChoices(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadChoose(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadPhrase(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadSorter(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadFilter(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadGenderDependency(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadVerb(Words const& words, int lineNumber);
    [[nodiscard]] ErrorInfo* ReadGroupCall(Words const& words, int lineNumber);

    static KeywordEntry const keywordTable[];

    // Shared by the keyword readers.
    [[nodiscard]] ErrorInfo* ForbiddenInInclude(String const& keyword) const;
    [[nodiscard]] ErrorInfo* AddToContainer(ElementHandle element);
    String IncludePath(String const& fileName) const;
    bool NothingOpen() const;
    // Refuses an element at the given nesting; notes it as the depth of the shared group read.
    [[nodiscard]] ErrorInfo* NoteNesting(int depth);
    // Counts a new item, choice or other element into the shared group read.
    [[nodiscard]] ErrorInfo* NoteItemOrElement(bool choice);
    // Counts a call of the group: what it expands to into the shared group read and the
    // module, and the copy it keeps. Refuses what goes past a bound.
    [[nodiscard]] ErrorInfo* NoteCall(SharedTranslationGroup const* called);
    // Counts the bytes of a file about to be read into all those read; refuses a file that
    // takes them past kMaxScriptBytes.
    [[nodiscard]] ErrorInfo* NoteFileRead(LineParsableFile& file);

    // The translated copy.
    bool Copying() const { return copying; }
    void Copy(String const& line);
    [[nodiscard]] ErrorInfo* Translate(String const& english, String& translation) const;
    // Copies the front, the English text and its translation, each text quoted, and the back.
    [[nodiscard]] ErrorInfo* CopyTranslated(String const& front, String const& english, String const& back);
    [[nodiscard]] ErrorInfo* OpenCopy();
    [[nodiscard]] ErrorInfo* FinishCopy();
    void DropCopy();

    String language;
    Module* module = nullptr;
    std::unique_ptr<Module> ownModule;
    std::vector<String> chooseNames;
    std::set<String> recordedNames;
    SharedTranslationGroup* currentShared = nullptr;
    Item* currentItem = nullptr;
    RandomChoiceElement* currentChoice = nullptr;
    std::unique_ptr<Topic> currentTopic;
    int choiceDepth = 0;
    // What each shared group read holds, its calls included.
    struct GroupCounts {
        int depth = 0; // how deep its elements nest
        uint64_t expansion = 0; // the items and elements a translation of it goes through
        uint64_t copySize = 0; // the items and elements a copy of it holds, with its calls' copies
        bool choices = false; // a choice lies in it: each call keeps a copy of its own
        uint64_t CopyKeptByACall() const { return choices ? copySize : 0; }
    };
    std::map<SharedTranslationGroup const*, GroupCounts> groupCounts;
    // What all group calls read expand to, and the items and elements of the copies they keep.
    uint64_t moduleExpansion = 0;
    uint64_t moduleCopies = 0;
    // The bytes of every file read so far, each time it was read, and the includes read.
    uint64_t bytesRead = 0;
    int includesRead = 0;
    bool inBlockComment = false;
    bool inInclude = false;
    int minimumVersion = 0;
    std::vector<OpenFile> openFiles;

    bool translating = false;
    bool copying = false;
    String copyText;
    String outputPath;
    String targetLanguage;
    TranslationCallback callback = nullptr;
    std::unique_ptr<FormatableTextFile> output;
};

// Indents a translated copy by its block nesting: items, shared groups and topics at the left,
// the lines of an item one tab in, and each choice block one tab further; lines holding
// "ERROR: " are dropped.
void TabifyText(String& text);

} // namespace ZEP
