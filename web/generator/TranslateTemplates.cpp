// The build's generator of translated page templates:
//   TranslateTemplates <output folder> <translations folder> <English template>...
// writes, for each template "<page>_English.htm" and each language with a "<Language>.txt" in
// the translations folder, "<page>_<Language>.htm". A button label without its translation
// stops the build.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TemplateTranslation.h"

namespace fs = std::filesystem;

int main(int argc, char* argv[])
{
    // Fewer than two folders is a usage error with status 2; with no templates, a run only creates
    // the output folder and checks the translation files.
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output folder> <translations folder> <English template>...\n",
                     argv[0]);
        return 2;
    }
    fs::path const output = argv[1];
    fs::path const translationsFolder = argv[2];
    // Creates the output folder, with its parents, before any other check.
    fs::create_directories(output);
    int failures = 0;
    // English is not in the list: its templates are the sources. A missing "<Language>.txt" counts
    // one failure and skips that language.
    for (char const* language : {"Dutch", "French", "German", "Italian", "Spanish"}) {
        fs::path const file = translationsFolder / (std::string(language) + ".txt");
        if (!fs::is_regular_file(file)) {
            std::fprintf(stderr, "no translations for %s: %s\n", language, file.c_str());
            ++failures;
            continue;
        }
        webgen::Translations const translations = webgen::ReadTranslations(file.string());
        // Every template is handled again for each language, so a badly named one is reported once
        // per language, five times when all translation files are present.
        for (int i = 3; i < argc; ++i) {
            fs::path const source = argv[i];
            std::string const stem = source.stem().string();
            std::string const suffix = "_English";
            // The stem must end in "_English" and have something before it, so a file named
            // "_English.htm" is refused.
            if (stem.size() <= suffix.size() ||
                stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) != 0) {
                std::fprintf(stderr, "not an English template: %s\n", source.c_str());
                ++failures;
                continue;
            }
            std::ifstream in(source, std::ios::binary);
            std::string const english((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            webgen::TranslatedPage page =
                webgen::TranslateTemplate(english, translations, webgen::LanguageCode(language));
            for (auto const& label : page.untranslatedButtons) {
                std::fprintf(stderr, "%s: button \"%s\" has no %s translation in %s\n", source.c_str(),
                             label.c_str(), language, file.c_str());
                ++failures;
            }
            // A page with any untranslated button is not written in that language.
            if (!page.untranslatedButtons.empty())
                continue;
            fs::path const target =
                output / (stem.substr(0, stem.size() - suffix.size()) + "_" + language + ".htm");
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            out << page.html;
            // A failed write is counted, and the remaining pages are still handled.
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", target.c_str());
                ++failures;
            }
        }
    }
    // Exits with 1 if anything failed, after every language and template has been tried.
    return failures == 0 ? 0 : 1;
}
