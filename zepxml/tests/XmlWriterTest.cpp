// Elements given to the writer one by one are written as the tree of the same elements is.
#include "zepxml/XMLWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zepxml/XML.h"
#include <testsupport/TempFolder.h>
#include <testsupport/ZepText.h>

using testsupport::ErrorText;
using ZEP::String;

namespace {

// One step: an element opened (with a text when text is set), an attribute, or a close.
struct Step {
    // kind picks which fields are read: an element with text keeps its text in text, an attribute
    // keeps its value there, and a close reads neither name nor text.
    enum Kind { kOpen, kOpenWithText, kAttribute, kClose } kind;
    std::string name;
    std::string text;
};

// Each helper fills only the fields its kind reads and leaves the rest empty.
Step Open(std::string const& name) { return {Step::kOpen, name, ""}; }
Step OpenWithText(std::string const& name, std::string const& text)
{
    return {Step::kOpenWithText, name, text};
}
Step Attribute(std::string const& name, std::string const& value) { return {Step::kAttribute, name, value}; }
Step Close() { return {Step::kClose, "", ""}; }

// Writer and tree get their strings through this same UTF-8 conversion, so non-ASCII texts such as
// "Zoë" or "Офелия" reach both sides alike.
String S(std::string const& text) { return ZEP::FromStdUTF8(text); }

// The same steps as a tree, as XMLTag::NestTag and AddAttr make it.
ZEP::XML Tree(std::vector<Step> const& steps)
{
    // The root is "Top", matching the writer's root in the test, so both files start from the same
    // element.
    ZEP::XML document(u"Top");
    // at is the element now open: an open moves down into the new child, an attribute attaches to
    // at, and a close climbs back to the parent.
    ZEP::XMLTag* at = document.TopTag();
    for (Step const& step : steps) {
        if (step.kind == Step::kOpen)
            at = at->NestTag(S(step.name));
        else if (step.kind == Step::kOpenWithText)
            at = at->NestTag(S(step.name), S(step.text));
        else if (step.kind == Step::kAttribute)
            at->AddAttr(S(step.name), S(step.text));
        else
            at = at->GetParent();
    }
    return document;
}

// Give walks the same steps as Tree, one call per step, so a difference between the two files
// comes from the writer, not from the input.
void Give(std::vector<Step> const& steps, ZEP::XMLWriter& writer)
{
    for (Step const& step : steps) {
        if (step.kind == Step::kOpen)
            writer.Open(S(step.name));
        else if (step.kind == Step::kOpenWithText)
            writer.Open(S(step.name), S(step.text));
        else if (step.kind == Step::kAttribute)
            writer.Attribute(S(step.name), S(step.text));
        else
            writer.Close();
    }
}

} // namespace

TEST(XmlWriter, ElementsOneByOneAreWrittenAsTheirTree)
{
    // deep nests kMaxDepth + 40 Level elements under a Bottom leaf and never closes them, so the
    // comparison runs past the depth a reader takes.
    std::vector<Step> deep;
    for (size_t i = 0; i < ZEP::XML::kMaxDepth + 40; ++i)
        deep.push_back(Open("Level"));
    deep.push_back(OpenWithText("Bottom", "Офелия"));
    struct Case {
        char const* what;
        std::vector<Step> steps;
    } const cases[] = {
        {"nothing inside the top", {}},
        {"an empty element, texts trimmed at both ends, a text of blanks only",
         {Open("Empty"), Close(), OpenWithText("Name", "  Zoë Ærø-Łódź \t"), Close(),
          OpenWithText("Blank", " \t\r\n "), Close()}},
        {"attributes with marks, empty ones, on an element with a text",
         {Open("Person"), Attribute("Name", "Seán O'Brien & Co"), Attribute("Email", ""),
          Attribute("Note", " kept "), OpenWithText("Character", "Nurse & Friar"),
          Attribute("Principal", "yes"), Close(), Close()}},
        {"line breaks in a text, and in the text of an element with elements inside",
         {OpenWithText("Scene", "Act 1\r\nscene 2\nend"), Close(), OpenWithText("Holder", "a\r\nb\nc 🎭"),
          OpenWithText("Inside", "x"), Close(), Close()}},
        {"elements left open are closed by the write",
         {Open("Outer"), Open("Inner"), OpenWithText("Leaf", "v")}},
        {"deeper than a reader accepts", deep},
    };
    // One folder serves all cases; given.xml and tree.xml are written again for each case.
    testsupport::TempFolder folder;
    for (Case const& c : cases) {
        // A new writer per case keeps elements left open by one case out of the next.
        ZEP::XMLWriter writer(u"Top");
        Give(c.steps, writer);
        // ASSERT stops the test at a failed write, so files left from an earlier case are never
        // compared.
        ASSERT_EQ(ErrorText(writer.Write(S(folder / "given.xml"))), "") << c.what;
        ASSERT_EQ(ErrorText(Tree(c.steps).Write(S(folder / "tree.xml"))), "") << c.what;
        EXPECT_EQ(testsupport::ReadFile(folder / "given.xml"), testsupport::ReadFile(folder / "tree.xml"))
            << c.what;
    }
}

TEST(XmlWriter, AWriteThatFailsGivesItsError)
{
    testsupport::TempFolder folder;
    ZEP::XMLWriter writer(u"Top");
    writer.Open(u"Name", u"Ann");
    // The path is in a subfolder this test never makes, so Write is expected to fail and report a
    // non-empty error text.
    EXPECT_NE(ErrorText(writer.Write(S(folder.Path("missing/file.xml")))), "");
}
