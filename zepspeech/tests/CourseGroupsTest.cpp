// Translation groups, shared groups called from items, and component sorters.
#include "CourseFixture.h"

#include "zepspeech/course/ComponentSorter.h"

#include "testsupport/AllocationCounter.h"

#include <cstdio>
#include <map>
#include <set>

using namespace coursetest;

namespace {

using Lines = std::vector<std::string>;

class CourseGroups : public CourseTest {
protected:
    std::pair<Lines, Lines> Translate(TranslationGroup& group, TranslationGroup* englishGroup = nullptr)
    {
        NonSortableVArray<String> learning;
        NonSortableVArray<String> native;
        group.Translation(learning, native, englishGroup);
        return {Texts(learning), Texts(native)};
    }

    ElementHandle Speak() { return ElementHandle(new SpeakElement(&module)); }

    SharedTranslationGroup topic{&module}; // a plain group: its texts are not finished
};

// Learning text follows the first label and native text the second: learning 1 "casa", 2 "roja"
// gives "casa roja ", while native 1 is the "roja" item, so the native text is "red house ". Each
// word is followed by a space.
TEST_F(CourseGroups, LearningAndNativeTextsFollowTheirOwnLabels)
{
    AddItem(topic, u"1", u"2", {Phrase(u"casa", u"house")});
    AddItem(topic, u"2", u"1", {Phrase(u"roja", u"red")});
    auto texts = Translate(topic);
    EXPECT_EQ(texts.first, Lines{"casa roja "});
    EXPECT_EQ(texts.second, Lines{"red house "});
    // EnglishTranslations is keyed by the item's second label, so label "2" reaches the
    // "casa"/"house" item.
    EXPECT_EQ(Utf8(topic.EnglishTranslations()[AlphaNumericLabel(u"2")]), "house");
}

// A speak item ends a line on both sides. When the speak item comes last, the learning side has
// one line but the native side has a second, empty line. When it comes first, both sides open with
// an empty line.
TEST_F(CourseGroups, SpeakItemsSplitTheTexts)
{
    struct Case {
        char const* name;
        int speakAt; // learning label of the speak item among 1..3
        Lines learning;
        Lines native;
    } const cases[] = {
        {"middle", 2, {"uno ", "tres "}, {"one ", "three "}},
        {"end", 3, {"uno dos "}, {"one two ", ""}},
        {"start", 1, {"", "dos tres "}, {"", "two three "}},
    };
    // Indexed by label minus one: label i uses words[i - 1] as its learning and native pair.
    char16_t const* words[][2] = {{u"uno", u"one"}, {u"dos", u"two"}, {u"tres", u"three"}};
    for (auto const& c : cases) {
        SharedTranslationGroup group(&module);
        for (int i = 1; i <= 3; ++i) {
            String label;
            label << i;
            // Each item uses its number as both labels, so both orderings run 1, 2, 3 and only the
            // speak position differs between cases.
            ElementHandle element = i == c.speakAt ? Speak() : Phrase(words[i - 1][0], words[i - 1][1]);
            AddItem(group, label, label, {element});
        }
        auto texts = Translate(group);
        EXPECT_EQ(texts.first, c.learning) << c.name;
        EXPECT_EQ(texts.second, c.native) << c.name;
    }
}

// A second item with learning label "1" is refused. The caller owns the returned ErrorInfo and
// must delete it.
TEST_F(CourseGroups, DuplicateLearningLabelIsRefused)
{
    AddItem(topic, u"1", u"1", {Phrase(u"uno", u"one")});
    ErrorInfo* error = topic.AddItem(ItemHandle(new Item(&topic, u"2")), u"1");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(Utf8(error->Text()), "Duplicate learning language ordering");
    delete error;
    // The refused item still joins the item list, but neither ordering gains an entry for it.
    EXPECT_EQ(topic.GetItems().Size(), 2u);
    EXPECT_EQ(topic.GetLearningOrdering().Size(), 1u);
    EXPECT_EQ(topic.GetNativeOrdering().Size(), 1u);
    EXPECT_EQ(Utf8(topic.GetItem(AlphaNumericLabel(u"2")).GetItem()->ItemLabel().GetString()), "2");
    // Lookup of a label that no item has gives a handle whose GetItem is null, not an error.
    EXPECT_EQ(topic.GetItem(AlphaNumericLabel(u"9")).GetItem(), nullptr);
    // Of two items with one English label, the first added is found; labels are compared as
    // written.
    Item* first = AddItem(topic, u"3", u"3", {});
    AddItem(topic, u"4", u"3", {});
    EXPECT_EQ(topic.GetItem(AlphaNumericLabel(u"3")).GetItem(), first);
    // "03" finds nothing even though "3" exists, so lookup does not match the number value alone.
    EXPECT_EQ(topic.GetItem(AlphaNumericLabel(u"03")).GetItem(), nullptr);
}

// Learning labels 1 to 4 hold el, coche, grande, rojo. Native labels put them as the, red, big,
// car. The sorter fills the slots of the named items, taken in label order, with those items in
// list order. For {4, 2}, slots 2 and 4 take rojo then coche, giving "el rojo grande coche". For
// {4, 1, 2}, slots 1, 2 and 4 take rojo, el, coche.
TEST_F(CourseGroups, SorterPutsTheNamedItemsInItsOrderWhenItsPhraseWasChosen)
{
    struct Case {
        char const* name;
        char16_t const* triggerPhrase;
        std::vector<char16_t const*> labels;
        std::string learning;
    } const cases[] = {
        {"two labels", u"el", {u"4", u"2"}, "el rojo grande coche "},
        {"three labels", u"el", {u"4", u"1", u"2"}, "rojo el grande coche "},
        {"phrase not chosen", u"la", {u"4", u"2"}, "el coche grande rojo "},
        {"label without an item", u"el", {u"9", u"4", u"2"}, "el rojo grande coche "},
        {"label given twice", u"el", {u"4", u"4", u"2"}, "el rojo grande coche "},
    };
    for (auto const& c : cases) {
        SharedTranslationGroup group(&module);
        AddItem(group, u"1", u"1", {Phrase(u"el", u"the")});
        AddItem(group, u"2", u"4", {Phrase(u"coche", u"car")});
        AddItem(group, u"3", u"3", {Phrase(u"grande", u"big")});
        AddItem(group, u"4", u"2", {Phrase(u"rojo", u"red")});
        VArray<AlphaNumericLabel> labels;
        for (auto const* label : c.labels)
            labels.Add(AlphaNumericLabel(label));
        // The sorter acts only when item "1" chose the trigger phrase; with "la" the learning
        // order stays as labelled. The native text is never reordered.
        group.AddSorter(new ComponentSorter(AlphaNumericLabel(u"1"), c.triggerPhrase, labels));
        auto texts = Translate(group);
        EXPECT_EQ(texts.first, Lines{c.learning}) << c.name;
        EXPECT_EQ(texts.second, Lines{"the red big car "}) << c.name;
    }
}

TEST_F(CourseGroups, EachCallOfASharedGroupChoosesOnItsOwn)
{
    auto* shared = new SharedTranslationGroup(&module);
    // The test requires a non-null result when a choice is added to a shared group and a null
    // result when a plain phrase is added.
    ASSERT_NE(shared->AddElement(PhraseChoice(u"", {{u"rojo", u"red"}, {u"verde", u"green"}})), nullptr);
    EXPECT_EQ(shared->AddElement(Phrase(u"x", u"x")), nullptr);
    // Registered under "Colours"; AddCall refers to the group by this name.
    module.AddToSharedTranslationGroups(shared, u"Colours");
    AddCall(topic, u"1", u"1", u"Colours");
    AddCall(topic, u"2", u"2", u"Colours");

    // A call alternates its own two options; calls sharing one choice would each see the
    // same option again in nearly every translation.
    int firstCallRepeats = 0;
    std::string previous;
    for (int i = 0; i < 200; ++i) {
        auto texts = Translate(topic);
        ASSERT_EQ(texts.first.size(), 1u);
        // Keeps the line's first word, which is the first call's colour.
        std::string first = texts.first[0].substr(0, texts.first[0].find(' '));
        // Counts the translations in which the first call gives the same colour as in the one
        // before.
        firstCallRepeats += first == previous;
        previous = first;
    }
    // The limit is 60 repeats out of 200 translations.
    EXPECT_LT(firstCallRepeats, 60);
}

// Calls of a group without choices point at the module's own group. Calls of a group with choices
// each get a separate copy. Outer has choices only through its nested call, yet it is copied too.
TEST_F(CourseGroups, CallsShareAGroupWithoutChoicesAndCopyOneWithChoices)
{
    auto* plain = new SharedTranslationGroup(&module);
    plain->AddElement(Phrase(u"hola", u"hello"));
    module.AddToSharedTranslationGroups(plain, u"Hello");
    auto* chosen = new SharedTranslationGroup(&module);
    chosen->AddElement(PhraseChoice(u"", {{u"rojo", u"red"}, {u"verde", u"green"}}));
    module.AddToSharedTranslationGroups(chosen, u"Colours");
    // A choice reached only through a call is a choice of the calling group too.
    auto* calling = new SharedTranslationGroup(&module);
    Item* callingItem = AddCall(*calling, u"1", u"1", u"Colours");
    AddCall(*calling, u"2", u"2", u"Hello");
    module.AddToSharedTranslationGroups(calling, u"Outer");

    // Returns the group that the item's first element calls. This assumes element 0 is a
    // GroupCallElement, since dynamic_cast gives null otherwise.
    auto group = [](Item* item) {
        return dynamic_cast<GroupCallElement*>(item->GetElements()[0].GetItem())
            ->GetTranslationGroup()
            .GetItem();
    };
    Item* hello1 = AddCall(topic, u"1", u"1", u"Hello");
    Item* hello2 = AddCall(topic, u"2", u"2", u"Hello");
    Item* colours1 = AddCall(topic, u"3", u"3", u"Colours");
    Item* colours2 = AddCall(topic, u"4", u"4", u"Colours");
    Item* outer = AddCall(topic, u"5", u"5", u"Outer");
    EXPECT_EQ(group(hello1), plain);
    EXPECT_EQ(group(hello2), plain);
    EXPECT_NE(group(colours1), chosen);
    EXPECT_NE(group(colours2), chosen);
    // The two Colours calls get copies that differ from the module's group and from each other.
    EXPECT_NE(group(colours1), group(colours2));
    SharedTranslationGroup* outerCopy = group(outer);
    ASSERT_NE(outerCopy, calling);
    (void)callingItem;
    // Inside the copy, the call of the group with choices has its own copy and the other
    // shares the module's group.
    EXPECT_NE(group(outerCopy->GetItem(static_cast<size_t>(0)).GetItem()), chosen);
    EXPECT_EQ(group(outerCopy->GetItem(static_cast<size_t>(1)).GetItem()), plain);

    auto texts = Translate(topic);
    ASSERT_EQ(texts.first.size(), 1u);
    // rfind at position 0 is a prefix test: the line must start with the two Hello calls, "hola
    // hola ".
    EXPECT_EQ(texts.first[0].rfind("hola hola ", 0), 0u) << texts.first[0];
}

// Two modules whose topics call a shared group twice, one side's group without choices: the
// native sentence follows each call, as with a copy per call.
TEST_F(CourseGroups, SharedGroupsGiveEachCallItsEnglishText)
{
    Module french(nullptr, 2);
    struct Side {
        Module* module;
        std::vector<char16_t const*> colours;
        char16_t const* greeting;
        char16_t const* and_;
    };
    // Builds in one module a Hello group with no choice and a Colour group choosing between two
    // fixed elements. It then fills the topic with Hello, Colour, a fixed "and", Hello, Colour
    // under labels 1 to 5.
    auto build = [](Side const& side, Topic& topic) {
        Module* m = side.module;
        auto* hello = new SharedTranslationGroup(m);
        hello->AddElement(ElementHandle(new FixedElement(m, side.greeting, u"hello")));
        m->AddToSharedTranslationGroups(hello, u"Hello");
        auto* colour = new SharedTranslationGroup(m);
        auto* choice = new RandomChoiceElement(m, nullptr, u"");
        char16_t const* english[] = {u"red", u"green"};
        for (size_t i = 0; i < 2; ++i)
            choice->AddElement(ElementHandle(new FixedElement(m, side.colours[i], english[i])));
        colour->AddElement(ElementHandle(choice));
        m->AddToSharedTranslationGroups(colour, u"Colour");
        char16_t const* calls[] = {u"Hello", u"Colour", nullptr, u"Hello", u"Colour"};
        char16_t const* labels[] = {u"1", u"2", u"3", u"4", u"5"};
        for (size_t i = 0; i < 5; ++i) {
            auto* item = new Item(&topic, labels[i]);
            if (calls[i])
                item->AddElement(ElementHandle(new GroupCallElement(m, item, calls[i])));
            else
                item->AddElement(ElementHandle(new FixedElement(m, side.and_, u"and")));
            // AddItem's returned ErrorInfo is deleted at once; deleting a null pointer does
            // nothing.
            delete topic.AddItem(ItemHandle(item), labels[i]);
        }
    };
    Topic spanishTopic(&module);
    Topic frenchTopic(&french);
    build({&module, {u"rojo", u"verde"}, u"hola", u"y"}, spanishTopic);
    build({&french, {u"rouge", u"vert"}, u"bonjour", u"et"}, frenchTopic);

    std::map<std::string, std::string> const frenchOf = {{"rojo", "rouge"}, {"verde", "vert"}};
    std::set<std::string> seen;
    for (int i = 0; i < 24; ++i) {
        NonSortableVArray<String> learning;
        NonSortableVArray<String> native;
        // The French topic is passed as the English group, so the native line comes out in French.
        spanishTopic.Translation(learning, native, &frenchTopic);
        ASSERT_EQ(learning.Size(), 1u);
        ASSERT_EQ(native.Size(), 1u);
        std::string const spanish = Utf8(learning[0]);
        char first[16] = {};
        char second[16] = {};
        // %15s stops at the space and %15[a-z] stops at the full stop. Each leaves room for the
        // terminating zero in its 16-byte buffer. Both colours must be read, so the result must be
        // 2.
        ASSERT_EQ(std::sscanf(spanish.c_str(), "Hola %15s y hola %15[a-z].", first, second), 2) << spanish;
        // Each French colour must match the Spanish colour of the same call, such as "rojo" with
        // "rouge". Two calls copying one choice would break this pairing.
        EXPECT_EQ(Utf8(native[0]),
                  "Bonjour " + frenchOf.at(first) + " et bonjour " + frenchOf.at(second) + ".")
            << spanish;
        seen.insert(std::string(first) + " " + second);
    }
    EXPECT_GT(seen.size(), 1u); // the two colour calls choose on their own
}

TEST_F(CourseGroups, CallsOfAGroupWithoutChoicesCostNoCopies)
{
    // 64 calls of a group of 64 items: copies would make 4,096 items and their elements.
    auto* shared = new SharedTranslationGroup(&module);
    for (int i = 1; i <= 64; ++i) {
        String label;
        label << i;
        AddItem(*shared, label, label, {Phrase(u"uno", u"one")});
    }
    module.AddToSharedTranslationGroups(shared, u"Many");
    for (int i = 1; i <= 64; ++i) {
        String label;
        label << i;
        AddCall(topic, label, label, u"Many");
    }
    // Counts only the allocations made while one translation runs, using a scoped counter on a
    // local atomic.
    auto allocationsOfATranslation = [&] {
        std::atomic<long> allocations{0};
        testsupport::CountAllocations counting(allocations);
        auto texts = Translate(topic);
        EXPECT_EQ(texts.first.size(), 1u);
        return allocations.load();
    };
    // The first translation makes nothing that later ones do not: no copy of 64 items and
    // elements per call, at most a few allocations a call.
    long const first = allocationsOfATranslation();
    long const second = allocationsOfATranslation();
    // 64 * 8 = 512, so the first translation may make at most about 8 allocations per call more
    // than the second.
    EXPECT_LT(first - second, 64 * 8) << first << " then " << second;
}

// A call naming a group the module lacks adds no text; only "hola " remains. Its gender queries
// give -1, an empty word and false.
TEST_F(CourseGroups, CallOfAGroupTheModuleLacksGivesNothing)
{
    Item* item = AddItem(topic, u"1", u"1", {Phrase(u"hola", u"hello")});
    auto* call = new GroupCallElement(&module, item, u"Missing");
    item->AddElement(ElementHandle(call));
    EXPECT_EQ(Translate(topic).first, Lines{"hola "});
    EXPECT_EQ(call->GetGenderForWord(u"hola"), -1);
    EXPECT_EQ(Utf8(call->GetGenderedWord(1, u"hola")), "");
    EXPECT_FALSE(call->WordInGenderedBranch(u"hola", nullptr));
}

// The dependent item's gender link to label "1" must survive MakeIndependentCopy. Every one of 16
// translations of the copy must pair madre with alta and padre with alto.
TEST_F(CourseGroups, CopyOfASharedGroupKeepsGenderAgreementWithinItself)
{
    SharedTranslationGroup shared(&module);
    Item* master = AddItem(
        shared, u"1", u"1",
        {Choice(u"NounGender",
                {PhraseChoice(u"", {{u"padre", u"father"}}), PhraseChoice(u"", {{u"madre", u"mother"}})})});
    Item* dependent =
        AddItem(shared, u"2", u"2",
                {Choice(u"AdjectiveGender", {Phrase(u"alto", u"tall"), Phrase(u"alta", u"tall")})});
    (void)master;
    dependent->SetLearningGenderDependency(AlphaNumericLabel(u"1"));
    SharedGroupHandle copy = shared.MakeIndependentCopy();
    SharedTranslationGroup englishGroup(&module); // translating against a group makes items agree in gender
    for (int i = 0; i < 16; ++i) {
        auto texts = Translate(*copy.GetItem(), &englishGroup);
        ASSERT_EQ(texts.first.size(), 1u);
        // A prefix test for "madre", as with rfind at position 0 above.
        bool feminine = texts.first[0].rfind("madre", 0) == 0;
        EXPECT_EQ(texts.first[0], feminine ? "madre alta " : "padre alto ");
    }
}

} // namespace
