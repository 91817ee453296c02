// The speech objects and the speech thread, over back ends that record what they are asked.
#include "zepspeech/TTS.h"
#include "zepspeech/course/PresetChoiceElement.h"

#include "SpeechTestSupport.h"
#include "testsupport/ZepText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace ZEP;

namespace {

// Upper bound on every wait in these tests. A hang becomes a failed assertion after 20 seconds
// instead of a stuck run.
auto const patience = std::chrono::seconds(20);

// What the back ends were asked, in order; a held phrase blocks its back end until released.
class Journal {
public:
    // Hold must come before the speaking call it is meant to stop. Hold does not notify, so a
    // Record already waiting would not recheck its phrase.
    void Hold(std::string const& text)
    {
        std::lock_guard<std::mutex> lock(m);
        held.insert(text);
    }
    // Notifies all waiters because each blocked Record waits for its own phrase, and AwaitStarted
    // shares the same condition variable. Releasing a phrase that was never held only wakes them.
    void Release(std::string const& text)
    {
        std::lock_guard<std::mutex> lock(m);
        held.erase(text);
        cv.notify_all();
    }
    // The entry goes into started and is notified before the wait, so AwaitStarted sees a held
    // phrase as begun while its back end is still blocked. Done turns true only after release.
    // Holds and completions are keyed by phrase text, so two phrases with the same text share
    // both.
    void Record(std::string const& entry, std::string const& text)
    {
        std::unique_lock<std::mutex> lock(m);
        started.push_back(entry);
        cv.notify_all();
        cv.wait(lock, [&] { return held.count(text) == 0; });
        done.insert(text);
    }
    // Returns false if fewer than count entries have begun within the patience limit.
    bool AwaitStarted(size_t count)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, patience, [&] { return started.size() >= count; });
    }
    bool Done(std::string const& text)
    {
        std::lock_guard<std::mutex> lock(m);
        return done.count(text) > 0;
    }
    // Returns a copy taken under the lock, so a comparison never reads the vector while a back end
    // appends to it.
    std::vector<std::string> Started()
    {
        std::lock_guard<std::mutex> lock(m);
        return started;
    }

private:
    // m guards held, done and started. The single cv serves both Record's wait and AwaitStarted,
    // which wait for different conditions, hence notify_all.
    std::mutex m;
    std::condition_variable cv;
    std::set<std::string> held;
    std::set<std::string> done;
    std::vector<std::string> started;
};

// Each call writes one journal line naming this back end, the operation, its arguments and the
// current voice key. A test can therefore tell which back end served which phrase, and with which
// voice.
class FakeBackEnd : public TTSImpInterface {
public:
    FakeBackEnd(std::string name, Journal& journal)
        : name(std::move(name))
        , journal(journal)
    {
    }
    // Keeps the voice key as UTF-8 and always reports success.
    // VoiceKeysAreLookedUpInTheLanguagesList compares chosen with the key it passed to
    // TTS::SetVoice.
    ErrorInfo* SetVoice(VoiceInfo const& voice) override
    {
        chosen = ToStdUTF8(VoiceKey(voice));
        return nullptr;
    }
    // The queue test expects further to arrive as 0 for calls that give only speed and volume,
    // e.g. "english speaks first 100 80 0 in UK,Voice A".
    void Speak(String text, int speed, int volume, int further) override
    {
        std::string const t = ToStdUTF8(text);
        journal.Record(name + " speaks " + t + " " + std::to_string(speed) + " " + std::to_string(volume) +
                           " " + std::to_string(further) + " in " + chosen,
                       t);
    }
    ErrorInfo* SpeakToWav(String wavPath, String text) override
    {
        std::string const t = ToStdUTF8(text);
        journal.Record(name + " renders " + t + " to " + ToStdUTF8(wavPath) + " in " + chosen, t);
        return nullptr;
    }
    // Fills sampleRate / 1000 samples of value 1, e.g. 48000 gives 48. The test can then check
    // that the rendering reached the caller's vector.
    void SpeakToSamples(String text, unsigned sampleRate, std::vector<int16_t>& samples) override
    {
        std::string const t = ToStdUTF8(text);
        journal.Record(name + " renders " + t + " at " + std::to_string(sampleRate) + " in " + chosen, t);
        samples.assign(sampleRate / 1000, 1);
    }

    // Public so a test can set the voice directly or read what SetVoice stored. Holds "default"
    // until then.
    std::string chosen = "default";

private:
    std::string name;
    // The fixture's Journal outlives every TTS declared in a test body, so this reference stays
    // valid while the speech thread calls the back end.
    Journal& journal;
};

// Spins until the service reports at least n waiting phrases, or gives up after the patience
// limit. The tests wait for each count before starting the next caller, so callers enter the queue
// in the order they are started.
bool AwaitQueued(size_t n)
{
    auto const end = std::chrono::steady_clock::now() + patience;
    while (TTS::QueueLength() < n) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A caller on its own thread, with the result it got.
struct Caller {
    std::thread thread;
    ErrorInfo* result = nullptr;
    std::atomic<bool> returned{false};

    // The lambda captures this, so a Caller must stay where it is until Finish. The callable
    // itself is copied into the thread.
    template <class F> void Start(F call)
    {
        thread = std::thread([this, call] {
            result = call();
            returned = true;
        });
    }
    // Must be called once after each Start. A std::thread destroyed while still joinable
    // terminates the program.
    std::string Finish()
    {
        thread.join();
        return testsupport::ErrorText(result);
    }
};

// Starts the speech service before each test and stops it after. Tests that stop it themselves
// start it again before they end.
class SpeechService : public ::testing::Test {
protected:
    void SetUp() override { TTS::InitialiseSpeech(); }
    void TearDown() override { TTS::TerminateSpeech(); }

    // Its constructor sends the error log into a temporary folder of its own.
    SpeechTestFolder folder;
    Journal journal;
};

} // namespace

TEST_F(SpeechService, PhrasesOfTwoObjectsAreServedInQueueOrderEachWithItsOwnBackEnd)
{
    // Two objects with separate back ends share one speech thread. The journal shows that the
    // queue, not the object, decides the order.
    auto* englishBackEnd = new FakeBackEnd("english", journal);
    auto* germanBackEnd = new FakeBackEnd("german", journal);
    TTS english(u"English", englishBackEnd);
    TTS german(u"German", germanBackEnd);
    englishBackEnd->chosen = "UK,Voice A";
    germanBackEnd->chosen = "German,Voice B";

    // Holding the first phrase keeps the speech thread busy, so the next four calls can only queue
    // behind it.
    journal.Hold("first");
    Caller callers[5];
    std::vector<int16_t> samples;
    callers[0].Start([&] { return english.Speak(u"first", 100, 80); });
    // The thread must have taken the first phrase before others queue. Otherwise the first phrase
    // could still be counted as waiting.
    ASSERT_TRUE(journal.AwaitStarted(1));
    callers[1].Start([&] { return german.SpeakToWav(u"/tmp/two.wav", u"second"); });
    ASSERT_TRUE(AwaitQueued(1));
    callers[2].Start([&] { return english.SpeakToWav(u"/tmp/three.wav", u"third"); });
    ASSERT_TRUE(AwaitQueued(2));
    callers[3].Start([&] { return german.Speak(u"fourth", 20, 100); });
    ASSERT_TRUE(AwaitQueued(3));
    callers[4].Start([&] { return english.SpeakToSamples(u"fifth", 48000, samples); });
    ASSERT_TRUE(AwaitQueued(4));
    // Released only once all four callers are queued, so the journal order is the queue order.
    journal.Release("first");
    for (Caller& c : callers)
        EXPECT_EQ(c.Finish(), "");

    std::vector<std::string> const expected = {
        "english speaks first 100 80 0 in UK,Voice A",
        "german renders second to /tmp/two.wav in German,Voice B",
        "english renders third to /tmp/three.wav in UK,Voice A",
        "german speaks fourth 20 100 0 in German,Voice B",
        "english renders fifth at 48000 in UK,Voice A",
    };
    EXPECT_EQ(journal.Started(), expected);
    // 48 = 48000 / 1000, the count FakeBackEnd::SpeakToSamples fills.
    EXPECT_EQ(samples.size(), 48u) << "the caller has the rendering";
    EXPECT_EQ(TTS::QueueLength(), 0u);
    // Every phrase's finishing count was collected by its caller.
    EXPECT_FALSE(EventSignalled(*TTS::GetQueueSemaphore()));
}

TEST_F(SpeechService, ACallerReturnsOnlyWhenItsOwnPhraseIsDone)
{
    // Both phrases are held. The second stays blocked inside the back end after the first is
    // released, which opens a window to check that its caller is still waiting.
    TTS tts(u"English", new FakeBackEnd("one", journal));
    journal.Hold("mine");
    journal.Hold("yours");
    Caller mine, yours;
    mine.Start([&] { return tts.Speak(u"mine", 100, 100); });
    ASSERT_TRUE(journal.AwaitStarted(1));
    yours.Start([&] { return tts.SpeakToWav(testsupport::ZPath(folder.Path("yours.wav")), u"yours"); });
    ASSERT_TRUE(AwaitQueued(1));

    // The thread moves to "yours", which is held, so Record begins it and then blocks.
    journal.Release("mine");
    ASSERT_TRUE(journal.AwaitStarted(2)); // the thread has moved on to the other phrase
    EXPECT_EQ(mine.Finish(), "");
    // The first phrase finishing does not release the second caller.
    EXPECT_FALSE(yours.returned);
    // Begun but not finished: the back end is still blocked on the held phrase.
    EXPECT_FALSE(journal.Done("yours"));
    journal.Release("yours");
    EXPECT_EQ(yours.Finish(), "");
    EXPECT_TRUE(journal.Done("yours"));
}

TEST_F(SpeechService, TerminateFinishesThePhraseBeingSpokenAndReleasesTheRest)
{
    // "long" is held in the back end and "never" waits in the queue when termination starts.
    TTS tts(u"English", new FakeBackEnd("one", journal));
    journal.Hold("long");
    Caller speaking, waiting;
    speaking.Start([&] { return tts.Speak(u"long", 100, 100); });
    ASSERT_TRUE(journal.AwaitStarted(1));
    waiting.Start([&] { return tts.Speak(u"never", 100, 100); });
    ASSERT_TRUE(AwaitQueued(1));

    std::atomic<bool> terminated{false};
    // Runs on its own thread because TerminateSpeech waits for the held phrase. On the test thread
    // it would never reach the Release below.
    std::thread terminator([&] {
        TTS::TerminateSpeech();
        terminated = true;
    });
    auto const end = std::chrono::steady_clock::now() + patience;
    // Waits up to the patience limit for the service to report it has stopped. Termination gets
    // time to return early before the check below.
    while (TTS::SpeechRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    // Terminating waits for the phrase in progress.
    EXPECT_FALSE(terminated);
    journal.Release("long");
    terminator.join();
    EXPECT_EQ(speaking.Finish(), "");
    // The queued phrase never reached a back end, and its caller got this stop message instead of
    // blocking.
    EXPECT_EQ(waiting.Finish(), "Speech stopped before the phrase was spoken: never");
    EXPECT_EQ(journal.Started().size(), 1u);
    EXPECT_FALSE(journal.Done("never"));

    // With no speech thread, speaking answers at once.
    EXPECT_EQ(testsupport::ErrorText(tts.Speak(u"after", 100, 100)),
              "Speech is not running; not spoken: after");
    EXPECT_EQ(testsupport::ErrorText(tts.SpeakToWav(testsupport::ZPath(folder.Path("after.wav")), u"after")),
              "Speech is not running; not spoken: after");

    TTS::InitialiseSpeech(); // for TearDown, and a new start serves again
    EXPECT_TRUE(TTS::SpeechRunning());
    EXPECT_EQ(testsupport::ErrorText(tts.Speak(u"again", 100, 100)), "");
    // Speak returned only after the back end finished the phrase, so Done is already true.
    EXPECT_TRUE(journal.Done("again"));
}

TEST_F(SpeechService, TerminateWhileIdleReturnsAndSpeakingBeforeAnyStartIsRefused)
{
    // The first call stops the service SetUp started; the second finds nothing running.
    TTS::TerminateSpeech();
    TTS::TerminateSpeech(); // twice is harmless
    TTS tts(u"English", new FakeBackEnd("one", journal));
    // Any non-empty error is accepted. The phrase must also never reach the back end.
    EXPECT_NE(testsupport::ErrorText(tts.Speak(u"nobody listens", 100, 100)), "");
    EXPECT_TRUE(journal.Started().empty());
    // Restarted so TearDown stops a running service.
    TTS::InitialiseSpeech();
}

TEST_F(SpeechService, InitialiseMakesThePresetMapsAndTerminateClearsThem)
{
    // Each case pairs a map getter with the debug name the map should carry.
    struct Case {
        char const* name;
        PresetChoiceElement::ChoiceMap* (*get)();
    } const cases[] = {
        {"presetChoiceMap", PresetChoiceElement::GetPresetChoices},
        {"previousChoiceMap", PresetChoiceElement::GetPreviousChoices},
    };
    for (auto const& c : cases) {
        ASSERT_NE(c.get(), nullptr) << c.name;
        EXPECT_STREQ(c.get()->DebugName(), c.name);
        // Every map made by InitialiseSpeech grows by 61 entries at a time and starts empty.
        EXPECT_EQ(c.get()->CapacityIncrease(), 61u);
        EXPECT_EQ(c.get()->Size(), 0u);
    }
    auto* sequences = PresetChoiceElement::GetChoiceSequences();
    ASSERT_NE(sequences, nullptr);
    EXPECT_STREQ(sequences->DebugName(), "choiceSequenceMap");
    EXPECT_EQ(sequences->CapacityIncrease(), 61u);

    // Entries go into two of the maps so that termination has non-empty maps to clear.
    PresetChoiceElement::GetPresetChoices()->Add(u"colour", 2);
    ChoiceSequence sequence;
    sequence.values.Add(1);
    sequence.values.Add(3);
    sequences->Add(u"colour", sequence);

    TTS::TerminateSpeech();
    EXPECT_EQ(PresetChoiceElement::GetPresetChoices(), nullptr);
    EXPECT_EQ(PresetChoiceElement::GetPreviousChoices(), nullptr);
    EXPECT_EQ(PresetChoiceElement::GetChoiceSequences(), nullptr);
    PresetChoiceElement::ClearStaticMaps(); // maps never made are skipped

    TTS::InitialiseSpeech();
    ASSERT_NE(PresetChoiceElement::GetPresetChoices(), nullptr);
    // The map made on restart is new and empty: the "colour" entry from before termination is
    // gone.
    EXPECT_EQ(PresetChoiceElement::GetPresetChoices()->Size(), 0u);
}

TEST_F(SpeechService, VoiceKeysAreLookedUpInTheLanguagesList)
{
    auto* backEnd = new FakeBackEnd("one", journal);
    TTS tts(u"English", backEnd);
    // Before the English list is ever asked for, the language itself is unknown to the lookup.
    EXPECT_EQ(testsupport::ErrorText(tts.SetVoice(u"UK,Anyone")), "Voice language not found");

    // Asking for the list enters the language, still empty.
    TTS::VoiceList const& before = TTS::GetAvailableVoices(u"English");
    // The same reference both times: the list is stored per language, not rebuilt on each call.
    EXPECT_EQ(&TTS::GetAvailableVoices(u"English"), &before);
    EXPECT_EQ(before.Size(), 0u);
    EXPECT_EQ(testsupport::ErrorText(tts.SetVoice(u"UK,Anyone")), "Voice key not found");

    TTS::RefreshAvailableVoices(u"English");
    TTS::VoiceList const& after = TTS::GetAvailableVoices(u"English");
    ASSERT_GT(after.Size(), 0u);
    // The last listed voice's key must be accepted and reach the back end unchanged.
    String const key = TTSImpInterface::VoiceKey(after[after.Size() - 1]);
    EXPECT_EQ(testsupport::ErrorText(tts.SetVoice(key)), "");
    EXPECT_EQ(backEnd->chosen, ToStdUTF8(key));

    // Keys differing in case, missing the voice part, empty, or with a trailing blank are all
    // rejected, so the lookup matches keys exactly.
    struct Case {
        char16_t const* key;
    } const missing[] = {{u"uk,English (Great Britain)"},
                         {u"UK,english (Great Britain)"},
                         {u"UK"},
                         {u""},
                         {u"UK,English (Great Britain) "}};
    for (auto const& c : missing) {
        EXPECT_EQ(testsupport::ErrorText(tts.SetVoice(c.key)), "Voice key not found") << ToStdUTF8(c.key);
    }

    // A language without a table has an empty list.
    TTS::RefreshAvailableVoices(u"Klingon");
    EXPECT_EQ(TTS::GetAvailableVoices(u"Klingon").Size(), 0u);
    TTS klingon(u"Klingon", new FakeBackEnd("two", journal));
    EXPECT_EQ(testsupport::ErrorText(klingon.SetVoice(u"UK,English (Great Britain)")), "Voice key not found");
}

TEST(SpeechEstimate, CountsVowelGroupsAndWords)
{
    // Each expected value is units times a per-unit time falling linearly from 280 ms at minSpeed
    // to 100 ms at maxSpeed, with 900 as the least. 72 in 20..124 is halfway, so 190 ms and 6
    // units give 1140. At 124, 6 × 100 = 600 is raised to 900. With equal limits the unit time is
    // 190. Speeds outside the limits count as the nearer one, e.g. -500 gives 6 × 280 = 1680.
    struct Case {
        char16_t const* text;
        int minSpeed, maxSpeed, speed;
        unsigned int expected;
    } const cases[] = {
        {u"hello banana", 20, 124, 72, 1140}, // 4 groups, 2 words, 190 ms
        {u"", 20, 124, 72, 900}, // at least 900
        {u"hello", 20, 124, 20, 900}, // 2 units of 280
        {u"hello banana", 20, 124, 20, 1680}, // 6 units of 280
        {u"hello banana", 20, 124, 124, 900}, // 6 units of 100
        {u"hello banana", 50, 50, 10, 1140}, // equal limits: 190 per unit
        {u"aeiou aeiou aeiou aeiou", 0, 100, 0, 1120}, // vowels only: no group ends, 4 words
        {u"strength strength strength", 0, 100, 0, 2520}, // 3 words, 6 groups
        {u"caf\u00E9 na\u00EFve", 0, 100, 0, 1400}, // accented vowels: 3 groups
        {u"a \u00C5a a \u00C5a a \u00C5a", 0, 100, 0, 2520}, // A with a ring is no vowel: 3 groups
        {u"a \u00E9a a \u00E9a a \u00E9a", 0, 100, 0, 1680}, // e acute is one: none
        {u"one  two\tthree\r\nfour", 0, 100, 0, 2520}, // 4 words by blanks, tabs and line ends, 5 groups
        {u"hello banana", 20, 124, 500, 900}, // a speed past the end counts as the end
        {u"hello banana", 20, 124, -500, 1680},
    };
    for (auto const& c : cases)
        EXPECT_EQ(TTS::EstimateSpeakingTime(c.text, c.minSpeed, c.maxSpeed, c.speed), c.expected)
            << ToStdUTF8(c.text) << " " << c.speed;
}

TEST(SpeechEstimate, PlatformAnswers)
{
    EXPECT_TRUE(TTS::PlatformWaitsForSpeech());
    EXPECT_FALSE(TTS::PlatformAddsTrailingSilence());
    // The speed range is whole steps: min plus increments × step amount lands exactly on max.
    EXPECT_EQ(TTS::GetPlatformMinSpeed() +
                  TTS::GetPlatformSpeedIncrements() * TTS::GetPlatformSpeedIncrementAmount(),
              TTS::GetPlatformMaxSpeed());
    // With no back end, the object still answers its language name.
    TTS tts(u"Dutch", nullptr);
    EXPECT_EQ(ToStdUTF8(tts.LanguageName()), "Dutch");
}
