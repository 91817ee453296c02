// Translating page templates line by line: the templates hold one form field per line.
#include "TemplateTranslation.h"

#include <sstream>

#include "zepgen/Containers.h"
#include "zepgen/String.h"
#include "zeputil/Native.h"

namespace webgen {

namespace {

bool Contains(std::string const& text, char const* what) { return text.find(what) != std::string::npos; }

// A line counts as a button line when it holds a control of type submit or button; the caller then
// checks for "<button" to choose between translating its value and translating its content.
bool IsButtonLine(std::string const& line)
{
    return Contains(line, "type=\"submit\"") || Contains(line, "type=\"button\"");
}

// Strips spaces, tabs, CR and LF from both ends; an empty or all-white text gives "".
std::string Trimmed(std::string const& text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Decodes the few entities a template writes in a text or a value.
std::string Unescaped(std::string text)
{
    // &amp; comes last so that an escaped entity is decoded only once: "&amp;lt;" becomes "&lt;",
    // not "<", because the &lt; pass has already run.
    static char const* const entities[][2] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (auto const& entity : entities) {
        std::string from = entity[0];
        // Searching again from at + 1 skips the text just put in, so a replacement is not decoded
        // a second time.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, from.size(), entity[1]);
    }
    return text;
}

// Escapes the four characters that would end a quoted attribute or open a tag; every other byte,
// UTF-8 included, passes as it is.
std::string Escaped(std::string const& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The value of a button line translated; false when the label has no translation.
bool TranslateButton(std::string& line, Translations const& translations, std::vector<std::string>& missing)
{
    std::string const attribute = "value=\"";
    size_t start = line.find(attribute);
    // A line without a value="..." pair, or whose closing quote is missing, is left as it is and
    // counts as translated.
    if (start == std::string::npos)
        return true;
    start += attribute.size();
    size_t end = line.find('"', start);
    if (end == std::string::npos)
        return true;
    // The label is looked up decoded and written back encoded: value="Box &amp; more" is looked up
    // as "Box & more".
    std::string label = Unescaped(line.substr(start, end - start));
    auto found = translations.find(label);
    if (found == translations.end()) {
        // The line stays in English and the label is recorded for the caller to report.
        missing.push_back(label);
        return false;
    }
    line.replace(start, end - start, Escaped(found->second));
    return true;
}

// The shown label of a <button> element translated; its value, which the program compares, stays.
bool TranslateButtonContent(std::string& line, Translations const& translations,
                            std::vector<std::string>& missing)
{
    // Each search runs only when the one before it succeeded, so a missing "<button", ">" or
    // "</button>" carries npos through to end and leaves the line unchanged.
    size_t const open = line.find("<button");
    size_t const start = open == std::string::npos ? open : line.find('>', open);
    size_t const end = start == std::string::npos ? start : line.find("</button>", start);
    if (end == std::string::npos)
        return true;
    std::string const text = line.substr(start + 1, end - start - 1);
    std::string const core = Trimmed(text);
    if (core.empty())
        return true;
    auto found = translations.find(Unescaped(core));
    if (found == translations.end()) {
        missing.push_back(Unescaped(core));
        return false;
    }
    // Only the trimmed label is replaced, at its place in the text, so the white around it stays:
    // ">  Continue </button>" keeps its two leading spaces and its trailing one.
    line.replace(start + 1 + text.find(core), core.size(), Escaped(found->second));
    return true;
}

// Each text between a ">" and the next "<" that has a translation, outside scripts, styles,
// options and text areas (whose texts are values, not labels).
void TranslateTexts(std::string& line, Translations const& translations, bool& inRaw)
{
    // inRaw belongs to the caller and outlives the line, so a script or text area opened on one
    // line keeps its later lines untranslated until its end tag.
    std::string out;
    size_t at = 0;
    while (at < line.size()) {
        size_t open = line.find('<', at);
        if (open == std::string::npos)
            open = line.size();
        std::string text = line.substr(at, open - at);
        std::string core = Trimmed(text);
        // A text is replaced only when the whole of it, trimmed and decoded, is a key: "Please
        // wait for the mix" stays although "Please wait" has a translation.
        if (!inRaw && !core.empty()) {
            auto found = translations.find(Unescaped(core));
            if (found != translations.end()) {
                size_t lead = text.find(core);
                text = text.substr(0, lead) + Escaped(found->second) + text.substr(lead + core.size());
            }
        }
        out += text;
        if (open == line.size())
            break;
        // A "<" with no later ">" takes the rest of the line as its tag, copied unchanged, and the
        // loop then stops.
        size_t close = line.find('>', open);
        std::string tag =
            line.substr(open, close == std::string::npos ? std::string::npos : close - open + 1);
        out += tag;
        // The tag is checked after its own text, so skipping starts with the text that follows a
        // raw element's start tag; an end tag turns translation back on for what follows it.
        for (char const* raw : {"<script", "<style", "<option", "<textarea"})
            if (tag.compare(0, std::string(raw).size(), raw) == 0)
                inRaw = true;
        for (char const* rawEnd : {"</script", "</style", "</option", "</textarea"})
            if (tag.compare(0, std::string(rawEnd).size(), rawEnd) == 0)
                inRaw = false;
        if (close == std::string::npos)
            break;
        at = close + 1;
    }
    line = out;
}

} // namespace

// Reads the file with the program's own reader into its map, then copies each key and value into
// UTF-8 std::strings.
Translations ReadTranslations(std::string const& path)
{
    ZEP::Map<ZEP::String, ZEP::String> map("translations");
    ZEP::ReadNativeStrings(ZEP::FromStdUTF8(path), map);
    Translations translations;
    for (size_t i = 0; i < map.Size(); ++i)
        translations[ZEP::ToStdUTF8(map.KeyAt(i))] = ZEP::ToStdUTF8(map.ValueAt(i));
    return translations;
}

std::string LanguageCode(std::string const& language)
{
    // English maps to "en" as well; an unknown language gives "", which TranslateTemplate would
    // write as lang="".
    static std::map<std::string, std::string> const codes = {{"Dutch", "nl"},   {"English", "en"},
                                                             {"French", "fr"},  {"German", "de"},
                                                             {"Italian", "it"}, {"Spanish", "es"}};
    auto found = codes.find(language);
    return found == codes.end() ? std::string() : found->second;
}

TranslatedPage TranslateTemplate(std::string const& english, Translations const& translations,
                                 std::string const& languageCode)
{
    TranslatedPage page;
    std::istringstream lines(english);
    std::string line;
    bool inRaw = false;
    while (std::getline(lines, line)) {
        // getline splits on "\n" only, so a "\r" stays in the line and CRLF endings survive; eof
        // is set only when the last line had no "\n", so none is added after it.
        bool const ended = !lines.eof();
        if (Contains(line, "<html lang=\"en\""))
            line.replace(line.find("lang=\"en\"") + 6, 2, languageCode);
        // A button line goes through exactly one of the two button passes and never through
        // TranslateTexts, so its other texts stay in English and inRaw is left as it was.
        if (IsButtonLine(line) && Contains(line, "<button"))
            TranslateButtonContent(line, translations, page.untranslatedButtons);
        else if (IsButtonLine(line))
            TranslateButton(line, translations, page.untranslatedButtons);
        else
            TranslateTexts(line, translations, inRaw);
        page.html += line;
        if (ended)
            page.html += '\n';
    }
    return page;
}

} // namespace webgen
