// Interface translations: the bundle of a language fetched once into "Downloads", unpacked,
// split into the native-strings files of "ResStrings" and loaded.
#include "app/TranslationBundle.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/TessaryApp.h"
#include "framework/FileHelpers.h"
#include "framework/ZipArchive.h"
#include "store/ServiceEndpoints.h"
#include "zepgen/Directory.h"
#include "zepgen/Encodings.h"
#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/SystemHelpers.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;

namespace {

// Every path in this file is joined with the platform's directory separator.
String Sep() { return ZEP::BaseFile::GetDirSeparator(); }

// Creates the folder when missing; a failure comes back as an error the caller must pass on or
// free.
[[nodiscard]] ErrorInfo* EnsureFolder(String folder)
{
    return ZEP::DiscDirectory(folder, ZEP::Directory::ListFiles, u"*.*").EnsureExists();
}

// One file named in the bundle, with its relative path as written in the header and its lines in
// order, without the end marker.
struct Section {
    String path;
    std::vector<String> lines;
};

// The sections of the bundle, every path checked, before anything is written.
[[nodiscard]] ErrorInfo* ReadSections(String textPath, String language, std::vector<Section>& sections)
{
    ZEP::LineParsableFile in(textPath, nullptr);
    if (ErrorInfo* error = in.Open())
        return error;
    // The size is checked before any line is read, so an oversized bundle fails without being
    // parsed.
    if (in.GetFileSize() > kMaxBundleBytes)
        return ZEP::MakeError(String(u"Translation bundle is larger than allowed:"), textPath);
    // For "French" the only headers allowed are "ResStrings/French_html.txt" and
    // "ResStrings/French.txt".
    String const pages = String(u"ResStrings/") + language + u"_html.txt";
    String const general = String(u"ResStrings/") + language + u".txt";
    bool open = false;
    String line;
    ErrorInfo* error = nullptr;
    int number = 0;
    // The loop ends on a return of zero or less; a read failure is reported through error, which
    // is checked after the loop.
    while ((number = in.NextLine(line, error)) > 0) {
        if (static_cast<size_t>(number) > kMaxBundleLines)
            return ZEP::MakeError(String(u"Translation bundle has more lines than allowed:"), textPath);
        // Outside a section, the line is a header: it is trimmed and its backslashes are turned
        // into slashes, so "ResStrings\French.txt " matches "ResStrings/French.txt".
        if (!open) {
            String path = line;
            path.TrimAll();
            for (size_t i = 0; i < path.Len(); ++i)
                if (path[i] == u'\\')
                    path[i] = u'/';
            // Any other header, including a blank line between sections, fails the whole read
            // before anything is written.
            if (path != pages && path != general)
                return ZEP::MakeError(String(u"Translation bundle names a file it may not write:"), line);
            sections.push_back(Section{path, {}});
            open = true;
        } else if (line.Find(kBundleEndOfFile) >= 0) {
            open = false;
        } else {
            // sections cannot be empty here, because open is set only right after a push_back.
            sections.back().lines.push_back(line);
        }
    }
    if (error)
        return error;
    // A last section with no end marker is refused, so a truncated bundle writes nothing.
    if (open)
        return ZEP::MakeError(String(u"Translation bundle ends inside a file:"), sections.back().path);
    return nullptr;
}

[[nodiscard]] ErrorInfo* WriteSection(Section const& section, String targetFolder)
{
    // The checked slash path is converted to the platform's separators and placed under
    // targetFolder.
    String const path = targetFolder + Sep() + ZEP::CorrectPathSeparators(section.path);
    // The path always contains a separator after targetFolder, so FindLast finds one and the
    // folder is everything before it.
    String const folder = path.Left(static_cast<size_t>(path.FindLast(Sep())));
    if (ErrorInfo* error = EnsureFolder(folder))
        return error;
    String text;
    // Every line, including the last, ends with CR LF.
    for (String const& line : section.lines)
        text << line << u"\r\n";
    return ZEP::ReplaceTextFile(path, text, false, ZEP::BaseFile::Utf8);
}

// The archive must hold the language's text file and nothing else.
[[nodiscard]] ErrorInfo* CheckBundleArchive(String zipPath, String language)
{
    // The archive is opened read-only. O_CLOEXEC keeps the descriptor out of child processes, and
    // O_NONBLOCK stops the open from waiting on a special file.
    int const fd = ::open(ZEP::ToStdUTF8(zipPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return ZEP::MakeError(String(u"Zip file not found:"), zipPath);
    std::vector<ZEP::zip::Entry> entries;
    std::string problem;
    bool notArchive = false;
    bool const read = ZEP::zip::ReadDirectory(ZEP::zip::FileInput(fd), entries, problem, notArchive);
    ::close(fd);
    if (!read)
        return ZEP::MakeError(String(u"Not a translation bundle:"), zipPath);
    // The archive must hold exactly one entry, named after the language. For "French" that is
    // "French.txt"; a second entry, even a folder, is refused.
    if (entries.size() != 1 || entries[0].name != ZEP::ToStdUTF8(language) + ".txt")
        return ZEP::MakeError(String(u"Translation bundle holds other files:"), zipPath);
    // The size the archive states is held to the same limit that ReadSections applies to the
    // unpacked text.
    if (entries[0].size > kMaxBundleBytes)
        return ZEP::MakeError(String(u"Translation bundle is larger than allowed:"), zipPath);
    return nullptr;
}

[[nodiscard]] ErrorInfo* WriteBytes(String path, void const* bytes, size_t n)
{
    return ZEP::ReplaceFile(path, {{bytes, n}});
}

// The last component of a name from the service; empty when it is no plain file name.
String PlainFileName(String name)
{
    // Cuts at the last slash of either kind: "x/y\\fr.zip" gives "fr.zip", and a name with no
    // slash is kept whole.
    int const slash = std::max(name.FindLast(u"/"), name.FindLast(u"\\"));
    name = name.Mid(static_cast<size_t>(slash + 1));
    // "dir/", "." and ".." come out empty, so a name can never point outside the folder.
    if (name.IsEmpty() || name == u"." || name == u"..")
        return String();
    return name;
}

} // namespace

// Every section is read and checked before any file is written. Writing stops at the first
// failure, and files already replaced stay replaced.
ErrorInfo* SplitTranslationBundle(String textPath, String targetFolder, String language)
{
    std::vector<Section> sections;
    if (ErrorInfo* error = ReadSections(textPath, language, sections))
        return error;
    // A path named twice is written twice, so the later section's lines win.
    for (Section const& section : sections)
        if (ErrorInfo* error = WriteSection(section, targetFolder))
            return error;
    return nullptr;
}

// Checks the downloaded archive, extracts it into Downloads beside itself, then splits the text
// into dataFolder.
ErrorInfo* TessaryApp::UnpackTranslations(String language)
{
    String const downloads = dataFolder + Sep() + u"Downloads";
    String const zipPath = downloads + Sep() + language + u".zip";
    // The check runs before extraction, so an archive with extra entries is never unpacked.
    if (ErrorInfo* error = CheckBundleArchive(zipPath, language))
        return error;
    if (ErrorInfo* error = ZEP::ExtractZip(zipPath, downloads))
        return error;
    // The text is read from the one name the check allowed, Downloads/<language>.txt.
    return SplitTranslationBundle(downloads + Sep() + language + u".txt", dataFolder, language);
}

ErrorInfo* TessaryApp::FetchTranslations(String language)
{
    ZEP::SoapHandle request = MakeServiceRequest(
        endpoint::kGetTranslations, {{u"Rg", userEmail}, {u"DeviceID", deviceCode}, {u"Language", language}});
    // The request's error is logged and freed, and only the message built from it is returned.
    if (ErrorInfo* error = SendServiceRequest(*this, request)) {
        // Nothing answering is told in the words of the language asked for.
        String const text = FailedRequestText(request, *error, NoAnswer(language),
                                              ZEP::NATIVE(u"The request to the Quillora service failed:"));
        ZEP::LogAndResetError(error);
        return ZEP::MakeError(text);
    }
    ZEP::XMLTag* top = request.GetItem()->TopTag();
    ZEP::XMLTag* info = top ? top->FindNestedTag(u"TranslationsInfo") : nullptr;
    ZEP::XMLTag* name = info ? info->FindNestedTag(u"Filename") : nullptr;
    ZEP::XMLTag* data = info ? info->FindNestedTag(u"Data") : nullptr;
    String const fileName = name ? PlainFileName(name->GetValue()) : String();
    // The answer must hold TranslationsInfo with exactly two nested tags, Filename and Data, and a
    // usable plain file name.
    if (!info || info->NoOfNestedTags() != 2 || !data || fileName.IsEmpty())
        return ZEP::MakeError(String(u"Translations not found"));

    String const downloads = dataFolder + Sep() + u"Downloads";
    if (ErrorInfo* error = EnsureFolder(downloads))
        return error;
    std::string const text = ZEP::ToStdUTF8(data->GetValue());
    // The Base64 of an archive no larger than the text it may unpack to.
    if (text.size() > (kMaxBundleBytes / 3 + 1) * 4)
        return ZEP::MakeError(String(u"Translation bundle is larger than allowed"));
    // The undecoded text is saved under the service's file name before decoding.
    if (ErrorInfo* error = WriteBytes(downloads + Sep() + fileName, text.data(), text.size()))
        return error;
    std::vector<char> bytes(ZEP::CalculateRequiredDecodeOutputBufferSize(text.c_str()) + 1);
    // n is the decoded length, and only those bytes go into the archive file.
    unsigned const n = ZEP::Base64DecodeBuffer(text.c_str(), bytes.data());
    return WriteBytes(downloads + Sep() + language + u".zip", bytes.data(), n);
}

ErrorInfo* TessaryApp::LoadTranslations(String language)
{
    if (language != u"English") {
        // The name makes file names: only a language of the table.
        ErrorInfo* error = languageTable.Find(language) < 0
            ? ZEP::MakeError(String(u"No interface language:"), language)
            : UnpackTranslations(language);
        // When a language from the table fails to unpack, for instance because its archive is not
        // there yet, the bundle is downloaded once and unpacked again. A language outside the
        // table goes straight to the error.
        if (error && languageTable.Find(language) >= 0) {
            delete error;
            DisplayWait::SetMessage(ZEP::NATIVE(u"Loading Translations"));
            error = FetchTranslations(language);
            if (!error)
                error = UnpackTranslations(language);
        }
        if (error) {
            // A download the disk refuses is told with the folder, the cause and what to do.
            String const refusal = ZEP::DiskRefusal(*error);
            // When the disk refused the write, the message names the Downloads folder and the
            // refusal; otherwise the error's own text is used.
            String const cause = refusal.IsEmpty()
                ? error->Text()
                : ZEP::NATIVE(u"The translations cannot be saved in this folder:") + u" " + dataFolder +
                    Sep() + u"Downloads\n" + refusal;
            ZEP::LogAndResetError(error);
            return ZEP::MakeError(cause);
        }
    }
    // English skips every file step and goes straight to loading strings and setting the tab
    // captions.
    LoadNativeStrings(language);
    SetUpTabs();
    UpdateTabButtons();
    return nullptr;
}

// Replaces the four blank captions set at construction; their order gives tabs 1 to 4 as
// OnTabSelected handles them.
void TessaryApp::SetUpTabs()
{
    ZEP::VArray<String, String> names;
    for (char16_t const* name : {u"Audio", u"Help", u"Office", u"More"})
        names.Add(String(name));
    SetTabNames(names);
}
