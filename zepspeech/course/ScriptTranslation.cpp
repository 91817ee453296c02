// The translated copy of a course script and its indenting.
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

// The copy is written beside the output and renamed over it once complete.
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
    static_cast<String&>(*output) = copyText;
    copyText.SetEmpty();
    ErrorInfo* error = output->FlushFile(false, BaseFile::Utf8);
    error = SafeConcat(error, output->Close());
    if (error)
        return error;
    String partial = output->GetPath();
    output.reset();
    if (std::rename(ToStdUTF8(partial).c_str(), ToStdUTF8(outputPath).c_str()) != 0)
        return MakeError(u"Cannot put the translated copy in place:", outputPath)
            ->AppendText(FromStdUTF8(std::strerror(errno)));
    return nullptr;
}

// A copy not put in place is removed; an earlier copy at the output stays as it was.
void ScriptParser::DropCopy()
{
    copyText.SetEmpty();
    if (!output)
        return;
    String partial = output->GetPath();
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
