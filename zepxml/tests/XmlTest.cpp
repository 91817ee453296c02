/*
 * Tests the XML reader and writer. GetText writes a declaration line, then one element per line,
 * indented with tabs and ended by CRLF. ReadText, ReadUTF8 and ReadFile parse that line form back
 * into the same tree of XMLTag objects. Each read returns an ErrorInfo the caller owns, or null on
 * success. The tests cover round trips, the reader's line-based quirks and error texts, the
 * kMaxDepth limit, agreement between the byte and decoded-text paths, tree editing, deep copies,
 * the data version check and files on disk.
 */
#include "zepxml/XML.h"
#include "zepgen/Encodings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include <testsupport/TempFolder.h>
#include <testsupport/XmlReadOutcome.h>
#include <testsupport/ZepText.h>

using testsupport::ErrorText;
using testsupport::ThroughTheFullLineReader;
using testsupport::XmlReadOutcome;
using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XML;
using ZEP::XMLTag;

namespace {

std::string U8(String const& s) { return ZEP::ToStdUTF8(s); }
String S(std::string const& s) { return ZEP::FromStdUTF8(s); }

// Reads text; returns the error text, "" on success.
std::string Read(XML& doc, std::string const& text)
{
    // The returned error belongs to the caller; the unique_ptr frees it once its text has been
    // taken.
    std::unique_ptr<ErrorInfo> error(doc.ReadText(S(text)));
    return error ? U8(*error) : std::string();
}

std::string const kHead = "<?xml version=\"1.0\"?>\r\n";

TEST(XmlWriter, WritesTheLineForm)
{
    // A document with only a top tag is written as the declaration plus a self-closing tag.
    EXPECT_EQ(U8(XML(u"Top").GetText()), kHead + "<Top />\r\n");

    // The second argument is the top tag's value; SetValue further down replaces it.
    XML doc(u"Cast", u"  ignored by nothing  ", u"Version", u"2");
    XMLTag* top = doc.TopTag();
    // A comment is written on its own line, at the tag's indent, right after the tag's opening
    // line.
    top->AddComment(u"people");
    XMLTag* person = top->NestTag(u"Person", u"", u"id", u"7");
    person->AddAttr(u"role", u"lead");
    person->NestTag(u"Name", u"Ann")->AddComment(u"first");
    // A tag with no value and no nested tags is written as "<Empty />", and its comment is not
    // written at all.
    person->NestTag(u"Empty")->AddComment(u"lost");
    // A leaf's value keeps its CRLF as raw characters between the tags.
    top->NestTag(u"Note", u"a\r\nb");
    // The value of a tag that also has nested tags goes on its own line, with each CRLF and each
    // bare LF written as "[crlf]": "x\r\ny\nz" becomes "x[crlf]y[crlf]z".
    top->SetValue(u"x\r\ny\nz");
    EXPECT_EQ(U8(doc.GetText()),
              kHead +
                  "<Cast Version=\"2\">\r\n"
                  "<!-- people -->\r\n"
                  "x[crlf]y[crlf]z\r\n"
                  "\t<Person id=\"7\" role=\"lead\">\r\n"
                  "\t\t<Name>Ann</Name>\r\n"
                  "\t\t<!-- first -->\r\n"
                  "\t\t<Empty />\r\n"
                  "\t</Person>\r\n"
                  "\t<Note>a\r\nb</Note>\r\n"
                  "</Cast>\r\n");
}

TEST(XmlWriter, ValuesFromNumbersAndFlags)
{
    XML doc(u"T");
    XMLTag& t = *doc.TopTag();
    struct Case {
        double d;
        char const* text;
    } const doubles[] = {{100.0, "100"}, {0.1, "0.1"}, {1e20, "1e+20"}, {-2.5, "-2.5"}};
    for (auto const& c : doubles) {
        t << c.d;
        EXPECT_EQ(U8(t.GetValue()), c.text);
    }
    t << true;
    EXPECT_EQ(U8(t.GetValue()), "yes");
    bool flag = true;
    t << u"Yes";
    t >> flag;
    // Reading a flag compares case-sensitively, so "Yes" reads as false.
    EXPECT_FALSE(flag); // only "yes" is true
    t << u"-1";
    unsigned int u = 0;
    t >> u;
    // "-1" read into an unsigned int wraps to 4294967295.
    EXPECT_EQ(u, 4294967295u);
    t << -42;
    int i = 0;
    t >> i;
    EXPECT_EQ(i, -42);
}

TEST(XmlReader, WrittenDocumentReadsBack)
{
    XML doc(u"Production", u"", u"Version", u"1");
    XMLTag* top = doc.TopTag();
    for (int i = 0; i < 3; ++i) {
        XMLTag* p = top->NestTag(u"Person", u"", u"code", S("c" + std::to_string(i)));
        p->NestTag(u"Name", S("Name ä€ " + std::to_string(i)));
        p->NestTag(u"Mail", u"x&y@example.org");
        p->NestTag(u"Flag");
    }
    // AddAttr returns the tag, so calls chain; this adds a value with an apostrophe and an empty
    // value.
    top->NestTag(u"Quote")->AddAttr(u"a", u"it's")->AddAttr(u"b", u"");

    XML back;
    ASSERT_EQ(Read(back, U8(doc.GetText())), "");
    // Writing the re-read tree gives back the very same text, including non-ASCII values, '&' and
    // empty elements.
    EXPECT_EQ(U8(back.GetText()), U8(doc.GetText()));
}

TEST(XmlReader, LineFormQuirks)
{
    // How the line reader handles unusual input. In "<Name/>" the slash becomes part of the name.
    // Only the first element on a line is read. Single quotes are rewritten as double quotes,
    // while a space before '=' stays part of the attribute name. Blank lines, comment lines and
    // text after the top element are dropped. A value spread over several lines is joined. "&amp;"
    // is kept as written. A bare CR ends a line. "/>" anywhere on a line makes the element empty.
    // A line with "!--" anywhere is dropped.
    struct Case {
        std::string body;
        std::string expected; // the document written back, without its header
    } const cases[] = {
        {"<Name/>", "<Name/ />\r\n"},
        {"<a>1</a><b>2</b>", "<a>1</a>\r\n"},
        {"<a x ='1' y=\"2\" />", "<a x =\"1\" y=\"2\" />\r\n"},
        {"  <a>\r\n <b>v</b>  \r\n\r\n<!-- gone -->\r\n</a>\r\ntrailing", "<a>\r\n\t<b>v</b>\r\n</a>\r\n"},
        {"<a>\nmany words here\n</a>", "<a>many words here</a>\r\n"},
        {"<a>x&amp;y</a>", "<a>x&amp;y</a>\r\n"},
        {"<a>\r<b />\r</a>", "<a>\r\n\t<b />\r\n</a>\r\n"},
        {"<a>x/>y</a>", "<a />\r\n"},
        {"<a>\r\n<b>1</b> x!--y\r\n<c k='1'>2</c>\r\n</a>", "<a>\r\n\t<c k=\"1\">2</c>\r\n</a>\r\n"},
        // A line holding the end tag ends the element, whatever stands before it.
        {"<a>\r\n<b>\r\n<c>1</c></b>\r\n</a>", "<a>\r\n\t<b />\r\n</a>\r\n"},
    };
    for (auto const& c : cases) {
        XML doc;
        ASSERT_EQ(Read(doc, kHead + c.body), "") << c.body;
        EXPECT_EQ(U8(doc.GetText()), kHead + c.expected) << c.body;
    }
}

TEST(XmlReader, MalformedTextGivesItsError)
{
    // The declaration must match kHead exactly, so single quotes in it are refused. A '/' inside
    // an attribute value is refused. An end tag must name its own element; "</a>" does not close
    // "<ab>". A value followed by nested tags gives a missing end tag.
    struct Case {
        std::string text;
        char const* error;
    } const cases[] = {
        {"", "Empty XML data"},
        {kHead + "\r\n\r\n", "Empty XML data"},
        {"<?xml version='1.0'?>\r\n<a />", "Unrecognised XML version"},
        {kHead + "a />", "Missing tag start in XML data"},
        {kHead + "</a><a>", "Badly placed tag end in XML data"},
        {kHead + "<a", "Badly formed XML data"},
        {kHead + "x>y<a", "Badly formed XML data"},
        {kHead + "< a />", "Badly formed XML tag name"},
        {kHead + "<>", "Badly formed XML tag name"},
        {kHead + "<a x='1/2' />", "Badly formed XML attribute value"},
        {kHead + "<a x= />", "Badly formed XML attribute value"},
        {kHead + "<a>1</b>", "Badly formed end tag in XML data"},
        {kHead + "<ab>1</a></ab>", "Badly formed end tag in XML data"},
        {kHead + "<a>", "Badly formed XML data"},
        {kHead + "<a>\r\n<b />", "Badly formed XML data"},
        {kHead + "<a>\r\ntext", "Badly formed XML data"},
        {kHead + "<a>\r\ntext\r\n<b />\r\n</a>", "Missing end tag for XML data"},
        {kHead + "<a>\r\n<b>\r\n</a>", "Badly placed tag end in XML data"},
    };
    for (auto const& c : cases) {
        XML doc;
        EXPECT_EQ(Read(doc, c.text), c.error) << c.text;
    }
}

// The text with every line that holds a tag indented by the given number of tabs, so that the
// marks of its lines fall at every place of a 16-byte block.
std::string Indented(std::string const& text, size_t tabs)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        // With no line end left, find_first_of gives npos; min clamps that to the text's size, so
        // the last line is taken whole.
        size_t const end = std::min(text.find_first_of("\r\n", start), text.size());
        std::string const line = text.substr(start, end - start);
        // Only lines holding a tag are indented, and the declaration line never is, so the header
        // still matches.
        if (line.find('<') != std::string::npos && line.find("<?xml") == std::string::npos)
            out += std::string(tabs, '\t');
        out += line;
        size_t next = end;
        // The whole run of CR and LF is copied unchanged, so blank lines stay unindented and each
        // line end keeps its form.
        while (next < text.size() && (text[next] == '\r' || text[next] == '\n'))
            out += text[next++];
        start = next;
    }
    return out;
}

TEST(XmlReader, RepliesReadAlikeWhereverTheirMarksFall)
{
    // A comment mark anywhere drops its line, even after a complete element. In the second case,
    // the dropped line carried the only Item, so Reply ends up empty. The attribute path with '/'
    // is refused, and "</Items>" does not close Item.
    struct Case {
        std::string body;
        std::string expected; // the document written back without its header, or the error
    } const cases[] = {
        {"<Ответ Код=\"Zoë Ærø-Łódź\" Вид='запись'>\r\n"
         "<Роль Имя=\"Офелия\" Акт=\"3\">Zoë Ærø-Łódź, сцена первая</Роль>\r\n"
         "<Take Line=\"2\" Character=\"Lady Macbeth\" />\r\n"
         "<Note>Tom &amp; Jerry &lt;3&gt; &#233;</Note>\r\n"
         "<Raw><![CDATA[a <b> & c]]></Raw>\r\n"
         "<Persons>\r\n<Person Id=\"1\">\r\n<Name>Офелия</Name>\r\n</Person>\r\n</Persons>\r\n"
         "</Ответ>\r\n",
         "<Ответ Код=\"Zoë Ærø-Łódź\" Вид=\"запись\">\r\n"
         "\t<Роль Имя=\"Офелия\" Акт=\"3\">Zoë Ærø-Łódź, сцена первая</Роль>\r\n"
         "\t<Take Line=\"2\" Character=\"Lady Macbeth\" />\r\n"
         "\t<Note>Tom &amp; Jerry &lt;3&gt; &#233;</Note>\r\n"
         "\t<Raw><![CDATA[a <b> & c]]></Raw>\r\n"
         "\t<Persons>\r\n\t\t<Person "
         "Id=\"1\">\r\n\t\t\t<Name>Офелия</Name>\r\n\t\t</Person>\r\n\t</Persons>\r\n"
         "</Ответ>\r\n"},
        // A comment mark anywhere drops the line; a second end tag on a line is looked for too.
        {"<Reply>\r\n<Item Id=\"1\">first item of the list</Item> <!-- dropped\r\n"
         "<Item Id=\"2\">second item of the list</Item></Reply>\r\n",
         "<Reply />\r\n"},
        {"<Reply>\r\n<Item Id=\"1\" Path=\"takes/one.wav\">x</Item>\r\n</Reply>\r\n",
         "Badly formed XML attribute value"},
        {"<Reply>\r\n<Item Id=\"1\" Kind=\"take\">Zoë</Items>\r\n</Reply>\r\n",
         "Badly formed end tag in XML data"},
        {"<Reply>\r\n<Item Id=\"1\" Kind=\"take\">\r\nZoë O'Brien\r\n<Item />\r\n</Reply>\r\n",
         "Missing end tag for XML data"},
        {"<Reply>\r\n<Item Id=\"1\" Kind=\"take\">Zoë</Item>\r\n", "Badly formed XML data"},
    };
    for (auto const& c : cases) {
        // Indents of 0 to 33 tabs give 34 shifts, so each mark falls on each of the 16 offsets of
        // a block at least twice.
        for (size_t tabs = 0; tabs <= 33; ++tabs) {
            std::string const text = Indented(kHead + c.body, tabs);
            XML doc;
            std::unique_ptr<ErrorInfo> error(doc.ReadUTF8(text.data(), text.size()));
            std::string const got =
                error ? ErrorText(error.release()) : U8(doc.GetText()).substr(kHead.size());
            EXPECT_EQ(got, c.expected) << text;
        }
    }
}

TEST(XmlReader, PlainLinesReadAsTheFullReaderReadsThem)
{
    // Lines of the plain form and lines that differ from it by a byte or a place.
    char const* const lines[] = {
        "<Take Line=\"1\">ok</Take>",
        "\t\t<Take Line=\"2\" />",
        "<Take Line='2' Character=\"Lady Macbeth\"/>",
        "<Roles>\r\n<Role Character=\"3\">\r\n<Take Line=\"1\">ok</Take>\r\n</Role>\r\n</Roles>",
        "<Name>Zoë O'Brien, сцена 1</Name>",
        "<Note a='say \"hi\"' b=\"it's\" c=\"x=y\">v</Note>",
        "<a></a>",
        "<a/>",
        "<a />",
        "<a\t/>",
        "<a x='1'/>",
        ("<a k1=\"1\" k2=\"2\" k3=\"3\" k4=\"4\" k5=\"5\" k6=\"6\" k7=\"7\" k8=\"8\" k9=\"9\" k10=\"10\" "
         "k11=\"11\" k12=\"12\">v</a>"),
        "<a k='1' k2='2' k3='3' k4='4' k5='5' k6='6' k7='7' k8='8' k9='9' k10='10' k11='11' k12='12' />",
        "<a x=\"1\"y=\"2\">v</a>",
        "<a x =\"1\">v</a>",
        "<a x= \"1\">v</a>",
        "<a x==\"1\">v</a>",
        "<a x=\"1\" junk>v</a>",
        "<a x=\"1/2\">v</a>",
        "<a x=\"1>2\">v</a>",
        "<a x=\"1<2\">v</a>",
        "<a x=\"1\r\n\">v</a>",
        "<a x=\"1",
        "<a>x/y</a>",
        "<Joined>2026/11/02 19:30:00</Joined>",
        "<a>/</a>",
        "<a>x/</a>",
        "<a>x></a>",
        "<a>x>/y</a>",
        "<a>x</>y</a>",
        "<a>>/</a>",
        "<a>x/>y</a>",
        "<a>x!--y</a>",
        "<a>x!y</a>",
        "<a>x>y</a>",
        "<a>x<y</a>",
        "<a>v</b>",
        "<a>v</a> ",
        "<a>v</a>\t",
        "<a>v</a></a>",
        "<a>v</a><b>w</b>",
        "<a>v</ab>",
        "<ab>v</a>",
        "<a>v</a",
        "<Reply>v</Reply>",
        "<Reply x=\"1\">v</Reply>",
        "<a>\r\n</a>",
        "<a>\r\nvalue\r\n</a>",
        "<a>\r\n</a> junk",
        "<a>\r\njunk</a>",
        "<a>\r\n</b>",
        "</Reply> trailing",
        "</Reply",
        "</Replyx>",
        "< a>v</a>",
        "<>v</>",
        "<a!b>v</a!b>",
        "<a-b>v</a-b>",
        "<é ü=\"ë\">ß</é>",
        "<a>\f</a>",
        "  \t <a>v</a>",
        "",
    };
    // The reply is read with each of the line ends, ended or not after its last line.
    for (char const* line : lines) {
        // Each line is tried in six forms: three line-end styles, each with and without a final
        // line end.
        for (std::string const eol : {"\r\n", "\n", "\r"}) {
            for (bool ended : {true, false}) {
                std::string text = kHead + "<Reply>\r\n<Success>0</Success>\r\n" + line + "\r\n</Reply>" +
                    (ended ? "\r\n" : "");
                // Stepping past the inserted line end stops a "\r\n" replacement from being found
                // again. CRLFs inside a test line, as in the Roles case, are converted too.
                for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += eol.size())
                    text.replace(at, 2, eol);
                // The reader's result for the text must match its result on the output of
                // ThroughTheFullLineReader, whatever the line.
                EXPECT_EQ(XmlReadOutcome(text), XmlReadOutcome(ThroughTheFullLineReader(text))) << text;
            }
        }
    }
}

TEST(XmlReader, ValueWithNestedTagsDoesNotReadBack)
{
    XML doc(u"A");
    doc.TopTag()->SetValue(u"v");
    doc.TopTag()->NestTag(u"B", u"1");
    XML back;
    // The writer puts "v" on its own line before the nested B, and the reader refuses a value
    // followed by nested tags.
    EXPECT_EQ(Read(back, U8(doc.GetText())), "Missing end tag for XML data");
}

TEST(XmlReader, ErrorKeepsWhatWasReadBeforeIt)
{
    XML doc(u"Old");
    doc.TopTag()->NestTag(u"Gone");
    // The '/' in e's attribute fails the read. The earlier "Old" tree is already replaced, and b,
    // which ended before the error, is kept, while the unfinished c is dropped.
    EXPECT_EQ(Read(doc, kHead + "<a k=\"v\">\r\n<b>1</b>\r\n<c>\r\n<d>2</d>\r\n<e x='/'>\r\n</c>\r\n</a>"),
              "Badly formed XML attribute value");
    XMLTag* top = doc.TopTag();
    EXPECT_EQ(U8(top->GetName()), "a");
    ASSERT_EQ(top->NoOfNestedTags(), 1u);
    EXPECT_EQ(U8(top->GetNestedTag(0)->GetName()), "b");
}

TEST(XmlReader, ErrorInTheTopLineKeepsItsNameAndEarlierAttributes)
{
    XML doc(u"Old");
    // The top line fails at "x= ", but its name and the attribute k='1' read before it stay.
    EXPECT_EQ(Read(doc, kHead + "<top k='1' x= />"), "Badly formed XML attribute value");
    XMLTag* top = doc.TopTag();
    EXPECT_EQ(U8(top->GetName()), "top");
    ASSERT_EQ(top->NoOfAttributes(), 1u);
    EXPECT_EQ(U8(top->GetAttrName(0)), "k");
    EXPECT_EQ(U8(top->GetAttrVal(0)), "1");
}

TEST(XmlReader, TagsReadWithEqualTextsStayIndependent)
{
    XML doc;
    // Both b tags come from identical text.
    ASSERT_EQ(Read(doc, kHead + "<a>\r\n<b k=\"yes\">yes</b>\r\n<b k=\"yes\">yes</b>\r\n</a>"), "");
    XMLTag* first = doc.TopTag()->GetNestedTag(0);
    XMLTag* second = doc.TopTag()->GetNestedTag(1);
    String value = first->GetValue();
    value[0] = u'n';
    first->SetValue(value);
    String name = first->GetName();
    name << u"x";
    first->SetName(name);
    String attr = first->GetAttrVal(0);
    attr.Truncate(1);
    first->SetAttrValue(0, attr);
    // Changing the first tag's value, name and attribute through their Get and Set pairs leaves
    // the second tag as it was read.
    EXPECT_EQ(U8(first->GetValue()), "nes");
    EXPECT_EQ(U8(first->GetName()), "bx");
    EXPECT_EQ(U8(first->GetAttrVal(0)), "y");
    EXPECT_EQ(U8(second->GetValue()), "yes");
    EXPECT_EQ(U8(second->GetName()), "b");
    EXPECT_EQ(U8(second->GetAttrVal(0)), "yes");
}

// Elements nested depth levels below the top, the innermost a leaf with a value.
std::string Nested(size_t depth)
{
    // Only LF line ends. Nested(2) gives an n, an n inside it, then the leaf, followed by two end
    // tags.
    std::string text = kHead;
    for (size_t i = 0; i < depth; ++i)
        text += "<n>\n";
    text += "<leaf>1</leaf>\n";
    for (size_t i = 0; i < depth; ++i)
        text += "</n>\n";
    return text;
}

size_t DepthOf(XMLTag const* tag)
{
    size_t levels = 0;
    // Follows the first nested tag down and counts the steps. For Nested(2), the top n leads to
    // the inner n and then to the leaf, so DepthOf gives 2, the depth passed in.
    for (; tag->NoOfNestedTags(); tag = tag->GetNestedTag(0))
        ++levels;
    return levels;
}

TEST(XmlReader, NestingIsBoundedWithAClearError)
{
    XML doc;
    ASSERT_EQ(Read(doc, Nested(XML::kMaxDepth)), "");
    EXPECT_EQ(DepthOf(doc.TopTag()), XML::kMaxDepth);
    EXPECT_EQ(U8(doc.TopTag()->GetNestedTag(0)->GetName()), "n");

    // Deeper replies, as a String and as the bytes of a reply, fail at once and keep nothing
    // of the unfinished elements.
    std::string const refused = "XML data nested deeper than " + std::to_string(XML::kMaxDepth) + " levels";
    // One level past the limit, and a far deeper reply, give the same refusal.
    for (size_t depth : {XML::kMaxDepth + 1, size_t(200000)}) {
        std::string const text = Nested(depth);
        EXPECT_EQ(Read(doc, text), refused);
        // After a refused read, the top tag has no nested tags.
        EXPECT_EQ(doc.TopTag()->NoOfNestedTags(), 0u);
        std::unique_ptr<ErrorInfo> error(doc.ReadUTF8(text.data(), text.size()));
        EXPECT_EQ(ErrorText(error.release()), refused);
    }
}

TEST(XmlReader, BytesReadAsTheirDecodedText)
{
    // Plain UTF-8 is read as it is; other bytes as their decoded text; a zero byte ends it.
    std::string const texts[] = {
        kHead +
            "<T a=\"Zo\xc3\xab\">\r\n\t<N>\xd0\x9e\xd1\x84\xd0\xb5\xd0\xbb\xd0\xb8\xd1\x8f "
            "\xf0\x9f\x8e\xad</N>\r\n</T>\r\n",
        kHead + "<T a=\"Zo\xeb\">\r\n\t<N>O'Brien \xff\xc3</N>\r\n</T>\r\n",
        kHead + "<T>\r<N>x</N>\r</T>" + std::string(1, '\0') + "<junk",
        kHead + "<T>\r\n<N>x</N>\r\n",
        "",
    };
    for (auto const& text : texts) {
        XML fromText, fromBytes;
        // c_str stops S at the zero byte, so the third text is decoded only up to it; the byte
        // path must stop there too for the results to agree.
        std::unique_ptr<ErrorInfo> textError(fromText.ReadText(S(text.c_str())));
        std::unique_ptr<ErrorInfo> bytesError(fromBytes.ReadUTF8(text.data(), text.size()));
        EXPECT_EQ(ErrorText(bytesError.release()), ErrorText(textError.release())) << text;
        EXPECT_EQ(U8(fromBytes.GetText()), U8(fromText.GetText())) << text;
    }
}

// What a read gave: its error's text, else the units of the first nested tag's value (lone
// surrogates included).
std::u16string Outcome(XML const& doc, ErrorInfo* error)
{
    // The "error: " prefix keeps an error text from ever equalling a value.
    if (error)
        return u"error: " + std::u16string(S(ErrorText(error)).c_str());
    String const value = doc.TopTag()->GetNestedTag(0)->GetValue();
    // Len counts UTF-16 units, so a lone surrogate appears in the result and is compared too.
    return std::u16string(value.c_str(), value.Len());
}

TEST(XmlReader, EveryByteSequenceReadsAsItsDecoderReadsIt)
{
    // Replies decode as FromStdUTF8 does, files as text files do; the reader's own path for
    // well-formed bytes must give the same units, whatever the bytes.
    std::string const sequences[] = {
        "\xed\xa0\xbd\xed\xb8\x80", // a surrogate pair in three bytes each (CESU-8)
        "\xed\xa0\x80", // a lone high surrogate
        "\xed\xbf\xbf", // a lone low surrogate
        "\xed\x9f\xbf", // U+D7FF, the last before the surrogates
        "\xee\x80\x80", // U+E000, the first after them
        "\xf0\x9f\x98\x80", // U+1F600
        "\xf4\x8f\xbf\xbf", // U+10FFFF
        "\xf4\x90\x80\x80", // beyond U+10FFFF
        "\xc0\x80",
        "\xc1\xbf",
        "\xe0\x9f\xbf",
        "\xf0\x8f\xbf\xbf", // overlong forms
        "\xe0\xa0\x80",
        "\xc2\x80",
        "\xdf\xbf", // the shortest of each length
        "\x80",
        "\xbf\xbf",
        "\xf5\x80\x80\x80",
        "\xf8\x88\x80\x80\x80",
        "\xff", // never a lead
        "\xe2\x82",
        "\xf0\x9f\x98",
        "\xc3", // cut short
        "Zo\xc3\xab \xd0\x9e\xd1\x84\xd0\xb5\xd0\xbb\xd0\xb8\xd1\x8f",
    };
    testsupport::TempFolder folder;
    for (std::string const& bytes : sequences) {
        // Each sequence sits between 'a' and 'z', so a sequence cut short is followed by a plain
        // ASCII byte.
        std::string const text = kHead + "<T>\r\n\t<V>a" + bytes + "z</V>\r\n</T>\r\n";
        XML fromReply, fromDecoded, fromFile, fromFileDecoded;
        EXPECT_EQ(Outcome(fromReply, fromReply.ReadUTF8(text.data(), text.size())),
                  Outcome(fromDecoded, fromDecoded.ReadText(S(text))))
            << testing::PrintToString(bytes);

        std::string const path = folder.Write("t.xml", text);
        // A file must read as its bytes do through DecodeFromUTF8, just as a reply must read as
        // its bytes do through S.
        EXPECT_EQ(
            Outcome(fromFile, fromFile.ReadFile(S(path))),
            Outcome(fromFileDecoded, fromFileDecoded.ReadText(ZEP::DecodeFromUTF8(text.c_str(), false))))
            << testing::PrintToString(bytes);
    }
}

TEST(XmlReader, FlatReplyOfEightMegabytesReadsInLinearTime)
{
    size_t const count = 320000;
    std::string text = kHead + "<R>\r\n";
    for (size_t i = 0; i < count; ++i)
        text += "\t<Item>value " + std::to_string(i) + "</Item>\r\n";
    text += "</R>\r\n";
    // 8u << 20 is 8,388,608 bytes. Each item line is 22 bytes plus its digits, so 320000 lines
    // pass that size.
    ASSERT_GT(text.size(), 8u << 20);
    XML doc;
    ASSERT_EQ(Read(doc, text), "");
    ASSERT_EQ(doc.TopTag()->NoOfNestedTags(), count);
    EXPECT_EQ(U8(doc.TopTag()->GetNestedTag(count - 1)->GetValue()), "value " + std::to_string(count - 1));
}

TEST(XmlReader, TextsOfReadTagsCompareAsTheirCharacters)
{
    // Two-, three- and four-byte characters, and a pair of surrogates written unit by unit, as
    // they stand in a file.
    testsupport::TempFolder folder;
    std::string const path =
        folder.Write("t.xml",
                     kHead +
                         "<T>\r\n<Zo\xc3\xab k=\"\xe2\x82\xac\">\xf0\x9d\x84\x9e</Zo\xc3\xab>\r\n"
                         "<C>\xed\xa0\xb4\xed\xb4\x9e</C>\r\n<Zo>x</Zo>\r\n</T>");
    XML doc;
    ASSERT_EQ(ErrorText(doc.ReadFile(S(path))), "");
    XMLTag* top = doc.TopTag();
    size_t index = 99;
    // A name lookup matches whole names only: "Zoëx" finds nothing, and "Zo" finds the third tag,
    // not the first.
    ASSERT_NE(top->FindNestedTag(u"Zoë", &index), nullptr);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(top->FindNestedTag(u"Zoëx"), nullptr);
    EXPECT_EQ(U8(top->FindNestedTag(u"Zo")->GetValue()), "x");
    // The first value, written as one four-byte sequence, and the second, written as two
    // three-byte halves, both equal the same two-unit String.
    EXPECT_EQ(top->FindNestedTagOnValue(u"\U0001D11E", &index), top->GetNestedTag(0));
    EXPECT_EQ(top->FindNestedTagOnAttrValue(u"€", 0, &index), top->GetNestedTag(0));
    EXPECT_EQ(top->GetNestedTag(0)->GetValue(), String(u"\U0001D11E"));
    EXPECT_EQ(top->GetNestedTag(1)->GetValue(), String(u"\U0001D11E"));
    EXPECT_EQ(top->GetNestedTag(1)->GetValue().Len(), 2u);
}

TEST(XmlReader, ReadTagsChangeLikeAnyOther)
{
    XML doc;
    ASSERT_EQ(Read(doc, kHead + "<T>\r\n<A k=\"1\">a</A>\r\n<B>\r\n<C />\r\n</B>\r\n<D>d</D>\r\n</T>"), "");
    XMLTag* top = doc.TopTag();
    XMLTag* a = top->GetNestedTag(0);
    a->SetAttrValue(0, u"2");
    a->AddAttr(u"m", u"3");
    // Once k is removed, m moves to index 0.
    a->RemoveAttr(0);
    a->NestTag(u"Inner", u"i");
    // The value is emptied, so A, which now has a nested tag, writes without a value line.
    a->SetValue(u"");
    top->GetNestedTag(1)->NestTagBeforeIndex(u"First", 0);
    top->GetNestedTag(1)->GetNestedTag(1)->SetName(u"Renamed");
    // Moving D from index 2 to 0 gives the order D, A, B; E is then appended after them.
    top->MoveNestedTag(2, 0);
    top->NestTag(u"E");
    top->GetNestedTag(1)->AddComment(u"moved");
    EXPECT_EQ(U8(doc.GetText()),
              kHead +
                  "<T>\r\n"
                  "\t<D>d</D>\r\n"
                  "\t<A m=\"3\">\r\n"
                  "\t<!-- moved -->\r\n"
                  "\t\t<Inner>i</Inner>\r\n"
                  "\t</A>\r\n"
                  "\t<B>\r\n"
                  "\t\t<First />\r\n"
                  "\t\t<Renamed />\r\n"
                  "\t</B>\r\n"
                  "\t<E />\r\n"
                  "</T>\r\n");
    // The tag at 0 takes the place of the tag at 2, which goes away: D, A, B, E becomes A, D, E.
    // Removing A then leaves D, E.
    top->ReplaceNestedTag(0, 2);
    top->GetNestedTag(0)->Remove();
    EXPECT_EQ(U8(doc.GetText()), kHead + "<T>\r\n\t<D>d</D>\r\n\t<E />\r\n</T>\r\n");
}

TEST(XmlReader, CopiesOutliveTheDocumentTheyCameFrom)
{
    std::string const text =
        kHead + "<T v=\"1\">\r\n\t<A k=\"x\">a</A>\r\n\t<B>\r\n\t\t<C>c</C>\r\n\t</B>\r\n</T>\r\n";
    auto source = std::make_unique<XML>();
    ASSERT_EQ(Read(*source, text), "");
    // The copy, the assignment and the nested B below must each keep their text after the source
    // is re-read and destroyed.
    XML copy(*source);
    XML assigned;
    assigned = *source;
    XML other(u"O");
    // Nesting a tag from another document appends that tag together with everything nested in it.
    other.TopTag()->NestTag(source->TopTag()->GetNestedTag(1));
    ASSERT_EQ(Read(*source, kHead + "<Z />"), "");
    source.reset();
    EXPECT_EQ(U8(copy.GetText()), text);
    EXPECT_EQ(U8(assigned.GetText()), text);
    EXPECT_EQ(U8(other.GetText()), kHead + "<O>\r\n\t<B>\r\n\t\t<C>c</C>\r\n\t</B>\r\n</O>\r\n");
}

TEST(XmlTree, DeepTreesCopyAndWriteWithoutRecursion)
{
    // A leaf named like its parent would end the parent on its line when read.
    auto chain = [](XMLTag* top, size_t depth) {
        // Adds depth - 1 levels of "n" and then the leaf, which it returns; the leaf is named
        // differently for the reason given above.
        XMLTag* tag = top;
        for (size_t i = 1; i < depth; ++i)
            tag = tag->NestTag(u"n");
        return tag->NestTag(u"leaf", u"v");
    };

    XML deep(u"T");
    // 60000 levels; copy, assignment and nesting a subtree each keep all of them.
    XMLTag* leaf = chain(deep.TopTag(), 60000);
    EXPECT_TRUE(deep.TopTag()->IsParentOf(leaf));
    XML copy(deep);
    EXPECT_EQ(DepthOf(copy.TopTag()), 60000u);
    XML assigned;
    assigned = deep;
    EXPECT_EQ(DepthOf(assigned.TopTag()), 60000u);
    XML nested(u"N");
    nested.TopTag()->NestTag(deep.TopTag()->GetNestedTag(0));
    EXPECT_EQ(DepthOf(nested.TopTag()), 60000u);

    // Writing stays linear in the tree's size: past the depth a reader accepts, the indent
    // stops growing (one tab per level and two lines a tag would make 3.6 GB here).
    String const deepText = deep.GetText();
    // The bound allows each tag two lines of at most kMaxDepth + 16 characters.
    EXPECT_LT(deepText.Len(), 60000 * 2 * (XML::kMaxDepth + 16));
    // The leaf line has exactly kMaxDepth tabs even though the leaf is 60000 levels down.
    std::string const leafLine = "\n" + std::string(XML::kMaxDepth, '\t') + "<leaf>v</leaf>\r\n";
    EXPECT_NE(U8(deepText).find(leafLine), std::string::npos);

    // Up to that depth the text is the line form and reads back the same.
    XML written(u"T");
    // At exactly kMaxDepth levels the text reads back and writes out unchanged.
    chain(written.TopTag(), XML::kMaxDepth);
    String const text = written.GetText();
    XML back;
    ASSERT_EQ(ErrorText(back.ReadText(text)), "");
    EXPECT_EQ(DepthOf(back.TopTag()), XML::kMaxDepth);
    EXPECT_EQ(back.GetText(), text);
}

TEST(XmlTree, MovingReplacingAndFinding)
{
    // The names of the top's nested tags, joined in order.
    auto names = [](XMLTag* t) {
        std::string s;
        for (size_t i = 0; i < t->NoOfNestedTags(); ++i)
            s += U8(t->GetNestedTag(i)->GetName());
        return s;
    };
    struct Case {
        bool replace;
        size_t from, to;
        char const* result;
    } const cases[] = {
        {false, 0, 2, "BAC"}, {false, 2, 0, "CAB"}, {false, 0, 9, "BCA"},
        {true, 0, 2, "BA"},   {true, 2, 0, "CB"},
    };
    for (auto const& c : cases) {
        XML doc(u"T");
        for (char16_t const* n : {u"A", u"B", u"C"})
            doc.TopTag()->NestTag(n);
        if (c.replace)
            doc.TopTag()->ReplaceNestedTag(c.from, c.to);
        else
            doc.TopTag()->MoveNestedTag(c.from, c.to);
        EXPECT_EQ(names(doc.TopTag()), c.result) << c.replace << c.from << c.to;
    }

    XML doc(u"T");
    XMLTag* top = doc.TopTag();
    top->NestTag(u"A", u"1");
    top->NestTag(u"B", u"2", u"k", u"x");
    top->NestTagBeforeIndex(u"Z", 0)->AddAttr(u"k", u"y")->AddAttr(u"m", u"x");
    EXPECT_EQ(names(top), "ZAB");
    size_t index = 99;
    // The second argument picks which attribute position is compared. Position 0 holding "x" is
    // B's k, at index 2; position 1 is Z's m; no tag has a third attribute.
    EXPECT_EQ(U8(top->FindNestedTagOnAttrValue(u"x", 0, &index)->GetName()), "B");
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(U8(top->FindNestedTagOnAttrValue(u"x", 1, &index)->GetName()), "Z");
    EXPECT_EQ(top->FindNestedTagOnAttrValue(u"x", 2, nullptr), nullptr);
    EXPECT_EQ(U8(top->FindNestedTagOnValue(u"2", &index)->GetName()), "B");
    EXPECT_EQ(top->FindNestedTag(u"b"), nullptr); // names are case-sensitive
    // An index past the last nested tag gives null.
    EXPECT_EQ(top->GetNestedTag(3), nullptr);

    XMLTag* inner = top->GetNestedTag(1)->NestTag(u"Inner");
    EXPECT_TRUE(top->IsParentOf(inner));
    EXPECT_FALSE(inner->IsParentOf(top));
    inner->Remove();
    EXPECT_EQ(top->GetNestedTag(1)->NoOfNestedTags(), 0u);

    top->AddComment(u"c");
    top->SetValue(u"v");
    top->AddAttr(u"a", u"1");
    top->Remove();
    EXPECT_EQ(top->NoOfNestedTags(), 0u);
    EXPECT_EQ(top->NoOfAttributes(), 0u);
    // Removing the top tag clears its nested tags and attributes, but its value, comment and name
    // stay.
    EXPECT_EQ(U8(top->GetValue() + top->GetComment() + top->GetName()), "vcT");
}

TEST(XmlTree, CopiesAreIndependent)
{
    XML doc(u"T");
    doc.TopTag()->NestTag(u"A", u"1", u"k", u"v");
    XML copy(doc);
    XML assigned;
    assigned = doc;
    XML& same = assigned;
    // Self-assignment through a reference leaves the document intact.
    assigned = same;
    doc.TopTag()->GetNestedTag(0)->SetAttrValue(0, u"changed");
    doc.TopTag()->GetNestedTag(0)->SetValue(u"2");
    // Nesting takes the source tag as it stands now, after its changes, while the earlier copies
    // keep the old attribute value.
    XMLTag* appended = copy.TopTag()->NestTag(doc.TopTag()->GetNestedTag(0));
    EXPECT_EQ(appended->GetParent(), copy.TopTag());
    for (XML* d : {&copy, &assigned})
        EXPECT_EQ(U8(d->TopTag()->GetNestedTag(0)->GetAttrVal(0)), "v");
    EXPECT_EQ(U8(appended->GetAttrVal(0)), "changed");
}

TEST(XmlVersion, NewerDataIsRefused)
{
    struct Case {
        char const* attr;
        int appVersion;
        int version;
        bool fails;
    } const cases[] = {{nullptr, 1, 1, false}, {"1", 1, 1, false}, {"2", 1, 2, true}, {"2", 3, 2, false}};
    for (auto const& c : cases) {
        XML::SetAppVersion(c.appVersion);
        XML doc(u"Job");
        if (c.attr)
            doc.TopTag()->AddAttr(u"Version", S(c.attr));
        int version = 0;
        std::unique_ptr<ErrorInfo> error(doc.CheckVersion(u"Quillora", u"unused", version));
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(error != nullptr, c.fails);
        if (error) {
            EXPECT_EQ(U8(*error),
                      "Sorry. A data file loaded by this application has been found to have a data "
                      "version number of 2. The Quillora software handles only data files of "
                      "version number 1 or less. You need to upgrade to the latest software. "
                      "Please visit our web site. Program may not be able to continue because of "
                      "this error - ");
        }
    }
    // The app version is a static setting, so it is put back to 1 for the tests that follow.
    XML::SetAppVersion(1);
}

} // namespace

namespace {

TEST(XmlFiles, WriteAndReadBack)
{
    testsupport::TempFolder folder;
    XML doc(u"Job", u"", u"Version", u"1");
    doc.TopTag()->NestTag(u"Title", u"Ünter €");
    std::string const path = folder.Path("job.xml");
    std::unique_ptr<ErrorInfo> error(doc.Write(S(path)));
    // Write returns null on success.
    ASSERT_EQ(error, nullptr);
    // UTF-8, no mark, no terminating zero.
    EXPECT_EQ(testsupport::ReadFile(path),
              kHead + "<Job Version=\"1\">\r\n\t<Title>\xc3\x9cnter \xe2\x82\xac</Title>\r\n</Job>\r\n");

    // The reader starts with an "Old" tree, which the read replaces completely.
    XML back(u"Old");
    error.reset(back.ReadFile(S(path)));
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(U8(back.GetText()), U8(doc.GetText()));

    // A file with a UTF-16 mark reads alike.
    std::string utf16 = "\xff\xfe";
    // UTF-16 little-endian, with its FF FE mark in front: each unit is written low byte first.
    for (char16_t c : std::u16string(u"<?xml version=\"1.0\"?>\r\n<A>ä</A>\r\n")) {
        utf16.push_back(static_cast<char>(c & 0xff));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    error.reset(back.ReadFile(S(folder.Write("wide.xml", utf16))));
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(U8(back.TopTag()->GetValue()), "ä");

    // A missing file to read and a missing folder to write into each give an error.
    error.reset(back.ReadFile(S(folder.Path("missing.xml"))));
    EXPECT_NE(error, nullptr);
    error.reset(doc.Write(S(folder.Path("no/folder/job.xml"))));
    EXPECT_NE(error, nullptr);
}

} // namespace
