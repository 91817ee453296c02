// Every distinct sentence of a topic: odometer stepping, distinct native texts, the maximum,
// the human-translator limit, wrap limits, presets, group calls, and a course of two modules
// read from scripts.
#include "CourseFixture.h"
#include "CourseScriptFolder.h"

#include "zepspeech/course/LanguageCombo.h"

using namespace coursetest;
using testsupport::ZPath;

namespace {

using Sentences = std::vector<std::pair<std::string, std::string>>;

// Turns each result pair into UTF-8 strings.
Sentences Pairs(SentencePairs const& results)
{
    Sentences out;
    for (size_t i = 0; i < results.Size(); ++i)
        out.emplace_back(Utf8(results[i].first), Utf8(results[i].second));
    return out;
}

// Defaults of -1 leave the wrap limit and maximum unset. The count returned must equal the number
// of results.
Sentences Permutations(Module& module, int topic = 0, int wrapLimit = -1, int maximum = -1)
{
    SentencePairs results;
    uint64_t count = module.CreateAllPermutationsForTopic(topic, results, wrapLimit, maximum, false);
    EXPECT_EQ(count, results.Size());
    return Pairs(results);
}

// Topics are numbered by the order they are added, so the first topic made is topic 0.
class CoursePermutations : public CourseTest {
protected:
    Topic& NewTopic()
    {
        auto* topic = new Topic(&module);
        module.AddTopic(topic);
        return *topic;
    }
    // "le chat" or "un chat", then "dort", "mange" or "joue"; the second choice's natives given.
    Topic& CatTopic(char16_t const* sleeps = u"sleeps", char16_t const* eats = u"eats")
    {
        Topic& topic = NewTopic();
        AddItem(topic, u"1", u"1", {PhraseChoice(u"", {{u"le chat", u"the cat"}, {u"un chat", u"a cat"}})});
        AddItem(topic, u"2", u"2",
                {PhraseChoice(u"", {{u"dort", sleeps}, {u"mange", eats}, {u"joue", u"plays"}})});
        return topic;
    }
};

// Results come back sorted by learning text, so "Bleu fonce." comes before "Rouge." even though it
// was added second.
TEST_F(CoursePermutations, OneChoiceOfThree)
{
    Topic& topic = NewTopic();
    AddItem(topic, u"1", u"1",
            {PhraseChoice(u"", {{u"rouge", u"red"}, {u"bleu fonce", u"dark blue"}, {u"vert", u"green"}})});
    EXPECT_EQ(Permutations(module),
              (Sentences{{"Bleu fonce.", "Dark blue."}, {"Rouge.", "red"}, {"Vert.", "Green."}}));
}

// Two options times three options gives six sentences.
TEST_F(CoursePermutations, TwoChoicesGiveEveryCombination)
{
    CatTopic();
    EXPECT_EQ(Permutations(module),
              (Sentences{{"Le chat dort.", "The cat sleeps."},
                         {"Le chat joue.", "The cat plays."},
                         {"Le chat mange.", "The cat eats."},
                         {"Un chat dort.", "A cat sleeps."},
                         {"Un chat joue.", "A cat plays."},
                         {"Un chat mange.", "A cat eats."}}));
}

// "dort" and "mange" share the native "rests". The "mange" sentences are dropped because "dort" is
// stepped first, so 4 of 6 remain.
TEST_F(CoursePermutations, NativeTextMetBeforeIsDropped)
{
    CatTopic(u"rests", u"rests");
    EXPECT_EQ(Permutations(module),
              (Sentences{{"Le chat dort.", "The cat rests."},
                         {"Le chat joue.", "The cat plays."},
                         {"Un chat dort.", "A cat rests."},
                         {"Un chat joue.", "A cat plays."}}));
}

// The cut-off falls in stepping order, where the last choice steps fastest: (le, dort) then (le,
// mange). A maximum of 0 gives nothing.
TEST_F(CoursePermutations, MaximumEndsTheRun)
{
    CatTopic();
    EXPECT_EQ(Permutations(module, 0, -1, 2),
              (Sentences{{"Le chat dort.", "The cat sleeps."}, {"Le chat mange.", "The cat eats."}}));
    EXPECT_EQ(Permutations(module, 0, -1, 0), Sentences{});
}

// Each choice takes pass index modulo its option count. Pass 2 gives le (2 mod 2 = 0) and joue, so
// there are as many passes as the largest choice has options.
TEST_F(CoursePermutations, HumanTranslatorLimitStepsAllChoicesTogether)
{
    CatTopic();
    module.LimitPermutationsForHumanTranslator();
    // Three passes: (le, dort), (un, mange), (le, joue).
    EXPECT_EQ(Permutations(module),
              (Sentences{{"Le chat dort.", "The cat sleeps."},
                         {"Le chat joue.", "The cat plays."},
                         {"Un chat mange.", "A cat eats."}}));
    // The limit holds for one run only.
    EXPECT_EQ(Permutations(module).size(), 6u);
}

// A wrap limit of 2 uses only each choice's first two options, so "joue" never appears: 2 × 2 = 4
// sentences.
TEST_F(CoursePermutations, WrapLimitCutsEachChoiceShort)
{
    CatTopic();
    EXPECT_EQ(Permutations(module, 0, 2),
              (Sentences{{"Le chat dort.", "The cat sleeps."},
                         {"Le chat mange.", "The cat eats."},
                         {"Un chat dort.", "A cat sleeps."},
                         {"Un chat mange.", "A cat eats."}}));
}

TEST_F(CoursePermutations, LearningTextHoldingAnEqualsSignStaysWhole)
{
    Topic& topic = NewTopic();
    AddItem(topic, u"1", u"1",
            {PhraseChoice(u"", {{u"deux=deux", u"two is two"}, {u"un=un", u"one is one"}})});
    EXPECT_EQ(Permutations(module), (Sentences{{"Deux=deux.", "Two is two."}, {"Un=un.", "One is one."}}));
}

// The preset ties both "colour" choices to one option index, giving 2 sentences instead of 4 and
// pairing rouge only with encore rouge.
TEST_F(CoursePermutations, PresetDecidesItsNamedChoice)
{
    Topic& topic = NewTopic();
    AddItem(topic, u"1", u"1", {Preset(u"colour")});
    AddItem(topic, u"2", u"2", {PhraseChoice(u"colour", {{u"rouge", u"red"}, {u"bleu", u"blue"}})});
    AddItem(topic, u"3", u"3",
            {PhraseChoice(u"colour", {{u"encore rouge", u"red again"}, {u"encore bleu", u"blue again"}})});
    EXPECT_EQ(
        Permutations(module),
        (Sentences{{"Bleu encore bleu.", "Blue blue again."}, {"Rouge encore rouge.", "Red red again."}}));
}

// The choice inside the called group is stepped like a choice of the topic itself.
TEST_F(CoursePermutations, GroupCallsAreSteppedThroughTheirCopy)
{
    auto* shared = new SharedTranslationGroup(&module);
    shared->AddElement(PhraseChoice(u"", {{u"noir", u"black"}, {u"blanc", u"white"}}));
    module.AddToSharedTranslationGroups(shared, u"colour");
    Topic& topic = NewTopic();
    AddItem(topic, u"1", u"1", {Phrase(u"le chat", u"the cat")});
    AddCall(topic, u"2", u"2", u"colour");
    EXPECT_EQ(Permutations(module),
              (Sentences{{"Le chat blanc.", "The cat white."}, {"Le chat noir.", "The cat black."}}));
}

TEST_F(CoursePermutations, TopicsWithoutChoices)
{
    Topic& topic = NewTopic();
    AddItem(topic, u"1", u"1", {Phrase(u"bonjour", u"hello!")});
    AddItem(topic, u"2", u"2", {ElementHandle(new SpeakElement(&module))});
    AddItem(topic, u"3", u"3", {Phrase(u"bonjour madame", u"hello! madam")});
    // The second native text holds the first: only the last sentence counts.
    EXPECT_EQ(Permutations(module), (Sentences{{"Bonjour madame.", "Hello! madam."}}));
    // Topic 1 does not exist and -1 is out of range; both give no sentences.
    EXPECT_EQ(Permutations(module, 1), Sentences{});
    EXPECT_EQ(Permutations(module, -1), Sentences{});
}

// The Cats topic orders learning as le(1), chat(2), colour(3) and native as the(1), colour(2),
// cat(3). That yields "Le chat blanc." with "The white cat.". The bare "colour" line calls the
// group defined in the included file.
TEST_F(CoursePermutations, TwoModulesReadFromTheirScripts)
{
    CourseScriptFolder scripts;
    scripts.Include("colours.txt",
                    "Shared colour\n"
                    "Start-Choices\n"
                    "Phrase \"noir\" \"black\"\n"
                    "Phrase \"blanc\" \"white\"\n"
                    "End-Choices\n");
    std::string cats = scripts.Script(kHead +
                                          "MODULE \"Cats\" \"Chats\"\n"
                                          "INCLUDE colours.txt\n"
                                          "Start-Topic \"The cat\" \"Le chat\"\n"
                                          "Item 1 1\n"
                                          "Phrase \"le\" \"the\"\n"
                                          "Item 3 2\n"
                                          "colour\n"
                                          "Item 2 3\n"
                                          "Phrase \"chat\" \"cat\"\n"
                                          "End-Topic\n",
                                      1005);
    std::string dogs = scripts.Script(kHead +
                                          "MODULE \"Dogs\" \"Chiens\"\n"
                                          "Start-Topic \"Counting\" \"Compter\"\n"
                                          "Item 1 1\n"
                                          "Choose number\n"
                                          "Start-Choices number\n"
                                          "Phrase \"un chien\" \"one dog\"\n"
                                          "Phrase \"deux chiens\" \"two dogs\"\n"
                                          "End-Choices\n"
                                          "End-Topic\n",
                                      1006);

    // Builds the French_English combo down to grade 1, level 1. The modules are numbered 1005 and
    // 1006 to match the folders their scripts were written to.
    LegitLanguageCombos combos;
    combos.AddComboSkeleton(u"French_English");
    Level& level = *combos.GetLegitCombo(u"French_English")
                        .GetItem()
                        ->EnsureGrade(1)
                        .GetItem()
                        ->EnsureLevel(1)
                        .GetItem();
    level.EnsureSingleModule(1005);
    level.EnsureSingleModule(1006);
    Module& catModule = *level.GetLearningModule(1005).GetItem();
    Module& dogModule = *level.GetLearningModule(1006).GetItem();
    catModule.EnsureFullyLoaded(ZPath(cats));
    dogModule.EnsureFullyLoaded(ZPath(dogs));

    EXPECT_EQ(Permutations(catModule),
              (Sentences{{"Le chat blanc.", "The white cat."}, {"Le chat noir.", "The black cat."}}));
    EXPECT_EQ(Permutations(dogModule), (Sentences{{"Deux chiens.", "Two dogs."}, {"Un chien.", "One dog."}}));
}

} // namespace
