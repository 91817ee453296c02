// Translation bundles: the native-strings file "<Language>.txt" of the data folder as the one
// section "ResStrings/<Language>.txt" of a bundle text, zipped and Base64-encoded.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "service/Base64Text.h"
#include "service/Handlers.h"
#include "service/ZipWriter.h"

namespace service {

// Accepts only 1 to 40 ASCII letters, so "English" passes while "pt-BR", "../x" or "" fail;
// BundleOf relies on this before any comparison.
bool IsLanguageName(std::string const& text)
{
    if (text.empty() || text.size() > 40)
        return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

namespace {

// The bundle file of the language, found by listing the folder: the request's text is only
// compared with the names there, never made into a path.
std::optional<std::filesystem::path> BundleOf(std::string const& folder, std::string const& language)
{
    if (folder.empty() || !IsLanguageName(language))
        return std::nullopt;
    // With the error_code overloads, a missing or unreadable folder or entry ends the search with
    // no throw, giving nullopt.
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file(error) && entry.path().filename().string() == language + ".txt")
            return entry.path();
    return std::nullopt;
}

} // namespace

std::optional<std::vector<std::string>> TranslationsOf(std::string const& dataFolder,
                                                       std::string const& language,
                                                       std::vector<std::string> const& english)
{
    auto bundle = BundleOf(dataFolder, language);
    if (!bundle)
        return std::nullopt;
    // One slot per English text, in the same order; a text with no pair in the file stays "".
    std::vector<std::string> native(english.size());
    // emplace keeps the first index of a duplicated English text, so only that slot is filled and
    // later duplicates stay "".
    std::map<std::string, size_t> wanted;
    for (size_t i = 0; i < english.size(); ++i)
        wanted.emplace(english[i], i);
    std::ifstream in(*bundle, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A byte-order mark is stripped from any line, not only the first.
        if (line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        // "english" "native"
        size_t const split = line.find("\" \"");
        // Example: "Save" "Speichern" (18 chars) has split 5; the key is substr(1, 4) = Save and
        // the native text is substr(8, 18-5-4 = 9) = Speichern. The last test skips lines too
        // short to hold a native part.
        if (line.size() < 2 || line.front() != '"' || line.back() != '"' || split == std::string::npos ||
            split + 3 > line.size() - 1)
            continue;
        auto const found = wanted.find(line.substr(1, split - 1));
        // The first pair of a text wins, as in the program.
        if (found != wanted.end() && native[found->second].empty())
            native[found->second] = line.substr(split + 3, line.size() - split - 4);
    }
    // A file that cannot be opened still gives a vector, of empty strings only.
    return native;
}

std::string TranslatedText(std::string const& dataFolder, std::string const& language,
                           std::string const& english)
{
    auto native = TranslationsOf(dataFolder, language, {english});
    // "" both when there is no bundle and when the text has no pair.
    return native ? native->front() : std::string();
}

std::string TranslationBundleText(std::string const& language, std::string text)
{
    // Only a byte-order mark at the start of the whole text is removed.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    std::string bundle = "ResStrings/" + language + ".txt\r\n";
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Text after the last newline is still taken; a final newline adds no empty line, since at
        // then equals the size.
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A line holding the end mark would end the section early.
        if (line.find(kBundleEndLine) == std::string::npos)
            bundle += line + "\r\n";
    }
    return bundle + kBundleEndLine + "\r\n";
}

Reply GetTranslations(Call& call)
{
    std::string const& language = call.Field("Language");
    // The same lookup as TranslationsOf, so a badly formed name is refused like an unknown one.
    auto bundle = BundleOf(call.settings.dataFolder, language);
    if (!bundle)
        return Reply::Refusal("Language", "There are no translations for this language");
    std::ifstream in(*bundle, std::ios::binary);
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stream failed without reaching end of file, such as one whose open failed, is refused
    // rather than sent as an empty bundle.
    if (!in.good() && !in.eof())
        return Reply::Refusal("Language", "The translations for this language cannot be read");
    Reply reply;
    Element& info = reply.Add("TranslationsInfo");
    info.Add("Filename", language + ".b64");
    // The entry inside the archive is "<Language>.txt", while the reply names the file
    // "<Language>.b64".
    info.Add("Data", Base64Text(ZipOneFile(language + ".txt", TranslationBundleText(language, text))));
    return reply;
}

} // namespace service
