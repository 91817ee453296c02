// Text collected in memory and written out, lines read from a text file, files as Base64.
#include "zepgen/Files.h"

#include <memory>

#include "zepgen/Encodings.h"

namespace ZEP {

// --- LineParsableFile ------------------------------------------------------------------

LineParsableFile::LineParsableFile(String path, FileMedium* medium)
    : BaseFile(path, medium)
    , ReadableFile(path, medium)
    , parser(nullptr)
    , current(-1)
    , atEnd(false)
    , keepLines(true)
{
    lines.SetCapacityIncrease(100);
}

LineParsableFile::~LineParsableFile() { delete parser; }

int LineParsableFile::NextLine(String& line, ErrorInfo*& error, int skip)
{
    error = nullptr;
    if (!parser) {
        String text;
        error = ReadTextFile(text);
        if (error)
            return 0;
        parser = new ParsableText(text);
        parser->SetLineSeparated(true);
        // The list of lines is sized once for all of them.
        size_t const count = static_cast<size_t>(parser->CountElements());
        if (count > 100 && keepLines)
            lines.SetCapacityIncrease(count);
    }
    if (!keepLines)
        return NextLineNotKept(line, skip);
    long target = static_cast<long>(current) + skip + 1;
    if (target < 0)
        return 0;
    if (target < static_cast<long>(lines.Size())) {
        current = static_cast<int>(target);
        line = lines[static_cast<size_t>(target)];
        return current + 1;
    }
    if (atEnd)
        return 0;
    // Parses forward until the target is cached, keeping every line passed on the way; the last
    // one taken is the target. Running out sets atEnd, so later requests beyond the cache return 0
    // without parsing.
    while (static_cast<long>(lines.Size()) <= target) {
        String taken;
        if (!parser->GetNextElem(&taken, 0)) {
            atEnd = true;
            return 0;
        }
        lines.Add(taken);
        line = taken;
    }
    current = static_cast<int>(target);
    return current + 1;
}

int LineParsableFile::NextLineNotKept(String& line, int skip)
{
    // A negative skip returns 0 without marking the end, since no going back is possible; the
    // parser running out marks atEnd.
    if (skip < 0 || atEnd || !parser->GetNextElem(&line, skip)) {
        atEnd = atEnd || skip >= 0;
        return 0;
    }
    // The parser's place is the line's number: nothing here can move it back.
    current = static_cast<int>(parser->currentElement) - 1;
    return current + 1;
}

int LineParsableFile::GetLine(String& line, int number)
{
    // Only cached lines are reachable. Number 0 returns -1; any other number outside the cache
    // returns 0 and empties line.
    if (number < 1 || static_cast<size_t>(number) > lines.Size()) {
        line = String();
        return number == 0 ? -1 : 0;
    }
    line = lines[static_cast<size_t>(number - 1)];
    // Makes the line current, so the next NextLine with skip 0 gives the line after it.
    current = number - 1;
    return number;
}

void LineParsableFile::PutBack()
{
    // With kept lines, the next NextLine with skip 0 then returns the same line again; at -1
    // nothing changes.
    if (current >= 0)
        --current;
}

// --- FormatableTextFile ----------------------------------------------------------------

FormatableTextFile::FormatableTextFile(String path, FileMedium* medium)
    : BaseFile(path, medium)
    , WriteableFile(path, medium)
{
    SetBufferIncrementSize(60000);
}

FormatableTextFile::~FormatableTextFile() {}

ErrorInfo* FormatableTextFile::FlushFile(bool writeNul, BOM bom)
{
    // An empty buffer writes nothing. Write or flush errors return before SetEmpty, so the text
    // stays buffered.
    if (IsEmpty())
        return nullptr;
    if (ErrorInfo* error = WriteTextFile(*this, writeNul, bom))
        return error;
    if (ErrorInfo* error = FlushOpenedFile())
        return error;
    SetEmpty();
    return nullptr;
}

ErrorInfo* FormatableTextFile::Close()
{
    ErrorInfo* flushed = FlushFile(true, Utf8);
    // BaseFile::Close runs even when the flush failed, and both results go to SafeConcat.
    return SafeConcat(flushed, BaseFile::Close());
}

// --- ConvertFileToBase64 ---------------------------------------------------------------

ErrorInfo* ConvertFileToBase64(String path, pair<size_t, char const*>& out)
{
    // Cleared first, so every error return leaves no size and no pointer.
    out.first = 0;
    out.second = nullptr;
    ReadableFile file(path, nullptr);
    if (ErrorInfo* error = file.Open())
        return error;
    unsigned int n = static_cast<unsigned int>(file.GetFileSize());
    // At least one byte is allocated, so an empty file still has a buffer.
    std::unique_ptr<char[]> data(new char[n ? n : 1]);
    if (ErrorInfo* error = file.ReadFile(data.get(), n))
        return error;
    size_t size = CalculateRequiredEncodeOutputBufferSize(n);
    // Two extra bytes for the CR LF after the encoded text; out.first counts them, and the caller
    // owns the new[] buffer.
    char* buffer = new char[size + 2];
    Base64EncodeBuffer(data.get(), n, buffer);
    buffer[size] = '\r';
    buffer[size + 1] = '\n';
    out.first = size + 2;
    out.second = buffer;
    return nullptr;
}

} // namespace ZEP
