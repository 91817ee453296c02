/*
 * Reads each language's .txt file in a data folder into a table of translations indexed like the
 * English texts. It then lists every form of each text, English or a differing translation, with
 * its index, longest first. In scans a text from left to right and replaces each form it finds
 * with that index's text in the wanted language. A text written in any loaded language can
 * therefore be put into another.
 */
#include "service/MailLanguages.h"

#include <algorithm>
#include <filesystem>

#include "service/Handlers.h"

namespace service {

MailLanguages::MailLanguages(std::string const& dataFolder, std::vector<char const*> const& texts)
    : english(texts.begin(), texts.end())
{
    std::error_code error;
    if (!dataFolder.empty())
        for (auto const& entry : std::filesystem::directory_iterator(dataFolder, error)) {
            std::string const name = entry.path().filename().string();
            // There must be something before ".txt", so a file named only ".txt" is passed over.
            if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".txt") != 0)
                continue;
            std::string const language = name.substr(0, name.size() - 4);
            if (language == "English" || !IsLanguageName(language))
                continue;
            if (auto native = TranslationsOf(dataFolder, language, english))
                tables.emplace(language, std::move(*native));
        }
    for (size_t i = 0; i < english.size(); ++i) {
        // Each index gets its English form and every differing translation, so any form leads back
        // to the same text.
        swaps.push_back({english[i], i});
        for (auto const& [language, native] : tables)
            if (!native[i].empty() && native[i] != english[i])
                swaps.push_back({native[i], i});
    }
    // The longest first: a text that holds another is put over whole.
    std::stable_sort(swaps.begin(), swaps.end(),
                     [](Swap const& a, Swap const& b) { return a.from.size() > b.from.size(); });
}

std::string MailLanguages::In(std::string const& language, std::string const& text) const
{
    std::vector<std::string> const* native = nullptr;
    if (language != "English") {
        auto const table = tables.find(language);
        // A language with no loaded table gives the text back unchanged.
        if (table == tables.end())
            return text;
        native = &table->second;
    }
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        auto const swap = std::find_if(swaps.begin(), swaps.end(), [&](Swap const& s) {
            return text.compare(at, s.from.size(), s.from) == 0;
        });
        if (swap == swaps.end()) {
            // A character where no form starts is copied as it stands.
            out += text[at++];
            continue;
        }
        // A text the language's table lacks is given in English, as the program shows it.
        out += native && !(*native)[swap->text].empty() ? (*native)[swap->text] : english[swap->text];
        at += swap->from.size();
    }
    return out;
}

} // namespace service
