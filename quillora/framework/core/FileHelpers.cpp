// Zip archives over JUCE's zip reader and builder, and Base64 files.
#include "framework/FileHelpers.h"

#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "zepgen/Encodings.h"
#include "zepgen/Files.h"
#include "zeputil/SystemHelpers.h"

namespace ZEP {

namespace {

juce::String ToJuce(String const& text) { return juce::String::fromUTF8(ToStdUTF8(text).c_str()); }
String FromJuce(juce::String const& text) { return FromStdUTF8(text.toStdString()); }

// An archive without entries is only a bare end record (22 bytes, "PK\5\6", no comment).
bool IsEmptyArchive(juce::File const& file)
{
    juce::MemoryBlock bytes;
    if (file.getSize() != 22 || !file.loadFileAsData(bytes))
        return false;
    auto const* b = static_cast<unsigned char const*>(bytes.getData());
    return b[0] == 0x50 && b[1] == 0x4B && b[2] == 0x05 && b[3] == 0x06;
}

} // namespace

ErrorInfo* ExtractZip(String zipPath, String folder)
{
    juce::File archive(ToJuce(zipPath));
    if (!archive.existsAsFile())
        return MakeError(String(u"Zip file not found:"), zipPath);
    juce::ZipFile zip(archive);
    if (zip.getNumEntries() == 0) {
        if (IsEmptyArchive(archive))
            return nullptr;
        return MakeError(String(u"Not a zip archive:"), zipPath);
    }
    juce::File target(ToJuce(folder));
    for (int i = 0; i < zip.getNumEntries(); ++i) {
        juce::Result result = zip.uncompressEntry(i, target, juce::ZipFile::OverwriteFiles::yes,
                                                  juce::ZipFile::FollowSymlinks::no);
        if (result.failed())
            return MakeError(FromJuce(result.getErrorMessage()));
    }
    return nullptr;
}

ErrorInfo* CreateZip(String sourceFile, String zipPath)
{
    juce::File source(ToJuce(sourceFile));
    juce::File archive(ToJuce(zipPath));
    // The output stream continues an existing file: start from nothing.
    if (archive.exists() && !archive.deleteFile())
        return MakeError(String(u"Unable to write zip"), zipPath);

    juce::ZipFile::Builder builder;
    builder.addFile(source, 0, ToJuce(String(u".\\") + RemoveLeadPath(sourceFile)));
    juce::FileOutputStream out(archive, 16384);
    if (out.failedToOpen())
        return MakeError(String(u"Unable to write zip"), zipPath);
    bool written = builder.writeToStream(out, nullptr);
    out.flush();
    if (!written || out.getStatus().failed())
        return MakeError(String(u"Unable to write zip"));
    return nullptr;
}

ErrorInfo* Base64EncodeFile(String sourceFile, String targetFile, uint64_t& length)
{
    ReadableFile in(sourceFile, nullptr);
    if (ErrorInfo* error = in.Open())
        return error;
    uint64_t size = in.GetFileSize();
    if (size > 0xFFFFFFFFull)
        return MakeError(String(u"File too large to encode:"), sourceFile);
    unsigned int n = static_cast<unsigned int>(size);
    std::vector<char> bytes(n ? n : 1);
    if (n)
        if (ErrorInfo* error = in.ReadFile(bytes.data(), static_cast<size_t>(n)))
            return error;
    in.Close();

    unsigned int room = CalculateRequiredEncodeOutputBufferSize(n);
    if (room == 0xFFFFFFFFu)
        return MakeError(String(u"File too large to encode:"), sourceFile);
    std::vector<char> text(room);
    Base64EncodeBuffer(bytes.data(), n, text.data());

    WriteableFile out(targetFile, nullptr);
    if (ErrorInfo* error = out.Open(false))
        return error;
    length = std::char_traits<char>::length(text.data());
    ErrorInfo* error = length ? out.WritePrecise(text.data(), static_cast<size_t>(length)) : nullptr;
    return SafeConcat(error, out.Close());
}

} // namespace ZEP
