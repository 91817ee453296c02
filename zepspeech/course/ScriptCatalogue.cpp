// Reading the titles, descriptions and version of a course script into the catalogue.
#include "zepspeech/course/LanguageCombo.h"
#include "zepspeech/course/PurchasableCombo.h"
#include "zepspeech/course/ScriptParser.h"

#include "ScriptLines.h"

namespace ZEP {

namespace {

// Takes the catalogue texts of one line; other lines, and these keywords with other word
// counts, are passed over.
void ReadCatalogueLine(std::vector<String> const& words, PurchasableLevel& level, PurchasableModule& module)
{
    // Word order differs by keyword. LEVEL is followed by a number and then two texts, so its
    // titles are words 3 and 2. The other keywords have no number, so their texts are words 2 and
    // 1.
    String const& keyword = words[0];
    size_t count = words.size();
    if (keyword == u"LEVEL" && count == 4) {
        level.SetTitles(words[3], words[2]);
    } else if (keyword == u"LEVEL-MANIFEST" && count == 3) {
        level.SetDescriptions(words[2], words[1]);
    } else if (keyword == u"MODULE" && count == 3) {
        module.SetTitles(words[2], words[1]);
    } else if (keyword == u"MANIFEST" && count == 3) {
        module.SetDescriptions(words[2], words[1]);
    } else if (keyword == u"VERSION") {
        int version = 0;
        if (count == 2)
            words[1] >> version;
        module.SetSoftwareVersion(version);
    } else if (keyword == u"Start-Topic" && count >= 3) {
        module.AddTopicTitle(words[2], words[1]);
    }
}

[[nodiscard]] ErrorInfo* ReadCatalogueLines(String path, PurchasableLevel& level, PurchasableModule& module)
{
    LineParsableFile file(path, nullptr);
    if (ErrorInfo* error = OpenScriptFile(file))
        return error;
    String line;
    for (;;) {
        ErrorInfo* error = nullptr;
        // NextLine returns 0 at the end of the file. Reading then ends with a null result, or with
        // the reading error if there is one.
        if (file.NextLine(line, error) == 0 || error)
            return error;
        line.TrimAll();
        std::vector<String> words = SplitWords(line);
        if (!words.empty())
            ReadCatalogueLine(words, level, module);
    }
}

} // namespace

ErrorInfo* ScriptParser::CatalogueParse(String path, PurchasableCombo& combo, String, int moduleNumber)
{
    int gradeNumber = 0;
    int levelNumber = 0;
    int number = 0;
    String numberText;
    numberText << moduleNumber;
    // The decimal text of moduleNumber is split into grade, level and module numbers. A refusal
    // returns before anything is added to the combo.
    if (ErrorInfo* refused = LanguageCombo::ParseModuleStr(numberText, gradeNumber, levelNumber, number))
        return refused;
    PurchasableGrade grade(gradeNumber);
    PurchasableLevel level(levelNumber);
    PurchasableModule module(number);
    // The module is added to the combo even when reading failed, with whatever texts were read
    // before the error. The error is still returned.
    ErrorInfo* error = ReadCatalogueLines(path, level, module);
    level.AddPurchasableModule(module);
    grade.AddPurchasableLevel(level);
    combo.AddPurchasableGrade(grade);
    return error;
}

} // namespace ZEP
