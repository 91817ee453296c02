// The add-cast-and-crew page built as the program builds it for a production's persons, against
// a plain writer of the same page.
// Ours makes the calls the program makes, and no others: the template read with
// ReadableFile::ReadWholeTextFile, the production's name put under the subtitle with a PageWriter
// and InsertMarkup, one option a person (name + "-" + e-mail) added to a VArray as it comes,
// WebFormHandler::InsertSelectOptions, then HtmlParser (layout normalised) and
// FormatForCharactersWidth (60 characters) and the altered page taken.
// The peer is one pass with std::u16string: the template read with std::ifstream (decoded by the
// project's UTF-8 reader), each line split at its layout tags (opening <p, <td and <div tags,
// closing p, div, form and td tags, line breaks and headings on lines of their own), blank lines
// dropped, the subtitle's break and name written where the program puts them, and the options
// written escaped straight into the page before </select>, each line ended with CR LF. The page
// has no re-flow region (both sides look for one); the two pages are compared before the timing.
// Persons: 10, 100, 1,000, 3,000 and 20,000 (names with accents, apostrophes and Cyrillic), given
// to both sides as the record holds them. Prints ours ÷ peer, medians of interleaved rounds, and
// our time a person, which must stay flat; under 100 ms at 1,000 persons.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/PageWriter.h"
#include "framework/WebFormHandler.h"
#include "testsupport/BenchRounds.h"
#include "zepgen/Encodings.h"
#include "zepgen/Files.h"
#include "zeputil/Html.h"

namespace {

char const kTemplate[] = QUILLORA_WEB_FOLDER "/addcastandcrew_English.htm";
char16_t const kProduction[] = u"The Winter's Tale";
constexpr int kWidth = 60;

std::u16string U16(std::string const& s)
{
    ZEP::String z = ZEP::FromStdUTF8(s);
    return std::u16string(static_cast<char16_t const*>(z), z.Len());
}

// Person n's name and e-mail address: names with spaces, accents and apostrophes, as users have them.
std::pair<std::u16string, std::u16string> Person(size_t n)
{
    static char16_t const* const names[] = {u"Lady Macbeth", u"O'Brien", u"Zoë Dupré", u"Офелия Петрова"};
    return {names[n % 4] + U16(std::to_string(n)), u"person" + U16(std::to_string(n)) + u"@example.org"};
}

// ---------------------------------------------------------------- ours

struct OurPerson {
    ZEP::String Name;
    ZEP::String Email;
};

ZEP::String Ours(std::vector<OurPerson> const& personnel)
{
    ZEP::String page;
    if (ZEP::ErrorInfo* error = ZEP::ReadableFile::ReadWholeTextFile(ZEP::FromStdUTF8(kTemplate), page)) {
        delete error;
        return ZEP::String();
    }
    int const subtitle = page.Find(u"subtitle-text");
    int const close = subtitle < 0 ? -1 : page.Find(u"</p>", static_cast<size_t>(subtitle));
    if (close >= 0) {
        ZEP::PageWriter name;
        name << u"<br />" << ZEP::newline << ZEP::String(kProduction);
        ZEP::InsertMarkup(page, static_cast<size_t>(close), name);
    }
    ZEP::VArray<ZEP::String, ZEP::String> options;
    for (OurPerson const& person : personnel)
        options.Add(person.Name + u"-" + person.Email);
    if (options.Size() > 0)
        page = ZEP::WebFormHandler::InsertSelectOptions(page, u"<div class=\"select-style\">", options, true,
                                                        ZEP::String(), nullptr);
    ZEP::HtmlParser parser(page);
    parser.FormatForCharactersWidth(kWidth);
    return parser.GetAlteredHtml();
}

// ---------------------------------------------------------------- the peer

void AppendEscaped(std::u16string& out, std::u16string const& text)
{
    for (char16_t c : text) {
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\'':
            out += u"&#39;";
            break;
        default:
            out += c;
        }
    }
}

bool IsBlank(std::u16string_view text)
{
    for (char16_t c : text)
        if (c != u' ' && !(c >= 0x09 && c <= 0x0D))
            return false;
    return true;
}

class PlainPage {
public:
    explicit PlainPage(std::vector<std::pair<std::u16string, std::u16string>> const& persons)
        : persons(persons)
    {
    }

    // The page; empty when the template cannot be read or holds a re-flow region.
    std::u16string Build()
    {
        std::ifstream in(kTemplate, std::ios::binary);
        std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::u16string const text = U16(bytes);
        if (text.empty())
            return text;
        for (size_t from = 0; from < text.size();) {
            size_t end = text.find_first_of(u"\r\n", from);
            if (end == std::u16string::npos)
                end = text.size();
            Line(std::u16string_view(text).substr(from, end - from));
            from = end + (text.compare(end, 2, u"\r\n") == 0 ? 2 : 1);
        }
        return reflow ? std::u16string() : std::move(out);
    }

private:
    void Emit(std::u16string_view text)
    {
        if (IsBlank(text))
            return;
        out.append(text);
        out += u"\r\n";
    }

    void Options()
    {
        for (size_t i = 0; i < persons.size(); ++i) {
            out += i == 0 ? u"<option selected>" : u"<option>";
            AppendEscaped(out, persons[i].first);
            out += u'-';
            AppendEscaped(out, persons[i].second);
            out += u"</option>\r\n";
        }
    }

    // Writes one template line, its layout tags on lines of their own.
    void Line(std::u16string_view line)
    {
        static constexpr std::u16string_view kClosing[] = {u"</p>", u"</div>", u"</form>", u"</td>"};
        subtitle = subtitle || (!subtitled && line.find(u"subtitle-text") != line.npos);
        size_t start = 0;
        for (size_t at = line.find(u'<'); at != line.npos; at = line.find(u'<', at)) {
            std::u16string_view const rest = line.substr(at);
            auto starts = [&](std::u16string_view tag) { return rest.substr(0, tag.size()) == tag; };
            size_t length = 0;
            if (starts(u"<p") || starts(u"<td") || starts(u"<div")) {
                size_t const close = rest.find(u'>');
                length = close == rest.npos ? 0 : close + 1;
                reflow = reflow || starts(u"<div id=\"formatable\"");
                selectAhead = selectAhead || starts(u"<div class=\"select-style\">");
            } else if (starts(u"</select>") && selectAhead) {
                Emit(line.substr(start, at - start));
                Options();
                selectAhead = false;
                start = at;
            } else if (starts(u"<br />") || starts(u"<br/>")) {
                Emit(line.substr(start, at - start));
                Emit(u" <br />");
                start = at = at + (starts(u"<br />") ? 6 : 5);
                continue;
            } else if (starts(u"<h") && !starts(u"<html")) {
                Emit(line.substr(start, at - start));
                start = at;
            } else {
                for (std::u16string_view tag : kClosing)
                    length = starts(tag) ? tag.size() : length;
                if (subtitle && starts(u"</p>")) {
                    // The production's name under the subtitle.
                    Emit(line.substr(start, at - start));
                    Emit(u" <br />");
                    std::u16string name;
                    AppendEscaped(name, kProduction);
                    Emit(name);
                    start = at;
                    subtitle = false;
                    subtitled = true;
                }
            }
            if (length) {
                Emit(line.substr(start, at - start));
                Emit(rest.substr(0, length));
                start = at + length;
            }
            at = std::max(at + 1, start);
        }
        Emit(line.substr(start));
    }

    std::vector<std::pair<std::u16string, std::u16string>> const& persons;
    std::u16string out;
    bool reflow = false;
    bool selectAhead = false;
    bool subtitle = false;
    bool subtitled = false;
};

} // namespace

int main()
{
    int const rounds = 5;
    std::printf("add-cast-and-crew page: template, subtitle, options inserted, normalised, re-flowed\n");
    for (size_t persons : {10, 100, 1000, 3000, 20000}) {
        std::vector<std::pair<std::u16string, std::u16string>> plain;
        std::vector<OurPerson> record;
        for (size_t i = 0; i < persons; ++i) {
            plain.push_back(Person(i));
            record.push_back(
                {ZEP::String(plain.back().first.c_str()), ZEP::String(plain.back().second.c_str())});
        }
        ZEP::String const ours = Ours(record);
        std::u16string const peer = PlainPage(plain).Build();
        if (peer.empty() || peer != std::u16string_view(static_cast<char16_t const*>(ours), ours.Len())) {
            std::fprintf(stderr, "the two pages differ at %zu persons\n", persons);
            return 1;
        }
        size_t sink = 0;
        testsupport::RoundMedians const m = testsupport::InterleavedRounds(
            rounds, [&] { sink += Ours(record).Len(); }, [&] { sink += PlainPage(plain).Build().size(); });
        char size[32];
        std::snprintf(size, sizeof size, "%zu persons", persons);
        testsupport::PrintRatio("page formatter vs plain writer", size, m, rounds);
        std::printf("%-40s %-14s ours %10.2f us a person%s\n", "", "", m.ours * 1e6 / double(persons),
                    sink ? "" : " ");
    }
}
