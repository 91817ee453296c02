// The add-cast-and-crew page as the program builds it (its template, the persons inserted as
// options, the layout normalised and the paragraphs re-flowed) against a plain writer doing the
// same steps with std::u16string: the options escaped and inserted, the page split into lines,
// blank lines dropped, every line searched for the same tag texts and written with CR LF, then
// searched again for the re-flow region. Prints ours ÷ peer, medians of interleaved rounds, at
// 10 to 20,000 persons; ours must grow linearly (the time per person stays flat), under 100 ms at
// 1,000 persons.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/WebFormHandler.h"
#include "testsupport/BenchRounds.h"
#include "zepgen/Encodings.h"
#include "zeputil/Html.h"

namespace {

std::string Template()
{
    std::ifstream in(QUILLORA_WEB_FOLDER "/addcastandcrew_English.htm", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::u16string U16(std::string const& s)
{
    ZEP::String z = ZEP::FromStdUTF8(s);
    return std::u16string(static_cast<char16_t const*>(z), z.Len());
}

// Person n: names with spaces, accents and apostrophes, as users have them.
std::u16string Person(size_t n)
{
    static char16_t const* const names[] = {u"Lady Macbeth", u"O'Brien", u"Zoë Dupré", u"Офелия Петрова"};
    std::u16string s = names[n % 4];
    for (char c : std::to_string(n))
        s += static_cast<char16_t>(c);
    return s + u"-person" + static_cast<char16_t>(u'a' + n % 26) + u"@example.org";
}

std::u16string Escaped(std::u16string const& text)
{
    std::u16string out;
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
    return out;
}

size_t ours(std::string const& page, size_t persons)
{
    ZEP::VArray<ZEP::String, ZEP::String> options;
    options.SetCapacityIncrease(persons + 1);
    for (size_t i = 0; i < persons; ++i) {
        std::u16string const p = Person(i);
        options.Add(ZEP::String(p.c_str()));
    }
    ZEP::String html = ZEP::WebFormHandler::InsertSelectOptions(
        ZEP::FromStdUTF8(page), u"<div class=\"select-style\">", options, true, ZEP::String(), nullptr);
    ZEP::HtmlParser parser(html);
    parser.FormatForCharactersWidth(60);
    return parser.GetAlteredHtml().Len();
}

size_t peer(std::string const& page, size_t persons)
{
    std::u16string html = U16(page);
    std::u16string list;
    for (size_t i = 0; i < persons; ++i)
        list += std::u16string(u"\r\n<option") + (i == 0 ? u" selected" : u"") + u">" + Escaped(Person(i)) +
            u"</option>";
    list += u"\r\n";
    size_t const marker = html.find(u"<div class=\"select-style\">");
    html.insert(html.find(u"</select>", marker), list);

    static char16_t const* const tags[] = {u"<p",      u"<td",   u"<div", u"</p>", u"</div>",
                                           u"</form>", u"</td>", u"<br",  u"<h"};
    std::u16string normal;
    size_t found = 0;
    for (size_t from = 0; from < html.size();) {
        size_t end = html.find_first_of(u"\r\n", from);
        if (end == std::u16string::npos)
            end = html.size();
        std::u16string_view line(html.data() + from, end - from);
        from = end + (html.compare(end, 2, u"\r\n") == 0 ? 2 : 1);
        if (line.find_first_not_of(u" \t") == std::u16string_view::npos)
            continue;
        for (char16_t const* tag : tags)
            found += line.find(tag) != std::u16string_view::npos;
        normal.append(line);
        normal += u"\r\n";
    }
    std::u16string formatted;
    for (size_t from = 0; from < normal.size();) {
        size_t const end = normal.find(u"\r\n", from);
        std::u16string_view line(normal.data() + from, end - from);
        found += line.find(u"<div id=\"formatable\"") != std::u16string_view::npos;
        formatted.append(line);
        formatted += u"\r\n";
        from = end + 2;
    }
    return formatted.size() + (found & 1);
}

} // namespace

int main()
{
    std::string const page = Template();
    int const rounds = 5;
    std::printf("add-cast-and-crew page: template, options inserted, normalised, re-flowed\n");
    for (size_t persons : {10, 100, 1000, 3000, 20000}) {
        size_t sink = 0;
        testsupport::RoundMedians const m = testsupport::InterleavedRounds(
            rounds, [&] { sink += ours(page, persons); }, [&] { sink += peer(page, persons); });
        char size[32];
        std::snprintf(size, sizeof size, "%zu persons", persons);
        testsupport::PrintRatio("page formatter vs plain writer", size, m, rounds);
        std::printf("%-40s %-14s ours %10.2f us a person%s\n", "", "", m.ours * 1e6 / double(persons),
                    sink ? "" : " ");
    }
}
