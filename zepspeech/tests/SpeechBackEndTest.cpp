// The platform back end over the installed voices, through the speech objects.
#include "zepspeech/TTS.h"
#include "zepspeech/TTSImp.h"

#include "SpeechTestSupport.h"
#include "testsupport/ZepText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace ZEP;
using VoiceInfo = TTSImpInterface::VoiceInfo;

namespace {

// The key string of a voice, as the key functions form it.
std::string Key(VoiceInfo const& v) { return ToStdUTF8(TTSImpInterface::VoiceKey(v)); }

// Root mean square of samples [from, to). An empty range gives 0 instead of dividing by zero. For
// samples 3 and 4: sqrt((9 + 16) / 2) ≈ 3.54.
double Rms(std::vector<int16_t> const& s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

class SpeechBackEnd : public ::testing::Test {
protected:
    // Each test starts the speech service with the English voices listed and stops it afterwards.
    // folder supplies the file paths and the log text that the checks read.
    void SetUp() override
    {
        // No sound card is assumed: speaking aloud goes to a device that does not exist.
        ::setenv("QUILLORA_SPEECH_DEVICE", "quillora-no-such-device", 1);
        TTS::InitialiseSpeech();
        TTS::RefreshAvailableVoices(u"English");
    }
    void TearDown() override { TTS::TerminateSpeech(); }

    SpeechTestFolder folder;
};

} // namespace

// A key is country, a comma, then the name, which may hold further commas. CompareKey returns the
// sign of key against voice. It orders by country first ("USA,Aaron" is greater), then by name. A
// shorter prefix is smaller ("UK,Mary", "UK", ""), and case counts, with lower case after upper.
TEST(VoiceRecords, KeysCompareByCountryThenName)
{
    VoiceInfo const voice{u"UK", u"en-GB", u"809", u"Mary Ann, the second"};
    EXPECT_EQ(Key(voice), "UK,Mary Ann, the second");
    struct Case {
        char16_t const* key;
        int expected;
    } const cases[] = {
        {u"UK,Mary Ann, the second", 0},
        {u"UK,Zed", 1},
        {u"USA,Aaron", 1},
        {u"UK,Mary", -1},
        {u"Canada,Zed", -1},
        {u"uk,Mary Ann, the second", 1},
        {u"UK,mary Ann, the second", 1},
        {u"UK", -1},
        {u"", -1},
    };
    for (auto const& c : cases)
        EXPECT_EQ(TTSImpInterface::CompareKey(c.key, voice), c.expected) << ToStdUTF8(c.key);

    TTSImpInterface::VoiceList list;
    char16_t const* const order[][2] = {{u"USA", u"Zoe"},       {u"UK", u"Mark"}, {u"USA", u"Adam"},
                                        {u"Australia", u"Lee"}, {u"UK", u"Anna"}, {u"UK", u"Zack"},
                                        {u"USA", u"Mike"}};
    // Inserted in mixed order; InsertSorted must leave the list ordered by country, then by name.
    for (auto const& o : order)
        TTSImpInterface::InsertSorted(list, VoiceInfo{o[0], u"", u"", o[1]});
    std::vector<std::string> keys;
    for (size_t i = 0; i < list.Size(); ++i)
        keys.push_back(Key(list[i]));
    EXPECT_EQ(keys,
              (std::vector<std::string>{"Australia,Lee", "UK,Anna", "UK,Mark", "UK,Zack", "USA,Adam",
                                        "USA,Mike", "USA,Zoe"}));
    EXPECT_EQ(list.Find(u"UK,Zack"), 3);
    // Find matches whole keys only, so a prefix of "UK,Zack" gives -1.
    EXPECT_EQ(list.Find(u"UK,Zac"), -1);
}

TEST(VoiceCatalogue, EnglishVoicesByCountryThenNameEachOnce)
{
    // Needs the installed voices: at least two English ones, in strictly increasing order, so no
    // key repeats.
    TTSImpInterface::VoiceList const voices = TTSImp::EnumerateVoices(u"English");
    ASSERT_GE(voices.Size(), 2u);
    for (size_t i = 1; i < voices.Size(); ++i) {
        EXPECT_TRUE(voices[i - 1] < voices[i]) << Key(voices[i - 1]) << " before " << Key(voices[i]);
        EXPECT_NE(Key(voices[i - 1]), Key(voices[i]));
    }
    int const uk = voices.Find(u"UK,English (Great Britain)");
    int const usa = voices.Find(u"USA,English (America)");
    ASSERT_GE(uk, 0);
    ASSERT_GE(usa, 0);
    EXPECT_LT(uk, usa);
    EXPECT_EQ(ToStdUTF8(voices[static_cast<size_t>(uk)].localeTag), "en-GB");
    EXPECT_EQ(ToStdUTF8(voices[static_cast<size_t>(uk)].lcid), "809");
    EXPECT_EQ(ToStdUTF8(voices[static_cast<size_t>(usa)].lcid), "409");

    struct Case {
        char16_t const* language;
        char16_t const* key;
    } const others[] = {
        {u"German", u"German,German"},
        {u"Dutch", u"Netherlands,Dutch"},
        {u"Italian", u"Italian (Standard),Italian"},
        {u"French", u"France,French (France)"},
        {u"French", u"French (Swiss),French (Switzerland)"},
        {u"Spanish", u"Spain,Spanish (Spain)"},
        {u"Spanish", u"Mexico,Spanish (Latin America)"},
    };
    for (auto const& c : others)
        EXPECT_GE(TTSImp::EnumerateVoices(c.language).Find(c.key), 0) << ToStdUTF8(c.key);
    // An unknown language, or a known one spelled in lower case, gives an empty list.
    EXPECT_EQ(TTSImp::EnumerateVoices(u"Klingon").Size(), 0u);
    EXPECT_EQ(TTSImp::EnumerateVoices(u"english").Size(), 0u);
}

TEST_F(SpeechBackEnd, VoicesAreSelectedByTheirKeys)
{
    TTS tts(u"English");
    // SetVoice takes the key from the voice list, case and all, so the lower-case spelling below
    // is not found.
    EXPECT_EQ(testsupport::ErrorText(tts.SetVoice(u"UK,English (Great Britain)")), "");
    // Only commas split keys: a name with blanks and a comma is selected too.
    EXPECT_EQ(testsupport::ErrorText(tts.SetVoice(u"USA,English (America, New York City)")), "");
    EXPECT_EQ(testsupport::ErrorText(tts.SetVoice(u"UK,english (great britain)")), "Voice key not found");

    TTSImp imp(u"English");
    // Selecting through the back end directly, a name the platform does not have fails with an
    // error naming that voice.
    EXPECT_EQ(testsupport::ErrorText(imp.SetVoice(VoiceInfo{u"UK", u"en-GB", u"809", u"Nobody Here"})),
              "SAPI could not set voice: Nobody Here");
    // The right name under another language identifier is not that voice.
    EXPECT_NE(
        testsupport::ErrorText(imp.SetVoice(VoiceInfo{u"USA", u"en-US", u"409", u"English (Great Britain)"})),
        "");
}

// The file must be PCM (format 1), mono, 16 kHz and 16 bits. That makes the byte rate 16000 × 1 ×
// 2 = 32000 and the block align 1 × 2 = 2. The data follows a 44-byte header, and the RIFF size is
// the file size less 8, so it is the data size plus 36. The sentence must last between 0.5 and 10
// seconds.
TEST_F(SpeechBackEnd, RendersAOneChannel16kHzWavOfTheSentence)
{
    TTS tts(u"English");
    ASSERT_EQ(testsupport::ErrorText(tts.SetVoice(u"UK,English (Great Britain)")), "");
    std::string const path = folder.Path("line.wav");
    ASSERT_EQ(testsupport::ErrorText(
                  tts.SpeakToWav(FromStdUTF8(path), u"Places please, the curtain goes up in five minutes.")),
              "");

    WavHeader const wav = ReadWav(path);
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.rate, 16000u);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.byteRate, 32000u);
    EXPECT_EQ(wav.blockAlign, 2);
    EXPECT_EQ(wav.dataSize, wav.fileSize - 44);
    EXPECT_EQ(wav.riffSize, wav.dataSize + 36);
    double const seconds = wav.samples.size() / 16000.0;
    EXPECT_GT(seconds, 0.5);
    EXPECT_LT(seconds, 10.0);
    // The middle of the sentence is speech, not silence.
    size_t const n = wav.samples.size();
    // The middle fifth of the samples must be loud enough to be speech.
    EXPECT_GT(Rms(wav.samples, n * 2 / 5, n * 3 / 5), 500.0);
    EXPECT_EQ(folder.Log(), "");

    // Rendering again replaces the file.
    ASSERT_EQ(testsupport::ErrorText(tts.SpeakToWav(FromStdUTF8(path), u"Beginners.")), "");
    // A shorter sentence written to the same path leaves fewer samples, so the file was replaced
    // rather than appended to.
    EXPECT_LT(ReadWav(path).samples.size(), n);
}

// Into memory at the rate asked for, writing nothing; a file rendered after it is 16 kHz still.
TEST_F(SpeechBackEnd, RendersIntoSamplesAtTheAskedRate)
{
    TTS tts(u"English");
    ASSERT_EQ(testsupport::ErrorText(tts.SetVoice(u"UK,English (Great Britain)")), "");
    char16_t const* const sentence = u"Places please, the curtain goes up in five minutes.";
    std::vector<int16_t> low, high;
    ASSERT_EQ(testsupport::ErrorText(tts.SpeakToSamples(sentence, 16000, low)), "");
    ASSERT_EQ(testsupport::ErrorText(tts.SpeakToSamples(sentence, 48000, high)), "");
    // More than half a second at 16 kHz, so the ratio below is not taken from a near-empty
    // rendering.
    ASSERT_GT(low.size(), 8000u);
    // The engine's pauses vary a little from one rendering to the next.
    EXPECT_NEAR(double(high.size()) / double(low.size()), 3.0, 0.15);
    EXPECT_GT(Rms(high, high.size() * 2 / 5, high.size() * 3 / 5), 500.0);
    EXPECT_FALSE(folder.Exists("after.wav")) << "nothing written";

    std::string const path = folder.Path("after.wav");
    ASSERT_EQ(testsupport::ErrorText(tts.SpeakToWav(FromStdUTF8(path), sentence)), "");
    WavHeader const wav = ReadWav(path);
    EXPECT_EQ(wav.rate, 16000u);
    // The file after SpeakToSamples is 16 kHz again, and its length is within 5% of the 16 kHz
    // samples.
    EXPECT_NEAR(double(wav.samples.size()), double(low.size()), 0.05 * double(low.size()));

    ASSERT_EQ(testsupport::ErrorText(tts.SpeakToSamples(u"  ", 48000, high)), "");
    // high still held the 48 kHz rendering, so a blank sentence must empty the vector and not
    // leave the old samples there.
    EXPECT_TRUE(high.empty());
}

// A wave that is not written is an error, never a success: nothing rendered (an older file of the
// name removed), or a folder that is not there.
TEST_F(SpeechBackEnd, AWaveNotWrittenIsAnError)
{
    TTS tts(u"English");
    std::string const path = folder.Path("quiet.wav");
    ASSERT_EQ(testsupport::ErrorText(tts.SpeakToWav(FromStdUTF8(path), u"Something to say.")), "");
    ASSERT_TRUE(folder.Exists("quiet.wav"));

    // Blank text with an older file of that name fails, and the error reports the removal.
    EXPECT_EQ(testsupport::ErrorText(tts.SpeakToWav(FromStdUTF8(path), u"  ")),
              "No speech was rendered; removed the older file " + path);
    EXPECT_FALSE(folder.Exists("quiet.wav"));

    // With no older file, the message differs and nothing is created.
    EXPECT_EQ(testsupport::ErrorText(tts.SpeakToWav(testsupport::ZPath(folder.Path("never.wav")), u"")),
              "No speech was rendered for " + folder.Path("never.wav"));
    EXPECT_FALSE(folder.Exists("never.wav"));

    // The folder does not exist and has a non-ASCII name. The error must give the path as written,
    // and the system's text for a missing file, and the folder must not be created.
    std::string const missing = folder.Path("Zoë's lines/Prologue.wav");
    std::string const error = testsupport::ErrorText(tts.SpeakToWav(FromStdUTF8(missing), u"Beginners."));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(ENOENT)), std::string::npos) << error;
    EXPECT_FALSE(folder.Exists("Zoë's lines"));
}

// Every speed and volume here, including 300, -20 and volume 0, returns success while the missing
// device makes each attempt fail. Each failure is logged once per call, ending in CR LF, which
// gives five entries.
TEST_F(SpeechBackEnd, SpeakingAloudWithoutADeviceIsLoggedAndReturns)
{
    TTS tts(u"English");
    struct Case {
        int speed;
        int volume;
    } const cases[] = {{100, 100}, {20, 100}, {124, 0}, {300, 100}, {-20, 100}};
    for (auto const& c : cases)
        EXPECT_EQ(testsupport::ErrorText(tts.Speak(u"Can anybody hear me?", c.speed, c.volume)), "");
    std::string const log = folder.Log();
    size_t count = 0;
    for (size_t at = log.find("SAPI failed to speak phrase: Can anybody hear me?\r\n");
         at != std::string::npos;
         at = log.find("SAPI failed to speak phrase: Can anybody hear me?\r\n", at + 1))
        ++count;
    EXPECT_EQ(count, 5u) << log;

    // ALSA's null device takes the sound: nothing is logged then, except for speeds the
    // platform's rate scale does not have.
    ::setenv("QUILLORA_SPEECH_DEVICE", "null", 1);
    SpeechTestFolder quiet;
    EXPECT_EQ(testsupport::ErrorText(tts.Speak(u"Into the void.", 100, 100)), "");
    EXPECT_EQ(testsupport::ErrorText(tts.Speak(u"Into the void.", 20, 50)), "");
    EXPECT_EQ(quiet.Log(), "");
    EXPECT_EQ(testsupport::ErrorText(tts.Speak(u"Too fast.", 300, 100)), "");
    EXPECT_NE(quiet.Log().find("SAPI failed to speak phrase: Too fast."), std::string::npos);
}

TEST_F(SpeechBackEnd, AVoiceChosenWhileTheThreadRendersTakesEffectSafely)
{
    TTS tts(u"English");
    // The renderer writes five files while this thread switches the voice forty times. Every file
    // must still hold over half a second of speech at 16 kHz.
    std::thread renderer([&] {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(testsupport::ErrorText(
                          tts.SpeakToWav(testsupport::ZPath(folder.Path("take" + std::to_string(i) + ".wav")),
                                         u"Once more, from the top.")),
                      "");
    });
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(testsupport::ErrorText(
                      tts.SetVoice(i % 2 ? u"UK,English (Great Britain)" : u"USA,English (America)")),
                  "");
    renderer.join();
    for (int i = 0; i < 5; ++i)
        EXPECT_GT(ReadWav(folder.Path("take" + std::to_string(i) + ".wav")).samples.size(), 8000u) << i;
}

TEST_F(SpeechBackEnd, SpeedsMapOntoThePlatformRate)
{
    // A rendering keeps the rate the voice last spoke at, so the renderings show the rate
    // that each speed gave.
    ::setenv("QUILLORA_SPEECH_DEVICE", "null", 1);
    TTS tts(u"English");
    auto lengthAfter = [&](int speed, std::string const& name) {
        EXPECT_EQ(testsupport::ErrorText(tts.Speak(u"Ready.", speed, 100)), "");
        EXPECT_EQ(testsupport::ErrorText(tts.SpeakToWav(testsupport::ZPath(folder.Path(name)),
                                                        u"The rehearsal starts at seven o'clock tonight.")),
                  "");
        return double(ReadWav(folder.Path(name)).samples.size());
    };
    // By the arithmetic in the comment below, speed 100 gives 0, 20 gives -8 and 124 gives 2. That
    // is why the slowest rendering must be over 1.5 times as long as the normal one and the
    // fastest under 0.9 times.
    double const normal = lengthAfter(100, "normal.wav");
    double const slowest = lengthAfter(20, "slowest.wav");
    double const fastest = lengthAfter(124, "fastest.wav");
    double const again = lengthAfter(109, "again.wav"); // 109 / 10 - 10 is 0 as well
    EXPECT_GT(slowest / normal, 1.5);
    EXPECT_LT(fastest / normal, 0.9);
    EXPECT_NEAR(again / normal, 1.0, 0.05);
    EXPECT_EQ(folder.Log(), "");
}

// The engine stays loaded while either the service is initialised or a speech object exists, and
// unloads when the last of them ends.
TEST(SpeechEngineLifetime, TheLastUserToTerminateSpeechShutsTheEngineDownAndItStartsAgainCleanly)
{
    SpeechTestFolder folder;
    std::string const text = "Beginners to the stage, please.";
    auto const render = [&](TTS& tts, std::string const& name) {
        // The voices are listed again before each rendering, because the engine is started afresh
        // between the two parts.
        TTS::RefreshAvailableVoices(u"English");
        EXPECT_EQ(testsupport::ErrorText(tts.SetVoice(u"UK,English (Great Britain)")), "");
        EXPECT_EQ(
            testsupport::ErrorText(tts.SpeakToWav(testsupport::ZPath(folder.Path(name)), FromStdUTF8(text))),
            "");
        return testsupport::ReadFile(folder.Path(name));
    };

    // Speech objects outlive the service: the last of them ends the engine.
    TTS::InitialiseSpeech();
    EXPECT_TRUE(SpeechEngineLoaded());
    // Made with new, so it can be destroyed after TerminateSpeech and shown to keep the engine
    // alive until then.
    auto* tts = new TTS(u"English");
    std::string const first = render(*tts, "first.wav");
    // More than the 44-byte header, so some audio was written.
    ASSERT_GT(first.size(), 44u);
    TTS::TerminateSpeech();
    EXPECT_TRUE(SpeechEngineLoaded());
    delete tts;
    EXPECT_FALSE(SpeechEngineLoaded());

    // The service outlives its speech objects: terminating it ends the engine.
    TTS::InitialiseSpeech();
    {
        TTS again(u"English");
        // The rendering after a restart must match the first byte for byte.
        EXPECT_EQ(render(again, "second.wav"), first);
    }
    EXPECT_TRUE(SpeechEngineLoaded());
    TTS::TerminateSpeech();
    EXPECT_FALSE(SpeechEngineLoaded());
    EXPECT_EQ(folder.Log(), "");
}
