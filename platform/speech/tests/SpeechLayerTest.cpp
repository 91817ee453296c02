/*
 * Exercises the speech layer from the outside: language tags and identifiers, the voice catalogue
 * and attribute matching, the rate and volume scales, stream formats, rendering into memory,
 * resampling, and the engine's start and shutdown. The helpers at the top list the voice names for
 * one identifier, measure the RMS level of a stretch of samples, and render a text into a memory
 * stream at a chosen rate. Render detaches the stream before it returns, so every voice ends each
 * call with no output set. Some tests set environment variables that the engine reads when it
 * starts or plays. They unset them before they end, so later tests run against the default setup.
 */
#include "platform/speech/SpeechEngine.h"

#include "testsupport/AllocationCounter.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>

using namespace platform::speech;

namespace {

// Collects the Name attribute of every token whose Language matches. The dereference relies on
// each enumerated token having a Name, which the catalogue test checks on its own.
std::vector<std::string> NamesFor(std::string const& languageId)
{
    std::vector<VoiceToken> tokens;
    EXPECT_TRUE(EnumTokens({{"Language", languageId}}, tokens));
    std::vector<std::string> names;
    for (auto const& t : tokens)
        names.push_back(*t.Attribute("Name"));
    return names;
}

// Root mean square of the samples in [from, to). An empty or reversed range gives 0 instead of
// dividing by zero. A sine of amplitude A has an RMS of A/√2, so 10000 gives about 7071, the
// figure the resampling tests check against.
double Rms(std::vector<int16_t> const& s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// Output is set back to null before returning, so the voice never keeps a pointer to this stream
// once it goes out of scope.
std::vector<int16_t> Render(Voice& voice, std::string const& text, unsigned rate = 16000)
{
    MemoryStream stream;
    EXPECT_TRUE(stream.SetFormat(1, rate, 16));
    EXPECT_TRUE(voice.SetOutput(&stream));
    std::string error;
    EXPECT_TRUE(voice.Speak(text, &error)) << error;
    EXPECT_TRUE(voice.SetOutput(nullptr));
    return stream.Samples();
}

} // namespace

// Subtags after language and region, such as scotland or x-rp, fall back to the identifier of
// their language and region. Languages and regions missing from the table, and the empty tag, give
// an empty identifier.
TEST(SpeechLayer, LanguageTagsMapToTheirIdentifiers)
{
    struct Case {
        char const* tag;
        char const* id;
    } const cases[] = {
        {"en-GB", "809"},
        {"en-gb-scotland", "809"},
        {"en-gb-x-rp", "809"},
        {"en-US", "409"},
        {"en-us-nyc", "409"},
        {"en-029", "2409"},
        {"de", "407"},
        {"nl", "413"},
        {"nl-BE", "813"},
        {"fr-ch", "100c"},
        {"it", "410"},
        {"es", "40a"},
        {"es-419", "580a"},
        {"es-mx", "80a"},
        {"pt", ""},
        {"af", ""},
        {"en-xx", ""},
        {"", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(LanguageIdOfTag(c.tag), c.id) << c.tag;
}

// Each case names one voice that must be listed under its identifier, or a null name for an
// identifier that must list none. 580A in capitals still finds a voice, so matching is expected to
// ignore letter case but not a leading zero.
TEST(SpeechLayer, CatalogueHoldsTheVoicesOfTheSixLanguages)
{
    struct Case {
        char const* id;
        char const* name;
    } const cases[] = {
        {"809", "English (Great Britain)"},
        {"809", "English (Scotland)"},
        {"409", "English (America)"},
        {"409", "English (America, New York City)"},
        {"c09", nullptr},
        {"407", "German"},
        {"413", "Dutch"},
        {"410", "Italian"},
        {"40c", "French (France)"},
        {"80c", "French (Belgium)"},
        {"100c", "French (Switzerland)"},
        {"40a", "Spanish (Spain)"},
        {"80a", "Spanish (Latin America)"},
        {"580A", "Spanish (Latin America)"},
    };
    for (auto const& c : cases) {
        auto const names = NamesFor(c.id);
        if (!c.name) {
            EXPECT_TRUE(names.empty()) << c.id;
            continue;
        }
        EXPECT_NE(std::find(names.begin(), names.end(), c.name), names.end()) << c.id << " " << c.name;
    }
    // Identifiers are matched as written: a leading zero is another text.
    EXPECT_TRUE(NamesFor("0809").empty());
    // The British voices are not American ones.
    auto const us = NamesFor("409");
    EXPECT_EQ(std::find(us.begin(), us.end(), "English (Great Britain)"), us.end());

    // An empty filter lists every voice. Each one must carry a Name and a non-empty Language, and
    // no Afrikaans voice may appear, which matches af having no identifier.
    std::vector<VoiceToken> all;
    ASSERT_TRUE(EnumTokens({}, all));
    for (auto const& t : all) {
        ASSERT_NE(t.Attribute("Name"), nullptr);
        ASSERT_NE(t.Attribute("Language"), nullptr);
        EXPECT_FALSE(t.Attribute("Language")->empty());
        EXPECT_NE(*t.Attribute("Name"), "Afrikaans");
    }
}

// A lookup succeeds only when a single token matches every given attribute. A name with the wrong
// language, a name in other letter case, or an attribute no token has all fail, and a failure
// fills in the optional error text.
TEST(SpeechLayer, BestTokenNeedsEveryAttribute)
{
    VoiceToken token;
    ASSERT_TRUE(FindBestToken({{"Name", "German"}, {"Language", "407"}}, token));
    EXPECT_EQ(*token.Attribute("Name"), "German");
    std::string error;
    EXPECT_FALSE(FindBestToken({{"Name", "German"}, {"Language", "809"}}, token, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(FindBestToken({{"Name", "german"}, {"Language", "407"}}, token));
    EXPECT_FALSE(FindBestToken({{"Age", "Adult"}}, token));
}

// Rates -10, 0 and 10 give 80, 175 and 450 words per minute. Each step from minRate to maxRate
// must be strictly faster, and rates beyond the ends clamp to them. Volume maps 0..100 onto an
// amplitude of 0..100 that rises with each step.
TEST(SpeechLayer, RateScaleIsMonotonicAroundTheEngineNormal)
{
    EXPECT_EQ(WordsPerMinute(-10), 80);
    EXPECT_EQ(WordsPerMinute(0), 175);
    EXPECT_EQ(WordsPerMinute(10), 450);
    for (long r = minRate; r < maxRate; ++r)
        EXPECT_LT(WordsPerMinute(r), WordsPerMinute(r + 1)) << r;
    EXPECT_EQ(WordsPerMinute(-50), 80);
    EXPECT_EQ(WordsPerMinute(50), 450);
    EXPECT_EQ(Amplitude(0), 0);
    EXPECT_EQ(Amplitude(100), 100);
    EXPECT_LT(Amplitude(40), Amplitude(41));
}

// A refused rate or volume keeps the last accepted value, so Rate() still reads -8 after both
// out-of-range calls. An unknown voice id leaves VoiceName empty.
TEST(SpeechLayer, VoiceRefusesValuesOutsideItsScales)
{
    Voice voice;
    ASSERT_TRUE(voice.Created());
    EXPECT_TRUE(voice.SetRate(-8));
    EXPECT_FALSE(voice.SetRate(11));
    EXPECT_FALSE(voice.SetRate(-11));
    EXPECT_EQ(voice.Rate(), -8);
    EXPECT_TRUE(voice.SetVolume(40));
    EXPECT_FALSE(voice.SetVolume(101));
    EXPECT_EQ(voice.Volume(), 40);
    VoiceToken missing;
    missing.id = "no/such-voice";
    EXPECT_FALSE(voice.SetVoice(missing));
    EXPECT_TRUE(voice.VoiceName().empty());
}

// Only one channel of 16-bit samples between 8000 and 48000 Hz is accepted. Zero or two channels,
// 8 or 32 bits, and 4000 or 96000 Hz are refused. A stream whose format was never set cannot
// become a voice's output.
TEST(SpeechLayer, StreamFormatIsOneChannelOfShorts)
{
    struct Case {
        unsigned channels, rate, bits;
        bool ok;
    } const cases[] = {
        {1, 16000, 16, true},  {1, 8000, 16, true},   {1, 48000, 16, true},
        {2, 16000, 16, false}, {1, 16000, 8, false},  {1, 16000, 32, false},
        {1, 4000, 16, false},  {1, 96000, 16, false}, {0, 16000, 16, false},
    };
    for (auto const& c : cases) {
        MemoryStream stream;
        EXPECT_EQ(stream.SetFormat(c.channels, c.rate, c.bits), c.ok)
            << c.channels << " " << c.rate << " " << c.bits;
    }
    Voice voice;
    MemoryStream unformatted;
    EXPECT_FALSE(voice.SetOutput(&unformatted));
}

TEST(SpeechLayer, RenderingFollowsRateVoiceAndText)
{
    Voice voice;
    ASSERT_TRUE(voice.Created());
    std::string const text = "The rehearsal starts at seven o'clock tonight.";
    // Numbers are read in the voice's own language, which makes the voices easy to tell apart.
    std::string const numbers = "21 22 23 24";
    auto const normal = Render(voice, text);
    // At 16000 samples per second, the sample count gives the duration, which must fall between 1
    // and 6 seconds for this sentence.
    double const seconds = normal.size() / 16000.0;
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 6.0);
    // Only the middle half is measured, so silence at the start and end does not pull the level
    // down.
    EXPECT_GT(Rms(normal, normal.size() / 4, normal.size() * 3 / 4), 300.0);

    ASSERT_TRUE(voice.SetRate(-8));
    auto const slow = Render(voice, text);
    ASSERT_TRUE(voice.SetRate(2));
    auto const fast = Render(voice, text);
    // Rate -8 must stretch the text to more than one and a half times its length, and rate 2 must
    // shorten it.
    EXPECT_GT(slow.size(), normal.size() * 3 / 2);
    EXPECT_LT(fast.size(), normal.size());
    ASSERT_TRUE(voice.SetRate(0));

    // Two voices in turn: each rendering uses its own voice, whatever the other did.
    VoiceToken german;
    ASSERT_TRUE(FindBestToken({{"Name", "German"}}, german));
    Voice other;
    ASSERT_TRUE(other.SetVoice(german));
    // The default voice must render the numbers within 10% of the same length before and after the
    // German voice speaks, so one voice's settings do not carry into the other. The German
    // rendering must be at least 30% longer.
    double const first = Render(voice, numbers).size();
    double const germanLength = Render(other, numbers).size();
    double const again = Render(voice, numbers).size();
    EXPECT_NEAR(again / first, 1.0, 0.1);
    EXPECT_GT(germanLength / first, 1.3);

    // The stream's rate is kept: the same phrase at 22,050 and 16,000 Hz lasts as long.
    auto const native = Render(voice, text, 22050);
    // The durations are compared, not the sample counts: 3 s is 66150 samples at 22050 Hz and
    // 48000 at 16000 Hz, and the ratio of durations must stay within 5% of one.
    EXPECT_NEAR(native.size() / 22050.0 / seconds, 1.0, 0.05);

    // Silence is still a rendering; a text without a word is none.
    ASSERT_TRUE(voice.SetVolume(0));
    auto const silent = Render(voice, text);
    // Volume 0 keeps the timing within 5%, and every sample is zero.
    EXPECT_NEAR(double(silent.size()) / double(normal.size()), 1.0, 0.05);
    EXPECT_EQ(Rms(silent, 0, silent.size()), 0.0);
    ASSERT_TRUE(voice.SetVolume(100));
    // Volume is back at 100, so an empty result here comes from the text having no word, not from
    // silence.
    EXPECT_TRUE(Render(voice, ".").empty());
    EXPECT_TRUE(Render(voice, "").empty());
    EXPECT_TRUE(Render(voice, "   ").empty());
}

// Sine of hz Hz sampled at 22050 Hz and truncated to int16. 32767 is the largest amplitude that
// still fits.
std::vector<int16_t> Tone(double hz, size_t count, double amplitude = 10000)
{
    std::vector<int16_t> tone(count);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * double(i) / 22050.0));
    return tone;
}

TEST(SpeechLayer, ResampleKeepsLengthAndTone)
{
    std::vector<int16_t> const tone = Tone(1000, 22050);
    auto const out = Resample(tone, 22050, 16000);
    // One second at 22050 Hz must become exactly 16000 samples. Levels are then measured from 1000
    // to 15000 to leave out the filter's edges.
    ASSERT_EQ(out.size(), 16000u);
    EXPECT_NEAR(Rms(out, 1000, 15000), 10000 / std::sqrt(2.0), 50.0);
    // Speech's band passes; what 16 kHz cannot hold is taken out rather than folded back.
    struct Band {
        double hz;
        double low, high; // the RMS expected at 16 kHz
    };
    // 300 and 5000 Hz lie below 8000 Hz, half of 16 kHz, and must keep an RMS near 7071. 9000 and
    // 10500 Hz lie above it and must come out at an RMS of 10 or less.
    for (Band const& b :
         {Band{300, 7000, 7142}, Band{5000, 7000, 7142}, Band{9000, 0, 10}, Band{10500, 0, 10}}) {
        auto const converted = Resample(Tone(b.hz, 22050), 22050, 16000);
        double const rms = Rms(converted, 1000, 15000);
        EXPECT_GE(rms, b.low) << b.hz << " Hz";
        EXPECT_LE(rms, b.high) << b.hz << " Hz";
    }
    // A 1000 Hz tone at 16000 Hz crosses zero twice per cycle, so about 2 × 1000 × 14000 / 16000 =
    // 1750 sign changes over 14000 samples show that the pitch is kept.
    int crossings = 0;
    for (size_t i = 1001; i < 15000; ++i)
        crossings += (out[i - 1] < 0) != (out[i] < 0);
    EXPECT_NEAR(crossings, 2 * 1000 * 14000 / 16000, 2);
    // A tone at full scale keeps its level: no sum of the filter's products overflows.
    auto const loud = Resample(Tone(1000, 22050, 32767), 22050, 16000);
    // 32767/√2 is about 23170. Converting up to 44100 Hz doubles one second to 44100 samples.
    EXPECT_NEAR(Rms(loud, 1000, 15000), 32767 / std::sqrt(2.0), 100.0);
    auto const louder = Resample(Tone(1000, 22050, 32767), 22050, 44100);
    ASSERT_EQ(louder.size(), 44100u);
    EXPECT_NEAR(Rms(louder, 2000, 42000), 32767 / std::sqrt(2.0), 100.0);
    // Equal rates return the input unchanged. Empty input or a zero source rate gives an empty
    // result.
    EXPECT_EQ(Resample({1, 2, 3}, 16000, 16000), (std::vector<int16_t>{1, 2, 3}));
    EXPECT_TRUE(Resample({}, 22050, 16000).empty());
    EXPECT_TRUE(Resample({1, 2, 3}, 0, 16000).empty());
}

TEST(SpeechLayer, AKeptResamplerStartsEachConversionAfresh)
{
    // A long constant input at 20000 would show up in the next conversion if any filter history
    // carried over.
    std::vector<int16_t> loud(5000, 20000);
    std::vector<int16_t> tone(3000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * double(i) / 22050.0));
    SpeechResampler kept;
    std::vector<int16_t> out = {7};
    // out starts with 7 to show that Convert appends to the vector rather than replacing its
    // contents.
    ASSERT_TRUE(kept.Convert(loud.data(), loud.size(), 22050, 16000, out));
    std::vector<int16_t> second;
    ASSERT_TRUE(kept.Convert(tone.data(), tone.size(), 22050, 16000, second));
    // Nothing of the first text reaches the second, and what was there stays.
    EXPECT_EQ(second, Resample(tone, 22050, 16000));
    EXPECT_EQ(out.size(), 1u + Resample(loud, 22050, 16000).size());
    EXPECT_EQ(out[0], 7);
    // Other rates make another filter.
    std::vector<int16_t> third;
    ASSERT_TRUE(kept.Convert(tone.data(), tone.size(), 22050, 8000, third));
    EXPECT_EQ(third, Resample(tone, 22050, 8000));
    std::string error;
    // A zero target rate fails, reports an error, and leaves the output vector as it was.
    EXPECT_FALSE(kept.Convert(tone.data(), tone.size(), 22050, 0, third, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(third, Resample(tone, 22050, 8000));
}

TEST(SpeechLayer, AKeptResamplerConvertsTheNextPhraseWithoutSetUp)
{
    SpeechResampler kept;
    std::vector<int16_t> const phrase = Tone(440, 3 * 22050, 8000);
    std::vector<int16_t> out;
    // The first conversion sizes the resampler's buffers. Later conversions with the same rates
    // into a cleared vector must allocate nothing, because clear keeps the vector's capacity.
    ASSERT_TRUE(kept.Convert(phrase.data(), phrase.size(), 22050, 16000, out));
    std::vector<int16_t> const first = out;
    std::atomic<long> allocations{0};
    for (int i = 0; i < 3; ++i) {
        out.clear();
        testsupport::CountAllocations count(allocations);
        ASSERT_TRUE(kept.Convert(phrase.data(), phrase.size(), 22050, 16000, out));
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(out, first);
}

// The engine runs only while some Voice or EngineUse holds it. When the last one goes, the engine
// shuts down, and the next one restarts it from a clean state, giving identical samples on each of
// twelve restarts.
TEST(SpeechLayer, TheLastUserShutsTheEngineDownAndALaterOneStartsItAfresh)
{
    std::string const text = "Places please, the curtain goes up in five minutes.";
    std::vector<int16_t> first;
    {
        Voice voice;
        ASSERT_TRUE(voice.Created());
        EXPECT_TRUE(EngineRunning());
        first = Render(voice, text);
        ASSERT_FALSE(first.empty());
    }
    EXPECT_FALSE(EngineRunning());
    // Each start is a clean one: the same text gives the same samples, start after start.
    for (int round = 0; round < 12; ++round) {
        Voice voice;
        ASSERT_TRUE(voice.Created()) << round;
        EXPECT_EQ(Render(voice, text), first) << round;
    }
    EXPECT_FALSE(EngineRunning());

    // Any use keeps it running; enumerating needs no voice.
    {
        // EngineUse holds the engine without a voice, so destroying the inner Voice does not shut
        // it down.
        EngineUse use;
        ASSERT_TRUE(use.Ready());
        {
            Voice voice;
            Render(voice, text);
        }
        EXPECT_TRUE(EngineRunning());
    }
    EXPECT_FALSE(EngineRunning());
    std::vector<VoiceToken> tokens;
    // Listing tokens works while nothing holds the engine, and it leaves the engine stopped
    // afterwards.
    EXPECT_TRUE(EnumTokens({{"Language", "809"}}, tokens));
    EXPECT_FALSE(tokens.empty());
    EXPECT_FALSE(EngineRunning());
}

TEST(SpeechLayer, AnEngineWithoutItsDataIsReportedAndTriedAgainByALaterUser)
{
    // An empty data folder makes startup fail. The Voice is not created, Speak and EngineUse
    // report different error texts, and listing fails.
    testsupport::TempFolder empty("speech-data");
    ::setenv("ESPEAK_DATA_PATH", empty.Root().c_str(), 1);
    {
        Voice voice;
        EXPECT_FALSE(voice.Created());
        EXPECT_FALSE(EngineRunning());
        std::string error;
        EXPECT_FALSE(voice.Speak("Anyone?", &error));
        EXPECT_EQ(error, "the speech engine is not available");
        EngineUse use;
        EXPECT_FALSE(use.Ready(&error));
        EXPECT_EQ(error, "the speech engine could not load its data");
        std::vector<VoiceToken> tokens;
        EXPECT_FALSE(EnumTokens({}, tokens));
    }
    ::unsetenv("ESPEAK_DATA_PATH");
    // With the variable unset, a new Voice must try to start the engine again instead of keeping
    // the earlier failure.
    Voice voice;
    EXPECT_TRUE(voice.Created());
    EXPECT_FALSE(Render(voice, "Here.").empty());
}

TEST(SpeechLayer, SpeakingAloudEndsWithOrWithoutADevice)
{
    std::vector<int16_t> const beep(1600, 1000);
    ::setenv("QUILLORA_SPEECH_DEVICE", "quillora-no-such-device", 1);
    std::string error;
    // A device that does not exist must fail, and its name must appear in the error text.
    EXPECT_FALSE(PlayAloud(beep, 16000, &error));
    EXPECT_NE(error.find("quillora-no-such-device"), std::string::npos) << error;

    Voice voice;
    error.clear();
    // With no output stream set, Speak is expected to play aloud, so it fails on the same missing
    // device.
    EXPECT_FALSE(voice.Speak("Nobody can hear this.", &error));
    EXPECT_FALSE(error.empty());

    // ALSA's null device takes everything at once.
    ::setenv("QUILLORA_SPEECH_DEVICE", "null", 1);
    EXPECT_TRUE(PlayAloud(beep, 16000, &error)) << error;
    EXPECT_TRUE(voice.Speak("Into the void.", &error)) << error;
    // Playing no samples succeeds.
    EXPECT_TRUE(PlayAloud({}, 16000));
    ::unsetenv("QUILLORA_SPEECH_DEVICE");
}
