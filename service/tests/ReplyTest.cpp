// Replies in the line form, read back by the program's own XML reader, and the rules that keep
// stored text within what that form can carry.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <testsupport/ZepText.h>
#include <zepxml/XML.h>

#include "rules/TextRules.h"
#include "service/Reply.h"

using service::Reply;

namespace {

TEST(ReplyTest, ContentComesBeforeTheStatusAndEmptyElementsAreClosedInPlace)
{
    Reply reply("QuilloraProduction");
    auto& production = reply.Add("Production");
    production.Add("Name", "Hamlet & <Co>");
    production.Add("Writer");
    production.Add("Personnel")
        .Add("Person")
        .Attr("Name", "Ann")
        .Attr("Email", "ann@example.com")
        .Add("SM", "yes");
    EXPECT_EQ(reply.Text(),
              "<?xml version=\"1.0\"?>\r\n"
              "<QuilloraProduction>\r\n"
              "\t<Production>\r\n"
              "\t\t<Name>Hamlet & <Co></Name>\r\n"
              "\t\t<Writer />\r\n"
              "\t\t<Personnel>\r\n"
              "\t\t\t<Person Name=\"Ann\" Email=\"ann@example.com\">\r\n"
              "\t\t\t\t<SM>yes</SM>\r\n"
              "\t\t\t</Person>\r\n"
              "\t\t</Personnel>\r\n"
              "\t</Production>\r\n"
              "\t<Success>0</Success>\r\n"
              "</QuilloraProduction>\r\n");

    // The program's reader gives back the same tree, and its writer the same text.
    ZEP::XML document;
    ASSERT_EQ(testsupport::ErrorText(document.ReadText(ZEP::FromStdUTF8(reply.Text()))), "");
    EXPECT_EQ(ZEP::ToStdUTF8(document.GetText()), reply.Text());
}

// A large value (a piece of a recording) is made into the text in its own block: the text is the
// same as the copy's, wherever the value lies, and one the form cannot carry is still refused.
TEST(ReplyTest, ALargeValueTakenIntoTheTextGivesTheSameText)
{
    std::string const piece(200 * 1024, 'Q');
    auto make = [&](int where) {
        Reply reply;
        reply.Add("Filecount", "10");
        if (where == 0)
            reply.Top().AddChecked("Data", piece);
        auto& nested = reply.Add("Takes").Attr("Role", "Zoë O'Brien");
        nested.Add("Take", "1");
        if (where == 1)
            nested.AddChecked("Data", piece);
        reply.Add("Empty");
        if (where == 2)
            reply.Top().AddChecked("Data", piece);
        return reply;
    };
    for (int where : {0, 1, 2}) {
        SCOPED_TRACE(where);
        Reply const kept = make(where);
        std::optional<std::string> const copied = kept.Written();
        ASSERT_TRUE(copied);
        Reply taken = make(where);
        EXPECT_EQ(std::move(taken).Written(), copied);
    }
    Reply uncarriable = make(0);
    uncarriable.Add("Bad", "a</b");
    EXPECT_FALSE(std::move(uncarriable).Written());
}

TEST(ReplyTest, ARefusalNamesTheField)
{
    EXPECT_EQ(Reply::Refusal("DeviceID", "Not registered").Text(),
              "<?xml version=\"1.0\"?>\r\n<QuilloraReply>\r\n\t<Success>1</Success>\r\n"
              "\t<ErrorPrefix>DeviceID:Not registered</ErrorPrefix>\r\n</QuilloraReply>\r\n");
    EXPECT_EQ(Reply::Refusal("", "x").Text(),
              "<?xml version=\"1.0\"?>\r\n<QuilloraReply>\r\n\t<Success>1</Success>\r\n</QuilloraReply>\r\n");
}

TEST(ReplyTest, ContentTheFormCannotCarryBecomesARefusal)
{
    struct Case {
        char const* what;
        std::string value, attribute;
    } const cases[] = {
        {"a line break in a value", "a\nb", "x"},
        {"an end mark in a value", "a</b", "x"},
        {"a closing mark in a value", "a/>", "x"},
        {"a comment mark in a value", "a!--", "x"},
        {"a lone carriage return", "\r", "x"},
        {"an end mark first", "</a", "x"},
        {"a closing mark first", "/>a", "x"},
        {"a comment mark first", "!--a", "x"},
        {"a comment mark in the middle", "<!-- a -->", "x"},
        {"a slash in an attribute", "a", "a/b"},
        {"a quote in an attribute", "a", "a\"b"},
        {"a greater-than sign in an attribute", "a", "a>b"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Reply reply;
        reply.Add("Item", c.value).Attr("Code", c.attribute);
        EXPECT_FALSE(reply.Written());
        EXPECT_NE(reply.Text().find("<Success>1</Success>"), std::string::npos);
        EXPECT_EQ(reply.Text().find("Item"), std::string::npos);
    }
}

TEST(ReplyTest, EveryTextThatPassesTheRulesReadsBackUnchanged)
{
    // Texts at the edge of each rule, all of them values that pass: what passes must survive the
    // program's reader.
    std::string const texts[] = {"plain",    "a < b > c",  "a/b",       "a-- b",     "a - - >", "<!-",
                                 "'single'", "  blanks  ", "tab\there", "x = \"y\"", "Zoë",     "a+b",
                                 "a,b]c",    "/",          ">",         "a/",        "<",       "!-",
                                 "a!-",      "!-a-",       "< /",       "/ >",       "a!",      "Офелия"};
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        // Every one of them is a value the rules let through.
        ASSERT_TRUE(rules::CanCarryValue(text));
        {
            Reply reply;
            reply.Add("V", text);
            ZEP::XML document;
            ASSERT_EQ(testsupport::ErrorText(document.ReadText(ZEP::FromStdUTF8(reply.Text()))), "");
            EXPECT_EQ(ZEP::ToStdUTF8(document.TopTag()->GetNestedTag(0)->GetValue()), text);
        }
        if (rules::CanCarryAttribute(text)) {
            Reply reply;
            reply.Add("A", "v").Attr("N", text);
            ZEP::XML document;
            ASSERT_EQ(testsupport::ErrorText(document.ReadText(ZEP::FromStdUTF8(reply.Text()))), "");
            EXPECT_EQ(ZEP::ToStdUTF8(document.TopTag()->GetNestedTag(0)->GetAttrVal(0)), text);
        }
    }
}

} // namespace
