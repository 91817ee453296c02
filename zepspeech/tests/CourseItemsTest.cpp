// Ordering labels and items.
#include "CourseFixture.h"
#include "CourseScriptFolder.h"

#include "zepspeech/course/AlphaNumericLabel.h"

#include "testsupport/AllocationCounter.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

using namespace coursetest;

namespace {

// Numbers compare by value, so 9 comes before 10, and letters break ties, so 2 < 2a < 2b < 3.
// Under these expectations "02" against "2" and " 3" against "3" are neither ordered nor equal.
// "12B" sorts before "12b".
TEST(CourseLabels, OrderByNumberThenLetters)
{
    struct Case {
        char16_t const* a;
        char16_t const* b;
        bool aBefore;
        bool bBefore;
        bool equal;
    } const cases[] = {
        {u"2", u"2a", true, false, false},  {u"2a", u"2b", true, false, false},
        {u"2b", u"3", true, false, false},  {u"2", u"3", true, false, false},
        {u"9", u"10", true, false, false},  {u"02", u"2", false, false, false},
        {u"2", u"2", false, false, true},   {u"a", u"b", true, false, false},
        {u" 3", u"3", false, false, false}, {u"12b", u"12B", false, true, false},
    };
    for (auto const& c : cases) {
        AlphaNumericLabel a(c.a);
        AlphaNumericLabel b(c.b);
        EXPECT_EQ(a < b, c.aBefore) << Utf8(c.a) << " < " << Utf8(c.b);
        EXPECT_EQ(b < a, c.bBefore) << Utf8(c.b) << " < " << Utf8(c.a);
        EXPECT_EQ(a == b, c.equal) << Utf8(c.a) << " == " << Utf8(c.b);
        // Comparing a label with a plain String must agree with comparing two labels.
        EXPECT_EQ(a < String(c.b), c.aBefore) << Utf8(c.a) << " < text " << Utf8(c.b);
    }
}

// Only the number changes and the letters stay. A label with no number counts from zero and gets
// the number in front ("x" by 2 gives "2x"). Surrounding blanks are dropped (" 12a " by 3 gives
// "15a").
TEST(CourseLabels, IncreaseKeepsTheLetters)
{
    struct Case {
        char16_t const* label;
        int by;
        std::string increased;
    } const cases[] = {{u"3b", 1, "4b"}, {u"9", 1, "10"}, {u"x", 2, "2x"}, {u" 12a ", 3, "15a"}};
    for (auto const& c : cases) {
        AlphaNumericLabel label(c.label);
        label.IncreaseNumericPart(c.by);
        EXPECT_EQ(Utf8(label.GetString()), c.increased) << Utf8(c.label);
    }
}

class CourseItems : public CourseTest {
protected:
    void SetUp() override
    {
        CourseTest::SetUp();
        colours = PhraseChoice(u"Colour", {{u"rojo", u"red"}, {u"verde", u"green"}});
    }

    // native is taken by value, so the caller's string stays unchanged. A non-empty native asks
    // for the element whose native text matches it.
    std::pair<std::string, std::string> Translate(Item& item, String native = String())
    {
        String learning;
        item.Translation(learning, native, nullptr);
        return {Utf8(learning), Utf8(native)};
    }

    ElementHandle colours;
    Topic group{&module};
};

// With no native given, a preset placed after the phrase empties the learning text but keeps
// "car". Two matching phrases give the later "auto". "moto" wins only when "motorbike" is asked
// for.
TEST_F(CourseItems, TheLastElementWithAResultWins)
{
    using Texts = std::pair<std::string, std::string>;
    Item presetFirst(&group, u"1");
    presetFirst.AddElement(Preset(u"Colour"));
    presetFirst.AddElement(Phrase(u"coche", u"car"));
    EXPECT_EQ(Translate(presetFirst), Texts("coche", "car"));

    Item presetLast(&group, u"1");
    presetLast.AddElement(Phrase(u"coche", u"car"));
    presetLast.AddElement(Preset(u"Colour"));
    EXPECT_EQ(Translate(presetLast), Texts("", "car"));

    Item twoPhrases(&group, u"1");
    twoPhrases.AddElement(Phrase(u"coche", u"car"));
    twoPhrases.AddElement(Phrase(u"auto", u"car"));
    EXPECT_EQ(Translate(twoPhrases), Texts("auto", "car"));

    Item secondDoesNotMatch(&group, u"1");
    secondDoesNotMatch.AddElement(Phrase(u"coche", u"car"));
    secondDoesNotMatch.AddElement(Phrase(u"moto", u"motorbike"));
    EXPECT_EQ(Translate(secondDoesNotMatch), Texts("coche", "car"));
    EXPECT_EQ(Translate(secondDoesNotMatch, u"motorbike"), Texts("moto", "motorbike"));
    // Asking for "bus", which no element has, leaves the learning text empty and keeps the asked
    // native.
    EXPECT_EQ(Translate(twoPhrases, u"bus"), Texts("", "bus")); // no element has a result

    String learning;
    String native;
    // ReuseTranslation gives the item's last translation, here the failed "bus" one. After a fresh
    // translation it gives "auto" and "car".
    twoPhrases.ReuseTranslation(learning, native);
    EXPECT_EQ(Utf8(learning), "");
    EXPECT_EQ(Utf8(native), "bus");
    Translate(twoPhrases);
    twoPhrases.ReuseTranslation(learning, native);
    EXPECT_EQ(Utf8(learning), "auto");
    EXPECT_EQ(Utf8(native), "car");
}

// The second noun branch (madre) pairs with the second adjective branch (alta). The adjustment
// runs after both items are translated and rewrites the dependent's saved learning text to match
// the master.
TEST_F(CourseItems, DependentItemTakesTheGenderOfItsMaster)
{
    ElementHandle nouns =
        Choice(u"NounGender",
               {PhraseChoice(u"", {{u"padre", u"father"}}), PhraseChoice(u"", {{u"madre", u"mother"}})});
    ElementHandle adjectives =
        Choice(u"AdjectiveGender", {Phrase(u"alto", u"tall"), Phrase(u"alta", u"tall")});
    Item* master = AddItem(group, u"1", u"2", {nouns});
    Item* dependent = AddItem(group, u"2", u"1", {adjectives});
    dependent->SetLearningGenderDependency(AlphaNumericLabel(u"1"));
    for (int i = 0; i < 12; ++i) {
        Translate(*master);
        Translate(*dependent);
        dependent->AdjustForGenderDependency();
        std::string expected = Utf8(master->SavedLearning()) == "madre" ? "alta" : "alto";
        EXPECT_EQ(Utf8(dependent->SavedLearning()), expected);
    }
}

// A master whose text lies in no gender branch leaves "alto" as it was. A dependency on a label
// with no item makes the adjustment throw.
TEST_F(CourseItems, MasterOutsideAnyGenderBranchLeavesTheText)
{
    Item* master = AddItem(group, u"1", u"1", {Phrase(u"perro", u"dog")});
    Item* dependent = AddItem(group, u"2", u"2", {Choice(u"AdjectiveGender", {Phrase(u"alto", u"tall")})});
    dependent->SetLearningGenderDependency(AlphaNumericLabel(u"1"));
    Translate(*master);
    Translate(*dependent);
    dependent->AdjustForGenderDependency();
    EXPECT_EQ(Utf8(dependent->SavedLearning()), "alto");

    dependent->SetLearningGenderDependency(AlphaNumericLabel(u"7"));
    EXPECT_EQ(ThrownText([&] { dependent->AdjustForGenderDependency(); }),
              "Unable to find keyed item in map");
}

// A long item or choice is filled in linear time: the bytes allocated while adding its
// elements stay in proportion to their number, where a fixed growth step would copy the
// slots again at every step (some 20 MB for these 20,000).
TEST_F(CourseItems, LongItemsAndChoicesGrowInLinearTime)
{
    // The elements are built before counting starts, so only the growth of the item's and the
    // choice's own storage is counted. The limit is 64 bytes per element.
    size_t const count = 20000;
    std::vector<ElementHandle> elements;
    for (size_t i = 0; i < count; ++i)
        elements.push_back(Phrase(u"a", u"b"));
    // An item with no parent group still takes elements.
    Item item(nullptr, u"1");
    RandomChoiceElement choice(&module, nullptr, u"");
    std::atomic<long> itemBytes{0};
    {
        testsupport::CountAllocatedBytes counting(itemBytes);
        for (auto const& element : elements)
            item.AddElement(element);
    }
    std::atomic<long> choiceBytes{0};
    {
        testsupport::CountAllocatedBytes counting(choiceBytes);
        for (auto const& element : elements)
            choice.AddElement(element);
    }
    ASSERT_EQ(item.GetElements().Size(), count);
    ASSERT_EQ(choice.SubElements().Size(), count);
    EXPECT_LT(itemBytes.load(), static_cast<long>(count * 64)) << itemBytes.load();
    EXPECT_LT(choiceBytes.load(), static_cast<long>(count * 64)) << choiceBytes.load();
}

// Reading a long item holds, a call, the call's element and its place in the item: none of the
// lines read and no copy of the called group's name (each line and each name kept would be two
// more blocks of some 200 bytes a call, which made a long script's reading the slower the longer
// it was). Lines of either ending, blanks around the name and a name quoted are read alike.
TEST(CourseLongItems, ReadingHoldsNoLineAndNoCopyOfTheNameForEachCall)
{
    struct Case {
        char const* call;
        char const* lineEnd;
    } const cases[] = {{"g", "\n"}, {"g", "\r\n"}, {"  g\t", "\n"}, {"\"g\"", "\n"}};
    size_t const calls = 20000;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.call) + (c.lineEnd[0] == '\r' ? " CR LF" : " LF"));
        // The script defines shared group g, then one topic whose single item holds 20,000 lines
        // that each call g.
        std::string text = kHead + "Shared g\nPhrase \"g\" \"g\"\nStart-Topic \"Long\" \"Long\"\nItem 1 1\n";
        for (size_t i = 0; i < calls; ++i)
            text += std::string(c.call) + c.lineEnd;
        text += "End-Topic\n";
        CourseScriptFolder scripts;
        ZEP::String const path = testsupport::ZPath(scripts.Script(text));
        ZEP::Module module(nullptr, 0);
        // The counters cover only the parse inside the braces; the module built there lives on
        // afterwards.
        std::atomic<long> allocations{0}, frees{0}, bytes{0};
        {
            testsupport::CountAllocations countingAllocations(allocations);
            testsupport::CountFrees countingFrees(frees);
            testsupport::CountAllocatedBytes countingBytes(bytes);
            ScriptParser reader;
            ASSERT_EQ(testsupport::ErrorText(reader.FullParse(path, &module)), "");
        }
        ASSERT_EQ(module.GetTopics().Size(), 1u);
        ASSERT_EQ(module.GetTopics()[0]->GetItems()[0].GetItem()->GetElements().Size(), calls);
        // Allocations minus frees, divided by calls, gives the blocks still held for each call
        // after reading.
        double const heldBlocks = double(allocations.load() - frees.load()) / calls;
        EXPECT_LT(heldBlocks, 3.5);
        // Prints the measured costs for information; they are not checked.
        std::printf("held blocks a call %.2f, bytes allocated a call %.1f, allocations a call %.2f\n",
                    heldBlocks, double(bytes.load()) / calls, double(allocations.load()) / calls);
    }
}

} // namespace
