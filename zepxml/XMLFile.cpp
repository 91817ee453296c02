// Reading and writing documents as files.
#include "zepgen/Files.h"
#include "zepxml/XML.h"

namespace ZEP {

ErrorInfo* XML::ReadFile(String path)
{
    top->Remove();
    String text;
    {
        ReadableFile file(path, nullptr);
        ErrorInfo* error = file.Open();
        if (!error)
            error = file.ReadTextFile(text);
        delete file.Close();
        if (error)
            return error;
    }
    return ReadText(text);
}

ErrorInfo* XML::Write(String path) const
{
    FormatableTextFile file(path, nullptr);
    ErrorInfo* error = file.Open(false);
    if (error)
        return error;
    Write(file);
    error = file.FlushFile(false, BaseFile::Utf8);
    return SafeConcat(error, file.Close());
}

void XML::Write(FormatableTextFile& file) const { top->WriteText(file, 0); }

} // namespace ZEP
