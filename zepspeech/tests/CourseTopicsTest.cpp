// Topics: finished sentences, filters, native sentences from another module's topic, the
// phrase filters, and topics translated on two threads at once.
#include "CourseFixture.h"

#include "zepspeech/course/PhraseFilters.h"
#include "zepspeech/course/SentenceFinishing.h"

#include "testsupport/WaitUntil.h"

#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using namespace coursetest;

namespace {

using Lines = std::vector<std::string>;

// Translation fills the learning and native arrays with the topic's finished sentences. When
// englishTopic is given, the native sentences come from that topic instead (see the colour tests).
// The arrays are returned as UTF-8 lines.
std::pair<Lines, Lines> Translate(Topic& topic, TranslationGroup* englishTopic = nullptr)
{
    NonSortableVArray<String> learning;
    NonSortableVArray<String> native;
    topic.Translation(learning, native, englishTopic);
    return {Texts(learning), Texts(native)};
}

class CourseTopics : public CourseTest {
protected:
    // A topic of one item holding one phrase.
    std::pair<Lines, Lines> TranslatePhrase(Topic& topic, String learning, String native)
    {
        // The item is labelled "1" and holds only the given phrase, so the topic yields exactly
        // one sentence on each side.
        AddItem(topic, u"1", u"1", {Phrase(learning, native)});
        return Translate(topic);
    }
};

// Finishing a phrase: the blanks before punctuation close up, tildes go, and the first letter is
// capitalised, also when it follows an inverted mark or ". " but not "? " or "! ". A full stop is
// added unless the text already ends in "?" or "!". An inverted mark in mid-sentence keeps its
// blanks. Here "abc" and "no" come back only trimmed, and "1 day" gets its stop with no capital.
TEST_F(CourseTopics, SentencesAreFinished)
{
    struct Case {
        char16_t const* phrase;
        std::string finished;
    } const cases[] = {
        {u"hola , amigo", "Hola, amigo."},
        {u"\u00BF d\u00F3nde est\u00E1 el ba\u00F1o ?", "\u00BFD\u00F3nde est\u00E1 el ba\u00F1o?"},
        {u"\u00A1  qu\u00E9 bien !", "\u00A1Qu\u00E9 bien!"},
        {u"x \u00BF y ?", "X \u00BF Y?"},
        {u"it is. it was", "It is. It was."},
        {u"what? yes! no", "What? yes! no."},
        {u"\u00E9l es alto", "\u00C9l es alto."},
        {u"ok ~ fine~", "Ok fine."},
        {u"hola .", "Hola."},
        {u"1 day", "1 day."},
        {u"  abc  ", "abc"},
        {u"no", "no"},
    };
    for (auto const& c : cases) {
        Topic topic(&module);
        auto texts = TranslatePhrase(topic, c.phrase, u"a native text");
        EXPECT_EQ(texts.first, Lines{c.finished}) << Utf8(c.phrase);
        // The native side is finished the same way.
        EXPECT_EQ(texts.second, Lines{"A native text."}) << Utf8(c.phrase);
    }
}

// Each finishing step run alone. RemoveTildes drops every run of tildes with one blank after it:
// "b~c" becomes "bc" and " ~~ d" becomes " d". CloseUpCommas removes only the blank before a comma
// and leaves ",," as it is. FinishAsSentence trims "ab" and gives it no stop.
TEST_F(CourseTopics, FinishingStepsOnTheirOwn)
{
    struct Case {
        void (*step)(String&);
        char16_t const* text;
        std::string result;
    } const cases[] = {
        {RemoveTildes, u"a ~ b~c ~~ d", "a bc d"},
        {CloseUpCommas, u"a , b ,, c", "a, b,, c"},
        {FinishAsSentence, u" ab ", "ab"},
        {FinishAsSentence, u"\u00BF  qu\u00E9 ?", "\u00BFQu\u00E9?"},
    };
    for (auto const& c : cases) {
        String text = c.text;
        c.step(text);
        EXPECT_EQ(Utf8(text), c.result) << Utf8(c.text);
    }
}

// A filter rewrites only its own side: a native filter from "a" to "aa" leaves "una casa" alone.
// With filtering turned off, the phrase is still finished, with tildes and comma blanks handled,
// but "tu" is not replaced.
TEST_F(CourseTopics, FiltersChangeTheirOwnSide)
{
    struct Case {
        bool nativeSide;
        char16_t const* search;
        char16_t const* substitute;
        char16_t const* learning;
        char16_t const* native;
        bool filteringOff;
        Lines expectedLearning;
        Lines expectedNative;
    } const cases[] = {
        {false, u"tu", u"usted", u"tu casa", u"your house", false, {"Usted casa."}, {"Your house."}},
        {true, u"a", u"aa", u"una casa", u"a a house", false, {"Una casa."}, {"Aa aa house."}},
        {false,
         u"tu",
         u"usted",
         u"tu ~ casa , s\u00ED",
         u"your house",
         true,
         {"Tu casa, s\u00ED."},
         {"Your house."}},
    };
    for (auto const& c : cases) {
        Topic topic(&module);
        topic.AddFilter(new Filter(c.nativeSide, c.search, c.substitute));
        topic.TurnOffFiltering(c.filteringOff);
        auto texts = TranslatePhrase(topic, c.learning, c.native);
        EXPECT_EQ(texts.first, c.expectedLearning) << Utf8(c.learning);
        EXPECT_EQ(texts.second, c.expectedNative) << Utf8(c.native);

        String learning = u"tu";
        String native = u"a";
        // ApplyFiltersToUnfiltered ignores the off switch. Each case's filter rewrites either "tu"
        // or "a", so the joined text can no longer be "tua".
        topic.ApplyFiltersToUnfiltered(learning, native); // whatever the flag
        EXPECT_NE(Utf8(learning) + Utf8(native), "tua") << Utf8(c.search);
    }
}

// In these cases the gender and number marks go for English, French, German and Dutch, including
// nested "(P (P))", but Spanish keeps "(S)" while dropping "(P)". Curly filtering removes only
// closed brace pairs and leaves their blanks, giving double blanks. An unclosed "{" or "[" and a
// stray "}" stay. Unspoken filtering also drops square brackets and "(n)"/"(v)", and turns
// underscores into blanks. Undrawn filtering keeps "(M)" unless the markers flag is true.
TEST(CoursePhraseFilters, MarksAreRemoved)
{
    enum Kind { MFSP, Curly, Unspoken, Undrawn, UndrawnWithMarkers };
    struct Case {
        Kind kind;
        char16_t const* phrase;
        char16_t const* language;
        std::string filtered;
    } const cases[] = {
        {MFSP, u"the cat (S)", u"English", "the cat"},
        {MFSP, u"the cat (S)", u"Spanish", "the cat (S)"},
        {MFSP, u"los gatos (P)", u"Spanish", "los gatos"},
        {MFSP, u"el (M) gato (F)", u"French", "el gato"},
        {MFSP, u"you (PL!)", u"German", "you"},
        {MFSP, u"x (P (P))", u"Dutch", "x"},
        {Curly, u"a {note} b {x}", u"", "a  b "},
        {Curly, u"a {open", u"", "a {open"},
        {Curly, u"a } b {c} d", u"", "a } b  d"},
        {Unspoken, u"[stage] hello_there {aside} (n) (M)", u"Spanish", " hello there  "},
        {Unspoken, u"to go (v) (S)", u"English", "to go "},
        {Unspoken, u"[open hello", u"English", "[open hello"},
        {Undrawn, u"", u"English", ""},
        {Undrawn, u"you (PL!) {x}_go (M)", u"English", "you  go (M)"},
        {UndrawnWithMarkers, u"you (PL!) {x}_go (M)", u"English", "you  go"},
        {Undrawn, u"s\u00E1le s\u00E1le", u"Spanish", "sale s\u00E1le"},
        {Undrawn, u"s\u00E1le", u"Italian", "s\u00E1le"},
        {Undrawn, u"dice {sin fin", u"Spanish", "dice {sin fin"},
    };
    for (auto const& c : cases) {
        String out;
        switch (c.kind) {
        case MFSP:
            out = FilterPhraseForMFSP(c.phrase, c.language);
            break;
        case Curly:
            out = FilterPhraseForCurlyBrackets(c.phrase);
            break;
        case Unspoken:
            out = FilterPhraseForUnspoken(c.phrase, c.language);
            break;
        case Undrawn:
            out = FilterPhraseForUndrawn(c.phrase, c.language, false);
            break;
        case UndrawnWithMarkers:
            out = FilterPhraseForUndrawn(c.phrase, c.language, true);
            break;
        }
        EXPECT_EQ(Utf8(out), c.filtered) << Utf8(c.phrase) << " / " << Utf8(c.language);
    }
}

// A Spanish topic "colour and the same colour" and its French counterpart, each in its own
// module: the first colour is recorded and the second replays it.
class ColourCourse {
public:
    // Both topics get the same three items. The Spanish title names the topic in error messages.
    ColourCourse()
    {
        Build(spanish, spanishTopic, {u"rojo", u"verde", u"azul"}, u"y");
        Build(french, frenchTopic, {u"rouge", u"vert", u"bleu"}, u"et");
        spanishTopic.SetTitle(u"Colours");
        frenchTopic.AddFilter(new Filter(false, u"bleu", u"azur")); // French learning side: applies
        frenchTopic.AddFilter(new Filter(true, u"rouge", u"red")); // French native side: no effect
    }

    // The Spanish sentence, checked against its French one; empty when they agree.
    std::string Mismatch(std::pair<Lines, Lines> const& texts) const
    {
        // The expected French partner of each Spanish sentence. "Azur" rather than "bleu" shows
        // that the French topic's learning-side filter is applied to its text before that text
        // serves as the Spanish native sentence. It also shows the filter reaches both colours.
        static std::map<std::string, std::string> const french = {{"Rojo y rojo.", "Rouge et rouge."},
                                                                  {"Verde y verde.", "Vert et vert."},
                                                                  {"Azul y azul.", "Azur et azur."}};
        // One colour sentence each side is expected; any other count is reported rather than
        // compared.
        if (texts.first.size() != 1 || texts.second.size() != 1)
            return "sentence counts differ";
        auto found = french.find(texts.first[0]);
        if (found == french.end() || found->second != texts.second[0])
            return texts.first[0] + " = " + texts.second[0];
        return "";
    }

    // Two separate modules with no parents, so each topic's filters and choices stay its own.
    Module spanish{nullptr, 1};
    Module french{nullptr, 2};
    Topic spanishTopic{&spanish};
    Topic frenchTopic{&french};

private:
    // Item 1 records a random colour, item 2 is the join word, and item 3 replays the recorded
    // colour. Each colour element carries its English word as native text. Whatever AddItem hands
    // back is the caller's to delete.
    static void Build(Module& module, Topic& topic, std::vector<char16_t const*> colours,
                      char16_t const* and_)
    {
        char16_t const* english[] = {u"red", u"green", u"blue"};
        auto colourItem = [&](char16_t const* label, PresetChoiceElement::PresetChoiceType type) {
            auto* preset = new PresetChoiceElement(&module, u"Colour");
            preset->ChangeType(type);
            auto* choice = new RandomChoiceElement(&module, nullptr, u"Colour");
            for (size_t i = 0; i < colours.size(); ++i)
                choice->AddElement(ElementHandle(new FixedElement(&module, colours[i], english[i])));
            auto* item = new Item(&topic, label);
            item->AddElement(ElementHandle(preset));
            item->AddElement(ElementHandle(choice));
            delete topic.AddItem(ItemHandle(item), label);
        };
        colourItem(u"1", PresetChoiceElement::Record);
        auto* join = new Item(&topic, u"2");
        join->AddElement(ElementHandle(new FixedElement(&module, and_, u"and")));
        delete topic.AddItem(ItemHandle(join), u"2");
        colourItem(u"3", PresetChoiceElement::Replay);
    }
};

TEST_F(CourseTopics, NativeSentencesComeFromTheEnglishTopicWithTheSameChoices)
{
    ColourCourse course;
    std::set<std::string> seen;
    // Thirty rounds, because a single round cannot show that the choice is random. Each round must
    // still pair the French sentence with the Spanish colours chosen.
    for (int i = 0; i < 30; ++i) {
        auto texts = Translate(course.spanishTopic, &course.frenchTopic);
        EXPECT_EQ(course.Mismatch(texts), "");
        if (!texts.first.empty())
            seen.insert(texts.first[0]);
    }
    EXPECT_GT(seen.size(), 1u); // the colours vary, and each time the French side follows

    // Without the French topic, the native sentence is the Spanish topic's own English text, "...
    // and ...".
    auto alone = Translate(course.spanishTopic);
    ASSERT_EQ(alone.second.size(), 1u);
    EXPECT_NE(alone.second[0].find(" and "), std::string::npos);
}

// The speak element in item 2 splits the Spanish topic into two learning sentences. The French
// topic, which has no such element, gives one sentence, so translation throws an error that names
// the topic title and both counts.
TEST_F(CourseTopics, FewerNativeThanLearningSentencesIsAnErrorNamingTheTopic)
{
    Topic spanishTopic(&module);
    spanishTopic.SetTitle(u"Numbers");
    AddItem(spanishTopic, u"1", u"1", {Phrase(u"uno", u"one")});
    AddItem(spanishTopic, u"2", u"2", {ElementHandle(new SpeakElement(&module))});
    AddItem(spanishTopic, u"3", u"3", {Phrase(u"tres", u"three")});
    Module french(nullptr, 2);
    Topic frenchTopic(&french);
    for (auto label : {u"1", u"3"}) {
        auto* item = new Item(&frenchTopic, label);
        // The label is compared as a String; comparing the raw char16_t pointers would compare
        // addresses, not text.
        item->AddElement(ElementHandle(new FixedElement(&french, label == String(u"1") ? u"un" : u"trois",
                                                        label == String(u"1") ? u"one" : u"three")));
        delete frenchTopic.AddItem(ItemHandle(item), label);
    }
    std::string error = ThrownText([&] { Translate(spanishTopic, &frenchTopic); });
    EXPECT_EQ(error, "Topic \"Numbers\" gives fewer native sentences (1) than learning sentences (2)");
    // Alone, the Spanish topic translates: "uno" is short and is only trimmed, while "tres" is
    // finished.
    EXPECT_EQ(Translate(spanishTopic).first, (Lines{"uno", "Tres."}));
}

TEST_F(CourseTopics, TopicsTranslatedOnTwoThreadsAtOnceKeepTheirOwnChoices)
{
    // Each thread builds its own course and translates 2000 times. It calls the static reset
    // functions between rounds, so one thread's resets fall in the middle of the other's
    // translations. The run checks that neither thread's sentences get mixed up.
    int const rounds = 2000;
    std::atomic<int> ready{0};
    std::atomic<int> finished{0};
    // One list per thread index, so each thread writes only its own vector and no lock is needed.
    std::vector<std::string> problems[2];
    auto run = [&](int thread) {
        ColourCourse course;
        ++ready;
        // Both threads wait until both courses are built, so their translations overlap rather
        // than run one after the other.
        testsupport::WaitUntil([&] { return ready == 2; }); // start together
        for (int i = 0; i < rounds; ++i) {
            // A thrown error is recorded as a problem too, so the thread keeps going and later
            // reaches the finished count.
            std::string problem = ThrownText([&] {
                std::string mismatch = course.Mismatch(Translate(course.spanishTopic, &course.frenchTopic));
                if (!mismatch.empty())
                    problems[thread].push_back(mismatch);
            });
            if (!problem.empty())
                problems[thread].push_back(problem);
            FixedElement::SetTopicGender();
            PresetChoiceElement::ResetPresetsHistory(); // between translations: harmless
        }
        ++finished;
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    // A deadlock shows up as a timeout after two minutes instead of a hung test.
    bool done = testsupport::WaitUntil([&] { return finished == 2; }, std::chrono::seconds(120));
    // Both threads are joined before the assertion. ASSERT_TRUE returns early on failure, and a
    // std::thread destroyed while still joinable ends the program.
    first.join();
    second.join();
    ASSERT_TRUE(done);
    for (auto const& list : problems) {
        std::ostringstream joined;
        for (auto const& p : list)
            joined << p << "; ";
        EXPECT_TRUE(list.empty()) << joined.str();
    }
}

} // namespace
