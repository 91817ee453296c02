// The translation of an English page template into another interface language: every button
// label (the value of an input button, the content of a <button>, whose value stays) and every text that
// stands alone between two tags and has a translation is replaced by it, and the page's language attribute
// names the language. Texts are UTF-8.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace webgen {

using Translations = std::map<std::string, std::string>;

// The pairs of a native-strings file, read as the program reads it; empty when it cannot be read.
Translations ReadTranslations(std::string const& path);

// The two-letter code of an interface language ("Dutch" -> "nl"); empty for one not known.
std::string LanguageCode(std::string const& language);

struct TranslatedPage {
    std::string html;
    // Button labels without a translation: such a page must not be installed.
    std::vector<std::string> untranslatedButtons;
};

TranslatedPage TranslateTemplate(std::string const& english, Translations const& translations,
                                 std::string const& languageCode);

} // namespace webgen
