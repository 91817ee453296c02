// Phrase elements with gender agreement, random choices and preset choices.
#include "CourseFixture.h"

using namespace coursetest;

namespace {

// The native text is taken by value, so whatever the element writes into it is lost. Only the
// learning text comes back. An empty native text lets the element choose freely.
std::string Learning(Element& element, String native = String())
{
    String learning;
    element.Translation(learning, native);
    return Utf8(learning);
}

// Gives -1 when no preset is held under the name, so a stored value of -1 would look the same as
// having no preset.
int PresetValue(String name)
{
    int value = -1;
    return PresetChoiceElement::FindPresetChoice(name, value) ? value : -1;
}

// Copies the values into a std::vector so they can be compared with EXPECT_EQ and printed on
// failure.
std::vector<int> Values(SVArray<int> const& values)
{
    std::vector<int> out;
    for (size_t i = 0; i < values.Size(); ++i)
        out.push_back(values[i]);
    return out;
}

// The fixture clears the user gender, the preset maps and the choice history before each test, so
// presets from one test never reach the next.
class CourseElements : public CourseTest {};

// Every case first sets "Female" (gender 1). A -1 result therefore shows that the word cleared the
// gender rather than leaving the earlier value. Only "Male" (0) and "Female" (1), matched exactly,
// set a gender.
TEST_F(CourseElements, UserGenderIsSetOnlyByExactWords)
{
    struct Case {
        char16_t const* word;
        int gender;
    } const cases[] = {{u"Male", 0},    {u"Female", 1}, {u"male", -1},
                       {u"FEMALE", -1}, {u"", -1},      {u" Male", -1}};
    for (auto const& c : cases) {
        FixedElement::SetUserGender(u"Female");
        FixedElement::SetUserGender(c.word);
        EXPECT_EQ(FixedElement::UserGender(), c.gender) << Utf8(c.word);
    }
}

// With no user gender, the text before "-MALE/FEMALE-" is used for topic gender 0 and the text
// after it for gender 1. Eight draws make it likely that both genders are seen. Once a user gender
// is set, it overrides whatever topic gender is drawn.
TEST_F(CourseElements, GenderMarkersResolveByTheUsersOrElseTheTopicsGender)
{
    FixedElement phrase(&module, u"el alumno-MALE/FEMALE-la alumna", u"the pupil");
    for (int i = 0; i < 8; ++i) {
        FixedElement::SetTopicGender();
        std::string expected = FixedElement::TopicGender() == 0 ? "el alumno" : "la alumna";
        EXPECT_EQ(Learning(phrase), expected);
    }
    FixedElement::SetUserGender(u"Female");
    for (int i = 0; i < 8; ++i) {
        FixedElement::SetTopicGender();
        EXPECT_EQ(Learning(phrase), "la alumna");
    }
    FixedElement::SetUserGender(u"Male");
    EXPECT_EQ(Learning(phrase), "el alumno");

    // Only the first marker splits the text. For gender 1 everything after it, including the
    // second marker, stays as it is: "b-MALE/FEMALE-c".
    FixedElement twoMarkers(&module, u"a-MALE/FEMALE-b-MALE/FEMALE-c", u"x");
    FixedElement::SetUserGender(u"Female");
    EXPECT_EQ(Learning(twoMarkers), "b-MALE/FEMALE-c");
}

// This phrase presets "Colour" to 2. An empty or matching native text gives "rojo", fills in "red"
// and sets the preset. A native text that does not match ("blue") empties both texts and leaves
// the preset unset.
TEST_F(CourseElements, FixedPhraseMatchesTheNativeTextItIsGiven)
{
    struct Case {
        char16_t const* native;
        std::string learning;
        std::string nativeAfter;
        int preset;
    } const cases[] = {
        {u"", "rojo", "red", 2},
        {u"red", "rojo", "red", 2},
        {u"blue", "", "", -1},
    };
    for (auto const& c : cases) {
        // Without this reset, the preset set by the first case would still be there in the third,
        // where -1 is expected.
        PresetChoiceElement::ResetPresetChoices();
        FixedElement phrase(&module, u"rojo", u"red", u"Colour", 2);
        String learning;
        String native = c.native;
        phrase.Translation(learning, native);
        EXPECT_EQ(Utf8(learning), c.learning) << Utf8(c.native);
        EXPECT_EQ(Utf8(native), c.nativeAfter) << Utf8(c.native);
        EXPECT_EQ(PresetValue(u"Colour"), c.preset) << Utf8(c.native);
    }
}

// The speak marker replaces whatever native text was passed in, so both sides carry the same
// "__SPEAK__" that the group later splits on.
TEST_F(CourseElements, SpeakElementGivesTheMarkerOnBothSides)
{
    SpeakElement speak(&module);
    String learning;
    String native = u"anything";
    speak.Translation(learning, native);
    EXPECT_EQ(Utf8(learning), "__SPEAK__");
    EXPECT_EQ(Utf8(native), "__SPEAK__");
}

TEST_F(CourseElements, TwoOptionsMostlyAlternateAndOneOptionIsAlwaysTaken)
{
    ElementHandle two = PhraseChoice(u"", {{u"si", u"yes"}, {u"no", u"no"}});
    int repeats = 0;
    std::string previous = Learning(*two.GetItem());
    for (int i = 0; i < 400; ++i) {
        std::string now = Learning(*two.GetItem());
        repeats += now == previous;
        previous = now;
    }
    // A repeat needs four draws in a row of the last pick (1 in 16); plain draws repeat half the time.
    EXPECT_LT(repeats, 100);

    // A choice with a single option cannot avoid repeating itself, so it gives that option on
    // every draw.
    ElementHandle one = PhraseChoice(u"", {{u"solo", u"alone"}});
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Learning(*one.GetItem()), "solo");
}

// Given a native text, the choice takes the option whose native text matches it. With no match
// ("pink"), the learning text is empty.
TEST_F(CourseElements, ChoiceGivenANativeTextFindsTheOptionOfThatText)
{
    ElementHandle colours = PhraseChoice(u"", {{u"rojo", u"red"}, {u"verde", u"green"}, {u"azul", u"blue"}});
    EXPECT_EQ(Learning(*colours.GetItem(), u"green"), "verde");
    EXPECT_EQ(Learning(*colours.GetItem(), u"blue"), "azul");
    EXPECT_EQ(Learning(*colours.GetItem(), u"pink"), "");
}

// Each run of the fixed phrase presets "Colour" to 1, so the named choice takes its option at
// index 1, counting from 0, which is "verde". It does so on every draw instead of varying.
TEST_F(CourseElements, PresetFromAFixedPhraseDecidesTheNamedChoice)
{
    ElementHandle colours =
        PhraseChoice(u"Colour", {{u"rojo", u"red"}, {u"verde", u"green"}, {u"azul", u"blue"}});
    ElementHandle setter = PresetPhrase(u"el coche", u"the car", u"Colour", 1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Learning(*setter.GetItem()), "el coche");
        EXPECT_EQ(Learning(*colours.GetItem()), "verde");
    }
}

// With two options, only 0 and 1 are allowed. Values above the range (2, 7) and below it (-3) each
// throw an ErrorInfo, whose text names the value, the choice and its option count.
TEST_F(CourseElements, PresetValueOutsideTheOptionsIsRefusedNamingTheChoice)
{
    ElementHandle colours = PhraseChoice(u"Colour", {{u"rojo", u"red"}, {u"verde", u"green"}});
    for (int value : {2, 7, -3}) {
        PresetChoiceElement::SetPresetChoice(u"Colour", value);
        std::string error = ThrownText([&] { Learning(*colours.GetItem()); });
        EXPECT_EQ(error,
                  "Preset value " + std::to_string(value) +
                      " is out of range for the choice Colour of 2 options");
    }
}

// Each Choose run picks a new "Colour" value that differs from the one it picked last. Every pick
// is appended to the history, giving 60 entries after 60 runs.
TEST_F(CourseElements, ChooseNeverRepeatsItsPreviousPick)
{
    ElementHandle colours =
        PhraseChoice(u"Colour", {{u"rojo", u"red"}, {u"verde", u"green"}, {u"azul", u"blue"}});
    ElementHandle choose = Preset(u"Colour");
    int previous = -1;
    for (int i = 0; i < 60; ++i) {
        Learning(*choose.GetItem());
        int now = PresetValue(u"Colour");
        EXPECT_NE(now, previous);
        previous = now;
    }
    EXPECT_EQ(Values(PresetChoiceElement::ChoiceHistory()).size(), 60u);
}

// Record picks values and keeps them; here, with five options, the three recorded picks are all
// different. Replay gives them back in the same order, and once they run out it keeps giving the
// last one: r0, r1, r2, r2, r2.
TEST_F(CourseElements, RecordThenReplayRepeatsTheRecordedOrderAndThenTheLastValue)
{
    ElementHandle colours =
        PhraseChoice(u"Colour", {{u"a", u"a"}, {u"b", u"b"}, {u"c", u"c"}, {u"d", u"d"}, {u"e", u"e"}});
    ElementHandle record = Preset(u"Colour", PresetChoiceElement::Record);
    std::vector<int> recorded;
    for (int i = 0; i < 3; ++i) {
        Learning(*record.GetItem());
        recorded.push_back(PresetValue(u"Colour"));
    }
    EXPECT_NE(recorded[0], recorded[1]);
    EXPECT_NE(recorded[0], recorded[2]);
    EXPECT_NE(recorded[1], recorded[2]);

    ElementHandle replay = Preset(u"Colour", PresetChoiceElement::Replay);
    std::vector<int> replayed;
    for (int i = 0; i < 5; ++i) {
        Learning(*replay.GetItem());
        replayed.push_back(PresetValue(u"Colour"));
    }
    EXPECT_EQ(replayed, (std::vector<int>{recorded[0], recorded[1], recorded[2], recorded[2], recorded[2]}));
}

// SetPresetsFromHistory turns the two picks into presets that a new Choose element takes in order.
// The replayed values are not added to the history a second time, and the replay queue is empty
// once both have been used.
TEST_F(CourseElements, ReplayedHistoryIsNotRecordedAgain)
{
    ElementHandle colours = PhraseChoice(u"Colour", {{u"a", u"a"}, {u"b", u"b"}, {u"c", u"c"}});
    ElementHandle choose = Preset(u"Colour");
    Learning(*choose.GetItem());
    Learning(*choose.GetItem());
    std::vector<int> history = Values(PresetChoiceElement::ChoiceHistory());
    ASSERT_EQ(history.size(), 2u);

    PresetChoiceElement::SetPresetsFromHistory();
    ElementHandle again = Preset(u"Colour");
    for (int expected : history) {
        Learning(*again.GetItem());
        EXPECT_EQ(PresetValue(u"Colour"), expected);
    }
    EXPECT_EQ(Values(PresetChoiceElement::ChoiceHistory()), history);
    EXPECT_TRUE(Values(PresetChoiceElement::ReplayQueue()).empty());
}

// Choose on a name with no choice throws the map's lookup error. Replay with nothing recorded
// throws the same text, so the two cases cannot be told apart by their message.
TEST_F(CourseElements, PresetWithoutItsChoiceOrRecordingThrowsTheLookupError)
{
    ElementHandle orphan = Preset(u"Nowhere");
    EXPECT_EQ(ThrownText([&] { Learning(*orphan.GetItem()); }), "Unable to find keyed item in map");

    ElementHandle colours = PhraseChoice(u"Colour", {{u"a", u"a"}, {u"b", u"b"}});
    ElementHandle replay = Preset(u"Colour", PresetChoiceElement::Replay);
    EXPECT_EQ(ThrownText([&] { Learning(*replay.GetItem()); }), "Unable to find keyed item in map");
}

// With three options, a start of 7 becomes 1 and a start of 3 becomes 0, the remainder after
// division by 3. Starts of 2 and 0, already in range, are kept. Each run marks the incremental
// choice as used.
TEST_F(CourseElements, AutoWrapReducesTheStartBelowTheOptionCount)
{
    ElementHandle colours = PhraseChoice(u"Colour", {{u"a", u"a"}, {u"b", u"b"}, {u"c", u"c"}});
    for (auto const& c : {std::pair<int, int>{7, 1}, {2, 2}, {3, 0}, {0, 0}}) {
        PresetChoiceElement preset(&module, u"Colour");
        preset.SetRandomChoiceIncremental(-1);
        preset.SetincrementalChoiceWithAutoWrap(c.first);
        String learning, native;
        preset.Translation(learning, native);
        EXPECT_EQ(PresetValue(u"Colour"), c.second) << c.first;
        EXPECT_TRUE(preset.IncrementalChoiceUsed());
    }
}

// An unlimited incremental choice steps through a, b, c and then back to a. The carry is raised
// just after the last option is given, and is lowered again once the choice has wrapped.
TEST_F(CourseElements, IncrementalChoiceStepsThroughItsOptionsAndCarriesOnWrapping)
{
    ElementHandle colours = PhraseChoice(u"", {{u"a", u"a"}, {u"b", u"b"}, {u"c", u"c"}});
    Element& choice = *colours.GetItem();
    choice.SetRandomChoiceIncremental(-1);
    EXPECT_TRUE(choice.IncrementableChoiceDelegatesUpwards()); // unused: passes the carry on
    std::string seen;
    std::vector<bool> carries;
    for (int i = 0; i < 4; ++i) {
        seen += Learning(choice);
        carries.push_back(choice.IncrementableChoiceDelegatesUpwards());
        // Marking the choice unused between draws lets each draw take the next step. The carry
        // reading is taken before this call.
        choice.SetIncrementalChoiceUnused();
    }
    EXPECT_EQ(seen, "abca");
    EXPECT_EQ(carries, (std::vector<bool>{false, false, true, false}));
    EXPECT_TRUE(choice.IncrementalChoiceWrapped());

    // With a limit of 2, the carry is raised after the second step rather than after the third
    // option.
    choice.SetRandomChoiceIncremental(2); // wraps early at the limit
    Learning(choice);
    EXPECT_FALSE(choice.IncrementableChoiceDelegatesUpwards());
    Learning(choice);
    EXPECT_TRUE(choice.IncrementableChoiceDelegatesUpwards());
}

// Option 0 of "NounGender" is the branch for gender 0 and option 1 the branch for gender 1, with
// matching positions: boy and girl at 0, father and mother at 1. The outer choice holds this
// choice as its option 1.
class CourseGender : public CourseElements {
protected:
    // A gender branch point over (boy, father) and (girl, mother), inside an outer choice.
    void SetUp() override
    {
        CourseElements::SetUp();
        gendered = Choice(u"NounGender",
                          {PhraseChoice(u"", {{u"chico", u"boy"}, {u"padre", u"father"}}),
                           PhraseChoice(u"", {{u"chica", u"girl"}, {u"madre", u"mother"}})});
        outer = Choice(u"", {Phrase(u"perro", u"dog"), gendered});
    }

    ElementHandle gendered;
    ElementHandle outer;
};

// A word's counterpart is the word at the same position in the other gender's branch: "padre", at
// position 1 of branch 0, becomes "madre" for gender 1. A word asked for in its own gender comes
// back unchanged. An unknown word gives "" and gender -1, whether the search starts at the branch
// point or at the outer choice.
TEST_F(CourseGender, CounterpartsFollowTheSamePathInTheOtherBranch)
{
    struct Case {
        int gender;
        char16_t const* word;
        std::string counterpart;
        int wordGender;
    } const cases[] = {
        {1, u"padre", "madre", 0}, {0, u"madre", "padre", 1}, {0, u"chica", "chico", 1},
        {0, u"chico", "chico", 0}, {1, u"tio", "", -1},
    };
    for (Element* element : {gendered.GetItem(), outer.GetItem()}) {
        for (auto const& c : cases) {
            EXPECT_EQ(Utf8(element->GetGenderedWord(c.gender, c.word)), c.counterpart) << Utf8(c.word);
            EXPECT_EQ(element->GetGenderForWord(c.word), c.wordGender) << Utf8(c.word);
        }
    }
    // The path records one option index per level of nesting. For "madre" these are outer option 1
    // (the gendered choice), branch 1 and word 1, so all three indices are 1.
    OptionPath path;
    EXPECT_EQ(static_cast<RandomChoiceElement*>(outer.GetItem())->GetGenderForWord(u"madre", &path), 1);
    ASSERT_EQ(path.Size(), 3u);
    EXPECT_EQ(path[0], 1u);
    EXPECT_EQ(path[1], 1u);
    EXPECT_EQ(path[2], 1u);
}

// When the branches differ in size, "padre" at position 1 has no partner in the one-option branch
// and gives "". "chico" at position 0 still finds "chica".
TEST_F(CourseGender, BranchesOfDifferentShapesGiveNoCounterpart)
{
    ElementHandle uneven = Choice(u"NounGender",
                                  {PhraseChoice(u"", {{u"chico", u"boy"}, {u"padre", u"father"}}),
                                   PhraseChoice(u"", {{u"chica", u"girl"}})});
    EXPECT_EQ(Utf8(uneven.GetItem()->GetGenderedWord(1, u"padre")), "");
    EXPECT_EQ(Utf8(uneven.GetItem()->GetGenderedWord(1, u"chico")), "chica");
}

// A named choice enters the module's named-preset map, and its copy takes the name over. When the
// copy is destroyed the name leaves the map, even though the original choice still exists. A
// preset on that name then meets the lookup error.
TEST_F(CourseElements, ChoiceLeavesTheModulesMapWhenItGoes)
{
    ElementHandle first = PhraseChoice(u"Colour", {{u"a", u"a"}});
    {
        ElementHandle copy = first.GetItem()->MakeIndependentCopy();
        EXPECT_EQ(Named(u"Colour"), copy.GetItem());
    }
    EXPECT_LT(module.GetNamedPresetMap().Find(u"Colour"), 0);
    ElementHandle preset = Preset(u"Colour");
    EXPECT_EQ(ThrownText([&] { Learning(*preset.GetItem()); }), "Unable to find keyed item in map");
}

} // namespace
