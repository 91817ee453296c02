// The translated copy of a course script and its indenting.
#include "zepgen/ReplaceFile.h"
#include "zepspeech/course/ScriptParser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zepgen/Files.h"
#include "zepgen/ParsableText.h"

namespace ZEP {

namespace {

bool StartsWith(String const& text, char16_t const* start)
{
    String prefix(start);
    return text.Left(prefix.Len()) == prefix;
}

} // namespace

void ScriptParser::Copy(String const& line)
{
    if (copying)
        copyText << line << newline;
}

ErrorInfo* ScriptParser::Translate(String const& english, String& translation) const
{
    if (!copying)
        return nullptr;
    if (!callback) {
        translation = english;
        return nullptr;
    }
    return callback(targetLanguage, english, translation);
}

ErrorInfo* ScriptParser::CopyTranslated(String const& front, String const& english, String const& back)
{
    if (!copying)
        return nullptr;
    String translation;
    if (ErrorInfo* error = Translate(english, translation))
        return error;
    String line = front + u"\"" + english + u"\" \"" + translation + u"\"" + back;
    Copy(line);
    return nullptr;
}

// The copy is kept in memory and put in place whole by the safe write once the script was
// read; the file made beside the output at the start only shows early that it can be written.
ErrorInfo* ScriptParser::OpenCopy()
{
    output.reset(new FormatableTextFile(outputPath + u".partial", nullptr));
    ErrorInfo* error = output->Open(false);
    if (error)
        output.reset();
    return error;
}

ErrorInfo* ScriptParser::FinishCopy()
{
    if (!output)
        if (ErrorInfo* error = OpenCopy())
            return error;
    TabifyText(copyText);
    ErrorInfo* error = ReplaceTextFile(outputPath, copyText, false, BaseFile::Utf8);
    copyText.SetEmpty();
    DropCopy();
    return error;
}

// The file made beside the output is removed; an earlier copy at the output stays as it was
// unless FinishCopy replaced it.
void ScriptParser::DropCopy()
{
    copyText.SetEmpty();
    if (!output)
        return;
    String partial = output->GetPath();
    DiscardError(output->Close()); // empty: nothing was written to it
    output.reset();
    std::remove(ToStdUTF8(partial).c_str());
}

void TabifyText(String& text)
{
    if (text.IsEmpty())
        return;
    ParsableText lines(text);
    lines.SetLineSeparated(true);
    String indented;
    int level = 0;
    String line;
    while (lines.GetNextElem(&line, 0)) {
        line.TrimLeft();
        if (line.Find(u"ERROR: ") >= 0)
            continue;
        bool blockStart = StartsWith(line, u"Item") || StartsWith(line, u"Shared");
        int used = 0;
        if (!blockStart && !StartsWith(line, u"#") && !StartsWith(line, u"Start-Topic") &&
            !StartsWith(line, u"End-Topic")) {
            used = level;
            if (line.Find(u"End-Choices") >= 0)
                used = level > 0 ? level - 1 : 0;
        }
        for (int i = 0; i < used; ++i)
            indented << u'\t';
        indented << line << newline;
        if (blockStart)
            level = 1;
        else if (line.Find(u"Start-Choices") >= 0)
            level = used + 1;
        else
            level = used;
    }
    text = indented;
}

} // namespace ZEP
