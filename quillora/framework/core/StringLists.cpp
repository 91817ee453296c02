// Lists of names kept as ".cfg" text files in the user data folder.
#include "framework/BasicApplication.h"

#include <filesystem>

#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/ErrorLog.h"

namespace ZEP {

String BasicApplication::SanitiseListName(String name)
{
    String out = name;
    for (size_t i = 0; i < out.Len(); ++i) {
        char16_t c = out[i];
        bool keep = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        if (!keep)
            out[i] = u'x';
    }
    return out;
}

String BasicApplication::ListPath(String name) const
{
    return dataFolder + BaseFile::GetDirSeparator() + SanitiseListName(name) + u".cfg";
}

void BasicApplication::ReadStringList(String name, VArray<String, String>& list)
{
    list.DestroyAll();
    // Only a regular file is read: a pipe would never end, a folder or a link is no list.
    std::error_code failed;
    auto const status =
        std::filesystem::symlink_status(std::filesystem::path(ToStdUTF8(ListPath(name))), failed);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        ErrorInfo* error = MakeError(String(u"A list is not a file:"), ListPath(name));
        LogAndResetError(error);
        return;
    }
    LineParsableFile file(ListPath(name), nullptr);
    if (ErrorInfo* error = file.Open()) {
        delete error; // no list yet
        return;
    }
    String line;
    ErrorInfo* error = nullptr;
    while (file.NextLine(line, error, 0) > 0) {
        line.TrimAll();
        if (!line.IsEmpty())
            list.Add(line);
    }
    LogAndResetError(error);
}

ErrorInfo* BasicApplication::WriteStringList(String name, VArray<String, String> const& list)
{
    String text;
    for (size_t i = 0; i < list.Size(); ++i)
        text << list[i] << newline;
    return ReplaceTextFile(ListPath(name), text, true, BaseFile::Utf8);
}

} // namespace ZEP
