// Text collected in memory and written out, lines read from a text file, files as Base64.
#include "zepgen/Files.h"

namespace ZEP {

// --- FormatableTextFile ----------------------------------------------------------------

FormatableTextFile::FormatableTextFile(String path, FileMedium* medium)
    : BaseFile(path, medium), WriteableFile(path, medium)
{
    SetBufferIncrementSize(60000);
}

FormatableTextFile::~FormatableTextFile() {}

ErrorInfo* FormatableTextFile::FlushFile(bool writeNul, BOM bom)
{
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
    return SafeConcat(flushed, BaseFile::Close());
}

} // namespace ZEP
