/*
 * Reads a course script into a module, or only checks it, or writes a translated copy of it. Each
 * line is trimmed, split into words, and passed by its first word through the keyword table to a
 * reader method. Any other first word is taken as a call of a shared translation group. Readers
 * build the content through current pointers to the topic, shared group, item and innermost random
 * choice, which AddToContainer uses to place each new element. INCLUDE reads another file
 * recursively with the same state. Bounds on bytes, line length, includes, nesting and shared
 * group expansion keep a script from growing without limit, and ForgetReading clears all reader
 * state when each parse ends.
 */
#include "zepspeech/course/ScriptParser.h"

#include "ScriptLines.h"
#include "zepgen/Files.h"
#include "zepspeech/course/ComponentSorter.h"
#include "zepspeech/course/GroupCallElement.h"
#include "zepspeech/course/Module.h"
#include "zepspeech/course/PhraseElements.h"
#include "zepspeech/course/PresetChoiceElement.h"
#include "zepspeech/course/RandomChoiceElement.h"
#include "zepspeech/course/Topic.h"

namespace ZEP {

namespace {

[[nodiscard]] ErrorInfo* AtLine(ErrorInfo* error, int lineNumber)
{
    String where(u"at line ");
    where << lineNumber;
    return error->AppendText(where);
}

String Quoted(String const& text) { return u"\"" + text + u"\""; }

// A phrase of more than one character loses its blanks at both ends.
String TrimmedPhrase(String phrase)
{
    // Example: " a " becomes "a", while a one-character phrase " " stays a blank.
    if (phrase.Len() > 1)
        phrase.TrimAll();
    return phrase;
}

} // namespace

ErrorInfo* OpenScriptFile(LineParsableFile& file)
{
    if (ErrorInfo* error = file.Open())
        return error;
    // Size is checked after opening, so the open error comes first. A file of exactly
    // kMaxScriptBytes passes.
    if (file.GetFileSize() <= ScriptParser::kMaxScriptBytes)
        return nullptr;
    String message(u"Script file larger than ");
    message << static_cast<unsigned long long>(ScriptParser::kMaxScriptBytes) << u" bytes:";
    return MakeError(message, file.GetPath());
}

std::vector<String> SplitWords(String const& line)
{
    ParsableText parser(line);
    parser.SetQuoteSeparated();
    std::vector<String> words;
    // A line that is one bare word is that word: its text is shared, not copied.
    if (parser.CountElements() == 1 && parser.elements[0].start == 0 &&
        parser.elements[0].end == line.Len()) {
        words.push_back(line);
        return words;
    }
    String word;
    while (parser.GetNextElem(&word, 0))
        words.push_back(word);
    return words;
}

// ReadLine calls the entry whose keyword equals the line's first word exactly, case included, so
// "item" does not match "Item".
ScriptParser::KeywordEntry const ScriptParser::keywordTable[] = {
    {u"LEVEL", &ScriptParser::ReadLevel},
    {u"LEVEL-MANIFEST", &ScriptParser::ReadLevelManifest},
    {u"MODULE", &ScriptParser::ReadModule},
    {u"MANIFEST", &ScriptParser::ReadManifest},
    {u"INCLUDE", &ScriptParser::ReadInclude},
    {u"Shared", &ScriptParser::ReadShared},
    {u"Speak", &ScriptParser::ReadSpeak},
    {u"Start-Topic", &ScriptParser::ReadStartTopic},
    {u"End-Topic", &ScriptParser::ReadEndTopic},
    {u"Item", &ScriptParser::ReadItem},
    {u"Start-Choices", &ScriptParser::ReadStartChoices},
    {u"End-Choices", &ScriptParser::ReadEndChoices},
    {u"Choose", &ScriptParser::ReadChoose},
    {u"Phrase", &ScriptParser::ReadPhrase},
    {u"Sorter", &ScriptParser::ReadSorter},
    {u"Filter", &ScriptParser::ReadFilter},
    {u"GenderDependencyOf", &ScriptParser::ReadGenderDependency},
    {u"Verb", &ScriptParser::ReadVerb},
};

ScriptParser::ScriptParser() = default;

ScriptParser::~ScriptParser() { ForgetReading(); }

ErrorInfo* ScriptParser::CheckingParse(String path) { return ReadScript(path, nullptr, true); }

// Only a full parse builds into the caller's module. Checking and translating read into a module
// the parser owns for the duration of the parse.
ErrorInfo* ScriptParser::FullParse(String path, Module* target)
{
    if (!target)
        return MakeError(u"No module to read the script into:", path);
    return ReadScript(path, target, false);
}

ErrorInfo* ScriptParser::TranslatingParse(String path, String output, String target,
                                          TranslationCallback translator)
{
    // These flags are set before ReadScript, and ForgetReading clears them again when it ends.
    translating = true;
    copying = true;
    outputPath = output;
    targetLanguage = target;
    callback = translator;
    return ReadScript(path, nullptr, true);
}

ErrorInfo* ScriptParser::ReadScript(String path, Module* target, bool ownsModule)
{
    if (ownsModule) {
        // The owned module is dropped by ForgetReading, so a checking parse leaves nothing behind.
        ownModule.reset(new Module(nullptr, 0));
        target = ownModule.get();
    }
    module = target;
    // Reset here so that FinalChecks can see whether this script declared VERSION.
    minimumVersion = 0;
    ErrorInfo* error = ReadFile(path, 0);
    if (!error)
        error = FinalChecks();
    // The translated copy is finished only when the whole script was read without error.
    if (!error && translating)
        error = FinishCopy();
    ForgetReading();
    return error;
}

// The topic not concluded goes before the module of its elements; nothing the reader held
// stays behind, so that no pointer outlives what it points to.
void ScriptParser::ForgetReading()
{
    DropCopy();
    currentTopic.reset();
    currentShared = nullptr;
    currentItem = nullptr;
    currentChoice = nullptr;
    ownModule.reset();
    module = nullptr;
    openFiles.clear();
    choiceDepth = 0;
    groupCounts.clear();
    moduleExpansion = 0;
    moduleCopies = 0;
    bytesRead = 0;
    includesRead = 0;
    inBlockComment = false;
    translating = false;
    copying = false;
    callback = nullptr;
}

ErrorInfo* ScriptParser::ReadFile(String path, int includedAtLine)
{
    // These are reset at the start of every file read, included files too.
    chooseNames.clear();
    inBlockComment = false;
    choiceDepth = 0;
    LineParsableFile file(path, nullptr);
    file.KeepNoLines();
    if (ErrorInfo* error = OpenScriptFile(file))
        return error;
    // Counted after opening, so the byte total covers the script and every include read so far.
    if (ErrorInfo* error = NoteFileRead(file))
        return error;
    // The stack of open files. Its size gives the include depth, and its paths let ReadInclude
    // refuse a file that is already being read.
    openFiles.push_back({path, includedAtLine});
    ErrorInfo* error = nullptr;
    String line;
    while (!error) {
        int lineNumber = file.NextLine(line, error);
        if (error || lineNumber == 0)
            break;
        // An overlong line becomes an error. The loop stops at the first error, which is tagged
        // with its line number.
        if (line.Len() > kMaxLineLength) {
            String message(u"Line longer than ");
            message << static_cast<unsigned long>(kMaxLineLength) << u" characters";
            error = MakeError(message);
        } else {
            error = ReadLine(line, lineNumber);
        }
        if (error)
            error = AtLine(error, lineNumber);
    }
    openFiles.pop_back();
    // A topic still open when a file ends is reported, at the end of includes too.
    if (!error && currentTopic)
        error = MakeError(u"Closing topic has no End-Topic keyword");
    return error;
}

ErrorInfo* ScriptParser::ReadLine(String line, int lineNumber)
{
    line.TrimAll();
    // Blank lines are copied so that the translated copy keeps the script's layout.
    if (line.IsEmpty()) {
        Copy(line);
        return nullptr;
    }
    Words words = SplitWords(line);
    String keyword = words.empty() ? String() : words[0];
    if (inBlockComment) {
        Copy(line);
        if (keyword == u"*/")
            inBlockComment = false;
        return nullptr;
    }
    if (keyword == u"#" || keyword == u"/*") {
        inBlockComment = keyword == u"/*";
        Copy(line);
        return nullptr;
    }
    bool mainFile = openFiles.size() == 1;
    if (mainFile && lineNumber == 1)
        return ReadLanguage(words, lineNumber);
    // VERSION is read only in the main file. In an include it is not in the table, so it is taken
    // as a group call name.
    if (mainFile && keyword == u"VERSION")
        return ReadVersion(words, lineNumber);
    // Most lines of a long item call a group: a keyword's first letter turns most of them away.
    for (auto const& entry : keywordTable)
        if (keyword.c_str()[0] == entry.keyword[0] && keyword == entry.keyword)
            return (this->*entry.read)(words, lineNumber);
    return ReadGroupCall(words, lineNumber);
}

ErrorInfo* ScriptParser::FinalChecks()
{
    // Translating skips this check, because ReadVersion does not store the number then.
    if (!translating && minimumVersion == 0)
        return MakeError(
            u"Minimum software version number must be declared with VERSION keyword. It is absent "
            u"from the file.");
    // Every name given to Choose must also name a Start-Choices registered in the module.
    for (String const& name : chooseNames)
        if (module->GetNamedPresetMap().Find(name) < 0)
            return MakeError(u"No Start-Choices uses preset name:", name);
    return nullptr;
}

ErrorInfo* ScriptParser::ForbiddenInInclude(String const& keyword) const
{
    // Any include adds an open file, so only the main file passes.
    return openFiles.size() > 1 ? MakeError(u"Use in include file of forbidden keyword:", keyword) : nullptr;
}

bool ScriptParser::NothingOpen() const
{
    return !currentTopic && !currentShared && !currentItem && !currentChoice;
}

// The current random choice, else the current item, else the current shared group, whose
// first element makes its item "1", which becomes the current item.
ErrorInfo* ScriptParser::AddToContainer(ElementHandle element)
{
    // Choices are flagged because groups containing them count toward the copies kept by group
    // calls.
    bool const choice = dynamic_cast<RandomChoiceElement*>(element.GetItem()) ||
        dynamic_cast<PresetChoiceElement*>(element.GetItem());
    if (ErrorInfo* error = NoteItemOrElement(choice))
        return error;
    // The first element of an empty shared group is counted twice: once for itself and once for
    // the item it creates.
    bool const makesItem =
        !currentChoice && !currentItem && currentShared && currentShared->GetItems().Size() == 0;
    if (makesItem)
        if (ErrorInfo* error = NoteItemOrElement(false))
            return error;
    if (currentChoice) {
        currentChoice->AddElement(element);
        return nullptr;
    }
    if (currentItem) {
        currentItem->AddElement(element);
        return nullptr;
    }
    if (currentShared) {
        // A null result means the group made no item, and the code falls through to the error
        // below.
        if (Item* item = currentShared->AddElement(element)) {
            currentItem = item;
            return nullptr;
        }
    }
    return MakeError(u"No random choice, item or translation group to add to");
}

ErrorInfo* ScriptParser::ReadLanguage(Words const& words, int)
{
    // Example: "LANGUAGE Spanish" sets language to "Spanish", which IncludePath then uses.
    if (words.size() != 2 || words[0] != u"LANGUAGE")
        return MakeError(u"First line must be: LANGUAGE name");
    language = words[1];
    if (!Copying())
        return nullptr;
    // The copy is opened here and written with the target language in place of the script's own.
    if (ErrorInfo* error = OpenCopy())
        return error;
    Copy(u"LANGUAGE " + targetLanguage);
    return nullptr;
}

ErrorInfo* ScriptParser::ReadVersion(Words const& words, int)
{
    if (words.size() != 2)
        return MakeError(u"VERSION needs version number");
    // Translating copies the version text without reading it.
    if (!translating)
        words[1] >> minimumVersion;
    Copy(u"VERSION " + words[1]);
    return nullptr;
}

ErrorInfo* ScriptParser::ReadLevel(Words const& words, int)
{
    if (ErrorInfo* error = ForbiddenInInclude(words[0]))
        return error;
    if (words.size() != 4)
        return MakeError(u"Level number, English text and Learning language text needed after keyword",
                         words[0]);
    // Identical English and learning texts are refused as untranslated.
    if (words[2] == words[3])
        return MakeError(u"Needing translation from English for: ", words[2]);
    return CopyTranslated(words[0] + u" " + words[1] + u" ", words[2], String());
}

ErrorInfo* ScriptParser::ReadLevelManifest(Words const& words, int)
{
    if (ErrorInfo* error = ForbiddenInInclude(words[0]))
        return error;
    if (words.size() != 3)
        return MakeError(u"English text and Learning language text needed after keyword", words[0]);
    if (words[1] == words[2])
        return MakeError(u"Needing translation from English for: ", words[1]);
    return CopyTranslated(words[0] + u" ", words[1], String());
}

ErrorInfo* ScriptParser::ReadModule(Words const& words, int)
{
    if (ErrorInfo* error = ForbiddenInInclude(words[0]))
        return error;
    if (words.size() != 3)
        return MakeError(u"Line must be: MODULE English-title <learning language>-title");
    return CopyTranslated(words[0] + u" ", words[1], String());
}

ErrorInfo* ScriptParser::ReadManifest(Words const& words, int)
{
    if (ErrorInfo* error = ForbiddenInInclude(words[0]))
        return error;
    if (words.size() != 3)
        return MakeError(u"English phrase and Learning language translation needed after keyword", words[0]);
    if (!module)
        return MakeError(u"MODULE must be declared before MANIFEST", words[0]);
    if (words[1] == words[2])
        return MakeError(u"MANIFEST needing translation from English: ", words[1]);
    return CopyTranslated(words[0] + u" ", words[1], String());
}

ErrorInfo* ScriptParser::ReadInclude(Words const& words, int lineNumber)
{
    if (words.size() != 2)
        return MakeError(u"INCLUDE needs file name");
    if (language.IsEmpty() || !module)
        return MakeError(u"INCLUDE cannot be called before LANGUAGE and MODULE keywords used");
    // The main file counts as one open file, so the check allows kMaxIncludeDepth includes nested
    // inside one another.
    if (openFiles.size() > static_cast<size_t>(kMaxIncludeDepth)) {
        String message(u"INCLUDE nested more than ");
        message << kMaxIncludeDepth << u" files deep:";
        return MakeError(message, words[1]);
    }
    if (includesRead >= kMaxIncludedFiles) {
        String message(u"INCLUDE reads more than ");
        message << kMaxIncludedFiles << u" files in all:";
        return MakeError(message, words[1]);
    }
    String path = IncludePath(words[1]);
    // A file already on the open stack would include itself without end. The same file read again
    // after it has closed is allowed.
    for (OpenFile const& open : openFiles) {
        if (open.path != path)
            continue;
        String message(u"INCLUDE of a file already being read, ");
        if (open.includedAtLine > 0)
            message << u"included at line " << open.includedAtLine << u":";
        else
            message << u"the script itself:";
        return MakeError(message, words[1]);
    }
    ++includesRead;
    bool wasCopying = copying;
    // Copying is off while the include is read, so only the INCLUDE line itself reaches the copy.
    copying = false;
    ErrorInfo* error = ReadFile(path, lineNumber);
    copying = wasCopying;
    if (error)
        return error;
    Copy(u"INCLUDE " + words[1]);
    return nullptr;
}

// The script's path up to and including "Modules" and a separator (else up to "Module",
// else its folder), the language, "Includes", a separator and the file name.
String ScriptParser::IncludePath(String const& fileName) const
{
    String const& scriptPath = openFiles.back().path;
    String separator = BaseFile::GetDirSeparator();
    String base;
    int at = scriptPath.Find(u"Modules" + separator);
    if (at >= 0) {
        // 7 is the length of "Modules". Example: "/x/Modules/a/m.txt" with separator "/", language
        // "Spanish" and file "f.txt" gives "/x/Modules/SpanishIncludes/f.txt", because the
        // language joins "Includes" directly.
        base = scriptPath.Left(static_cast<size_t>(at) + 7 + separator.Len());
    } else if ((at = scriptPath.Find(u"Module")) >= 0) {
        // 6 is the length of "Module", so the base ends right after that word, e.g.
        // "/x/Module1/m.txt" gives "/x/Module" followed by the language.
        base = scriptPath.Left(static_cast<size_t>(at) + 6);
    } else {
        int folderEnd = scriptPath.FindLast(separator);
        base = folderEnd >= 0 ? scriptPath.Left(static_cast<size_t>(folderEnd) + separator.Len()) : String();
    }
    return base + language + u"Includes" + separator + fileName;
}

ErrorInfo* ScriptParser::ReadShared(Words const& words, int)
{
    // A choice depth above zero means a Start-Choices of the previous item or group was left open.
    if (choiceDepth > 0)
        return MakeError(u"Start-Choices not closed by End-Choices in a previous Shared");
    if (words.size() != 2)
        return MakeError(u"Needs shared element name and no other word after keyword Shared");
    // Group names are unique within the module, including groups defined in includes.
    if (module->GetSharedTranslationGroup(words[1]).GetItem())
        return MakeError(u"There already exists (maybe in an include file) the shared element of name ",
                         words[1]);
    currentShared = nullptr;
    currentItem = nullptr;
    auto* group = new SharedTranslationGroup(module);
    module->AddToSharedTranslationGroups(group, words[1]);
    // Later Item and element lines go into this group until the next Shared, Start-Topic or
    // End-Topic.
    currentShared = group;
    Copy(u"Shared " + words[1]);
    return nullptr;
}

ErrorInfo* ScriptParser::ReadSpeak(Words const&, int)
{
    if (!currentTopic)
        return MakeError(u"No topic for SPEAK");
    if (!currentItem)
        return MakeError(u"No item for SPEAK");
    if (currentChoice)
        return MakeError(u"Cannot add SPEAK to current radom choice");
    if (currentShared)
        return MakeError(u"Cannot add SPEAK to current shared translation group");
    // Speak must come directly after its Item line.
    if (currentItem->GetElements().Size() > 0)
        return MakeError(u"SPEAK must be the sole element of an item");
    if (ErrorInfo* error = AddToContainer(ElementHandle(new SpeakElement(module))))
        return error;
    Copy(u"Speak");
    return nullptr;
}

ErrorInfo* ScriptParser::ReadStartTopic(Words const& words, int)
{
    if (currentTopic)
        return MakeError(u"Previous topic not yet concluded with an End-Topic declaration");
    if (words.size() < 3)
        return MakeError(u"New topic requires quoted descriptions");
    // A fourth word of BadAccent makes a BadAccentTopic, and SkipTuition sets skip tuition on a
    // plain topic. Any other fourth word, or any line of five or more words, applies neither.
    String fourth = words.size() == 4 ? words[3] : String();
    bool badAccent = fourth == u"BadAccent";
    currentTopic.reset(badAccent ? new BadAccentTopic(module) : new Topic(module));
    if (fourth == u"SkipTuition")
        currentTopic->SetSkipTuition();
    currentTopic->SetTitle(words[1]);
    currentItem = nullptr;
    currentShared = nullptr;
    currentChoice = nullptr;
    // Only BadAccent is carried into the copy; SkipTuition is dropped from it.
    return CopyTranslated(words[0] + u" ", words[1], badAccent ? String(u" BadAccent") : String());
}

ErrorInfo* ScriptParser::ReadEndTopic(Words const&, int)
{
    if (!currentTopic)
        return MakeError(u"No topic started for an End-Topic declaration to conclude");
    // The parser releases its own pointer as the module receives the topic.
    module->AddTopic(currentTopic.release());
    currentItem = nullptr;
    currentShared = nullptr;
    currentChoice = nullptr;
    Copy(u"End-Topic ");
    return nullptr;
}

ErrorInfo* ScriptParser::ReadItem(Words const& words, int)
{
    if (choiceDepth > 0)
        return MakeError(u"Previous item does not have a matching number of Start-Choices and End-Choices "
                         u"declarations");
    // A shared group being built takes precedence over the topic.
    TranslationGroup* group =
        currentShared ? static_cast<TranslationGroup*>(currentShared) : currentTopic.get();
    if (!group)
        return MakeError(
            u"A topic or shared translation group must be started before you can use keyword Item");
    if (words.size() < 3)
        return MakeError(
            u"Needs learning language and English language ordering numbers after keyword \"Item\"");
    AlphaNumericLabel englishLabel(words[2]);
    // Labels must rise strictly by the English-order word, words[2], compared as
    // AlphaNumericLabel. A repeated label fails.
    if (group->GetItems().Size() > 0 && !(group->PrevItemLabel() < englishLabel))
        return MakeError(u"Item label out of sequence, or possible duplicate");
    if (ErrorInfo* error = NoteItemOrElement(false))
        return error;
    auto* item = new Item(group, words[2]);
    // A new item drops any choice left current from the previous item.
    currentChoice = nullptr;
    if (ErrorInfo* error = group->AddItem(ItemHandle(item), words[1]))
        return error;
    currentItem = item;
    group->SetPrevItemLabel(englishLabel);
    Copy(u"Item " + words[1] + u" " + words[2]);
    return nullptr;
}

ErrorInfo* ScriptParser::NoteNesting(int depth)
{
    // The depth counts open choices plus the depth added by group calls.
    if (depth > kMaxNesting) {
        String message(u"Choices and shared group calls nested deeper than ");
        message << kMaxNesting << u" levels";
        return MakeError(message);
    }
    if (currentShared) {
        // Each shared group records the deepest nesting reached inside it, so a later call of the
        // group can add that depth to the caller's.
        int& deepest = groupCounts[currentShared].depth;
        if (depth > deepest)
            deepest = depth;
    }
    return nullptr;
}

namespace {

[[nodiscard]] ErrorInfo* BeyondBound(char16_t const* what, uint64_t bound, char16_t const* counted)
{
    String message(what);
    message << static_cast<long long>(bound) << counted;
    return MakeError(message);
}

} // namespace

ErrorInfo* ScriptParser::NoteItemOrElement(bool choice)
{
    if (!currentShared)
        return nullptr;
    GroupCounts& counts = groupCounts[currentShared];
    // Checked before counting, so a refused element leaves the counts unchanged.
    if (counts.expansion + 1 > kMaxGroupExpansion)
        return BeyondBound(u"Shared group expands to more than ", kMaxGroupExpansion,
                           u" items and elements with its calls");
    ++counts.expansion;
    ++counts.copySize;
    counts.choices = counts.choices || choice;
    return nullptr;
}

ErrorInfo* ScriptParser::NoteCall(SharedTranslationGroup const* called)
{
    auto const found = groupCounts.find(called);
    // A group that was never counted adds nothing.
    GroupCounts const callee = found == groupCounts.end() ? GroupCounts() : found->second;
    // Every call adds the callee's full expansion to the script total, whether or not the call
    // sits inside a group.
    moduleExpansion += callee.expansion;
    if (moduleExpansion > kMaxModuleExpansion)
        return BeyondBound(u"Shared group calls of the script expand to more than ", kMaxModuleExpansion,
                           u" items and elements");
    if (!currentShared) {
        // A call inside a shared group keeps its copy within the copies of that group.
        moduleCopies += callee.CopyKeptByACall();
        if (moduleCopies > kMaxModuleCopies)
            return BeyondBound(u"Shared group calls of the script keep copies of more than ",
                               kMaxModuleCopies, u" items and elements of groups with choices");
        return nullptr;
    }
    // Inside a group, the callee's expansion and kept copy are added to that group, so each later
    // call of this group counts them again.
    GroupCounts& counts = groupCounts[currentShared];
    counts.expansion += callee.expansion;
    if (counts.expansion > kMaxGroupExpansion)
        return BeyondBound(u"Shared group expands to more than ", kMaxGroupExpansion,
                           u" items and elements with its calls");
    counts.copySize += callee.CopyKeptByACall();
    counts.choices = counts.choices || callee.choices;
    return nullptr;
}

ErrorInfo* ScriptParser::NoteFileRead(LineParsableFile& file)
{
    bytesRead += file.GetFileSize();
    if (bytesRead <= kMaxScriptBytes)
        return nullptr;
    String message(u"Script and its includes larger than ");
    message << static_cast<unsigned long long>(kMaxScriptBytes) << u" bytes in all, reading";
    return MakeError(message, file.GetPath());
}

ErrorInfo* ScriptParser::ReadStartChoices(Words const& words, int)
{
    if (NothingOpen())
        return MakeError(u"A topic, item or shared item must be declared before you can use keyword",
                         words[0]);
    // At most one word may follow the keyword: the optional preset name.
    if (words.size() >= 3)
        return MakeError(u"Too many options");
    // Checked before the choice is added; choiceDepth + 1 is the depth the new choice would have.
    if (ErrorInfo* error = NoteNesting(choiceDepth + 1))
        return error;
    String name = words.size() == 2 ? words[1] : String();
    // A nested choice links to the current one as its parent, which End-Choices returns to.
    auto* choice = new RandomChoiceElement(module, currentChoice, name);
    if (ErrorInfo* error = AddToContainer(ElementHandle(choice)))
        return error;
    currentChoice = choice;
    ++choiceDepth;
    Copy(u"Start-Choices " + name);
    return nullptr;
}

ErrorInfo* ScriptParser::ReadEndChoices(Words const&, int)
{
    if (!currentChoice)
        return MakeError(u"End-Choices without matching Start-Choices");
    if (currentChoice->NoOfSubElements() == 0)
        return MakeError(u"No options added to random choice being ended");
    // Returns to the enclosing choice, or to null at the outermost level, so later elements go to
    // the item.
    currentChoice = currentChoice->GetParent();
    if (choiceDepth > 0)
        --choiceDepth;
    Copy(u"End-Choices ");
    return nullptr;
}

ErrorInfo* ScriptParser::ReadChoose(Words const& words, int)
{
    // The name is noted before the word count is checked. FinalChecks later requires a
    // Start-Choices of that name.
    if (words.size() >= 2)
        chooseNames.push_back(words[1]);
    if (words.size() != 2 && words.size() != 3)
        return MakeError(u"No preset choice name, or too many options given");
    String const& name = words[1];
    String typeWord = words.size() == 3 ? words[2] : String();
    auto type = PresetChoiceElement::Choose;
    // Record notes the name so that a later Replay of it is accepted. A Replay that comes earlier
    // in the script than its Record is refused.
    if (typeWord == u"Record") {
        recordedNames.insert(name);
        type = PresetChoiceElement::Record;
    } else if (typeWord == u"Replay") {
        if (!recordedNames.count(name))
            return MakeError(u"Preset choice name used as Replay before Record: ", name);
        type = PresetChoiceElement::Replay;
    } else if (!typeWord.IsEmpty()) {
        return MakeError(u"Wrong preset choice type given");
    }
    auto* preset = new PresetChoiceElement(module, name);
    preset->ChangeType(type);
    if (ErrorInfo* error = AddToContainer(ElementHandle(preset)))
        return error;
    Copy(u"Choose " + name + u" " + typeWord);
    return nullptr;
}

ErrorInfo* ScriptParser::ReadPhrase(Words const& words, int)
{
    if (NothingOpen())
        return MakeError(u"A topic, item or shared item must be declared before you can use keyword",
                         words[0]);
    if (words.size() != 3 && words.size() != 5)
        return MakeError(u"Learning language phrase and English translation phrase needed after keyword, and "
                         u"choice name if used must have following choice value",
                         words[0]);
    String learning = TrimmedPhrase(words[1]);
    String english = TrimmedPhrase(words[2]);
    String choiceData;
    ElementHandle phrase;
    // Five words add a choice name and value after the two phrases. The value is read as a number,
    // and its text is kept as it stands for the copy.
    if (words.size() == 5) {
        String choiceName = TrimmedPhrase(words[3]);
        int choiceValue = 0;
        words[4] >> choiceValue;
        phrase = ElementHandle(new FixedElement(module, learning, english, choiceName, choiceValue));
        choiceData = u" " + choiceName + u" " + words[4];
    } else {
        phrase = ElementHandle(new FixedElement(module, learning, english));
    }
    if (ErrorInfo* error = AddToContainer(phrase))
        return error;
    // The element is added before translating, so a failed translation still leaves it in the
    // container.
    if (!Copying())
        return nullptr;
    String translation;
    if (ErrorInfo* error = Translate(english, translation))
        return error;
    // The copy line puts the translation in the learning position, keeps the English, and adds any
    // choice data.
    Copy(words[0] + u" " + Quoted(translation) + u" " + Quoted(english) + choiceData);
    return nullptr;
}

ErrorInfo* ScriptParser::ReadSorter(Words const& words, int)
{
    if (words.size() < 5)
        return MakeError(
            u"Sorter requires trigger learning-language label, plus trigger phrase plus at least two "
            u"learning-language ordering labels",
            words[0]);
    // Outside a topic, a well-formed Sorter is accepted and ignored. Sorter lines are not written
    // to the copy.
    if (!currentTopic)
        return nullptr;
    VArray<AlphaNumericLabel> orderingLabels;
    // The ordering labels are words 3 onward, so five words give at least two.
    for (size_t i = 3; i < words.size(); ++i)
        orderingLabels.Add(words[i]);
    currentTopic->AddSorter(new ComponentSorter(words[1], words[2], orderingLabels));
    return nullptr;
}

ErrorInfo* ScriptParser::ReadFilter(Words const& words, int)
{
    if (words.size() >= 2 && words[1] != u"Native" && words[1] != u"Learning")
        return MakeError(words[1], u"is misspelt. Should be Native or Learning");
    if (words.size() != 4)
        return MakeError(words[0],
                         u"requires Native/Learning, plus phrase to search for, plus phrase to substitute");
    // Outside a topic the filter is accepted and dropped. Filter lines are not written to the
    // copy.
    if (currentTopic)
        currentTopic->AddFilter(new Filter(words[1] == u"Native", words[2], words[3]));
    return nullptr;
}

ErrorInfo* ScriptParser::ReadGenderDependency(Words const& words, int)
{
    if (words.size() != 2)
        return MakeError(words[0],
                         u"requires learning order item number on which this item is gender dependent");
    if (!currentItem)
        return MakeError(words[0], u"needs to be declared for an Item");
    currentItem->SetLearningGenderDependency(words[1]);
    Copy(u"GenderDependencyOf " + words[1]);
    return nullptr;
}

ErrorInfo* ScriptParser::ReadVerb(Words const&, int)
{
    return MakeError(u"Verb keyword currently unsupported");
}

ErrorInfo* ScriptParser::ReadGroupCall(Words const& words, int)
{
    // The call keeps the module's own text of the name, shared by all its calls.
    String name = words.empty() ? String() : words[0];
    SharedGroupHandle group = module->GetSharedTranslationGroup(name, &name);
    if (!group.GetItem())
        return MakeError(u"Unrecognised keyword (possibly mis-spelt shared group name?)", name);
    if (!currentItem)
        return MakeError(u"No current item to add shared group element of name", name);
    // Its translation would call itself without end.
    if (group.GetItem() == currentShared)
        return MakeError(u"Shared group cannot call itself:", name);
    auto const called = groupCounts.find(group.GetItem());
    // The nesting is the open choices, plus one for the call, plus the deepest nesting inside the
    // called group. For example, two open choices calling a group of depth 1 give 4.
    if (ErrorInfo* error =
            NoteNesting(choiceDepth + 1 + (called == groupCounts.end() ? 0 : called->second.depth)))
        return error;
    if (ErrorInfo* error = NoteCall(group.GetItem()))
        return error;
    // The call element goes into the open choice if there is one, else into the current item,
    // which was checked above.
    if (ErrorInfo* error = AddToContainer(ElementHandle(new GroupCallElement(module, currentItem, name))))
        return error;
    Copy(name);
    return nullptr;
}

} // namespace ZEP
