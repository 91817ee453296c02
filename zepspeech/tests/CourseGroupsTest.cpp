// Translation groups, shared groups called from items, and component sorters.
#include "CourseFixture.h"

#include "zepspeech/course/ComponentSorter.h"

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

TEST_F(CourseGroups, LearningAndNativeTextsFollowTheirOwnLabels)
{
    AddItem(topic, u"1", u"2", {Phrase(u"casa", u"house")});
    AddItem(topic, u"2", u"1", {Phrase(u"roja", u"red")});
    auto texts = Translate(topic);
    EXPECT_EQ(texts.first, Lines{"casa roja "});
    EXPECT_EQ(texts.second, Lines{"red house "});
    EXPECT_EQ(Utf8(topic.EnglishTranslations()[AlphaNumericLabel(u"2")]), "house");
}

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
    char16_t const* words[][2] = {{u"uno", u"one"}, {u"dos", u"two"}, {u"tres", u"three"}};
    for (auto const& c : cases) {
        SharedTranslationGroup group(&module);
        for (int i = 1; i <= 3; ++i) {
            String label;
            label << i;
            ElementHandle element = i == c.speakAt ? Speak() : Phrase(words[i - 1][0], words[i - 1][1]);
            AddItem(group, label, label, {element});
        }
        auto texts = Translate(group);
        EXPECT_EQ(texts.first, c.learning) << c.name;
        EXPECT_EQ(texts.second, c.native) << c.name;
    }
}

TEST_F(CourseGroups, DuplicateLearningLabelIsRefused)
{
    AddItem(topic, u"1", u"1", {Phrase(u"uno", u"one")});
    ErrorInfo* error = topic.AddItem(ItemHandle(new Item(&topic, u"2")), u"1");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(Utf8(error->Text()), "Duplicate learning language ordering");
    delete error;
    EXPECT_EQ(topic.GetItems().Size(), 2u);
    EXPECT_EQ(topic.GetLearningOrdering().Size(), 1u);
    EXPECT_EQ(topic.GetNativeOrdering().Size(), 1u);
    EXPECT_EQ(Utf8(topic.GetItem(AlphaNumericLabel(u"2")).GetItem()->ItemLabel().GetString()), "2");
    EXPECT_EQ(topic.GetItem(AlphaNumericLabel(u"9")).GetItem(), nullptr);
}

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
        group.AddSorter(new ComponentSorter(AlphaNumericLabel(u"1"), c.triggerPhrase, labels));
        auto texts = Translate(group);
        EXPECT_EQ(texts.first, Lines{c.learning}) << c.name;
        EXPECT_EQ(texts.second, Lines{"the red big car "}) << c.name;
    }
}

TEST_F(CourseGroups, EachCallOfASharedGroupChoosesOnItsOwn)
{
    auto* shared = new SharedTranslationGroup(&module);
    ASSERT_NE(shared->AddElement(PhraseChoice(u"", {{u"rojo", u"red"}, {u"verde", u"green"}})), nullptr);
    EXPECT_EQ(shared->AddElement(Phrase(u"x", u"x")), nullptr);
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
        std::string first = texts.first[0].substr(0, texts.first[0].find(' '));
        firstCallRepeats += first == previous;
        previous = first;
    }
    EXPECT_LT(firstCallRepeats, 60);
}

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
        bool feminine = texts.first[0].rfind("madre", 0) == 0;
        EXPECT_EQ(texts.first[0], feminine ? "madre alta " : "padre alto ");
    }
}

} // namespace
