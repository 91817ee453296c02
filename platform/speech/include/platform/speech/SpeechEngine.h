// The speech service of the platform: a catalogue of installed voices with their
// attributes, and voices that speak a text aloud or render it into a memory stream.
// Built over libespeak-ng; every call may come from any thread (one engine lock).
//
// The engine runs while it has users (EngineUse): the first use starts it, the last
// one shuts it down, and a later use starts it again from scratch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/locks/Mutex.h"

struct soxr;

namespace platform::speech {

// Attribute name and value pairs, e.g. {"Name", "German"}, {"Language", "407"}.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// One installed voice.
struct VoiceToken {
    std::string id; // the engine's voice identifier
    Attributes attributes; // "Name", "Language" (hex language identifiers joined by ';'), "Gender"

    // The value of an attribute, or null when the token has none of that name.
    std::string const* Attribute(std::string const& name) const;
};

// True when the token has every required attribute. "Language" matches when one of the
// token's identifiers equals the value (hexadecimal text, case ignored); other
// attributes match by exact text.
bool TokenMatches(VoiceToken const& token, Attributes const& required);

// One user of the engine for as long as it lives. The first use starts the engine (a
// use made while the engine is down tries again); the last one shuts it down.
class EngineUse {
public:
    EngineUse();
    ~EngineUse();
    EngineUse(EngineUse const&) = delete;
    EngineUse& operator=(EngineUse const&) = delete;

    // False with a message when the engine or its data could not be loaded.
    bool Ready(std::string* error = nullptr) const;

private:
    bool ready;
    std::string failure;
};

// True while the engine is loaded (some use holds it).
bool EngineRunning();

// Every installed voice with the required attributes, in catalogue order. False only
// when the engine is not available.
bool EnumTokens(Attributes const& required, std::vector<VoiceToken>& tokens, std::string* error = nullptr);

// The first installed voice with the required attributes; false when there is none.
bool FindBestToken(Attributes const& required, VoiceToken& token, std::string* error = nullptr);

// The language identifier (hex text, no leading zeros, lower case) of a language tag such
// as "en-GB" or "de", or empty when the tag is not one of the catalogue's languages.
std::string LanguageIdOfTag(std::string const& tag);

// The rate scale of a voice runs from -10 (slowest) over 0 (the engine's normal speed)
// to +10 (fastest); volume from 0 (silent) to 100 (full).
constexpr long minRate = -10;
constexpr long maxRate = 10;
constexpr unsigned short maxVolume = 100;

// The engine's words per minute for a rate of the scale above (-10..10, strictly rising).
int WordsPerMinute(long rate);
// The engine's amplitude for a volume of 0..100.
int Amplitude(unsigned short volume);

// Renders a text with the given voice (by name; empty for the default) and settings into
// samples (replaced; their storage is reused) at the engine's rate, given in sampleRate.
// The samples are empty when the text gives no sound at all. False when the engine fails.
bool Synthesise(std::string const& voiceName, long rate, unsigned short volume, std::string const& utf8Text,
                std::vector<int16_t>& samples, unsigned& sampleRate, std::string* error = nullptr);

// Converts one channel of 16-bit samples from one rate to another, keeping the whole
// length (round(count × to / from) samples). The filter and the buffers are kept for the
// next conversion between the same rates, which then needs no set-up.
class SpeechResampler {
public:
    SpeechResampler();
    ~SpeechResampler();
    SpeechResampler(SpeechResampler const&) = delete;
    SpeechResampler& operator=(SpeechResampler const&) = delete;

    // Appends the converted samples to out. False with a message, out unchanged, when a
    // rate is 0 or the conversion fails.
    bool Convert(int16_t const* in, size_t count, unsigned fromRate, unsigned toRate,
                 std::vector<int16_t>& out, std::string* error = nullptr);

private:
    bool Prepare(unsigned fromRate, unsigned toRate, std::string* error);
    void MakeTaps(unsigned fromRate, unsigned toRate);
    bool Fail(std::string* error);

    soxr* converter = nullptr; // for ratios with too many phases for a table
    unsigned from = 0;
    unsigned to = 0;
    uint64_t phases = 0; // output samples in a whole cycle of the ratio
    uint64_t step = 0; // input samples in the same cycle
    size_t half = 0; // input samples the filter reaches on each side
    size_t width = 0; // taps a phase holds, padded with zeros
    int shift = 0; // fraction bits of a tap
    std::vector<int16_t> taps; // a phase a row, rows in the order a cycle's outputs use them
    std::vector<int16_t> padded; // the input with silence on both sides
};

// A conversion with a resampler of its own; empty when it fails.
std::vector<int16_t> Resample(std::vector<int16_t> const& samples, unsigned fromRate, unsigned toRate);

// An in-memory stream of 16-bit PCM samples, one channel, at a chosen rate; a voice
// whose output is set to it renders into it instead of speaking aloud.
class MemoryStream {
public:
    // Only one channel of 16-bit samples at 8,000 to 48,000 Hz can be made; false otherwise.
    bool SetFormat(unsigned channels, unsigned samplesPerSecond, unsigned bitsPerSample);
    bool HasFormat() const { return sampleRate != 0; }
    unsigned SampleRate() const { return sampleRate; }

    std::size_t Size() const { return samples.size() * sizeof(int16_t); } // in bytes
    std::vector<int16_t> const& Samples() const { return samples; }
    // Empties the stream; its storage is kept for the next rendering.
    void Clear() { samples.clear(); }

private:
    friend class Voice;
    unsigned sampleRate = 0;
    std::vector<int16_t> samples;
};

// A voice. Each has its own voice, rate, volume and output, and is a user of the engine.
// The settings may be changed from another thread while the voice speaks: a phrase uses
// the settings it started with. A voice renders one phrase at a time and keeps its
// buffers and resampler between phrases.
class Voice {
public:
    Voice();
    // False when the engine could not be started; the voice then speaks nothing.
    bool Created() const { return engine.Ready(); }

    bool SetVolume(unsigned short volume); // false above 100, volume unchanged
    bool SetRate(long rate); // false outside -10..10, rate unchanged
    bool SetVoice(VoiceToken const& token); // false when the token is not installed
    // Null: speak aloud on the default audio output. Otherwise the stream (which must have
    // its format) receives the renderings until the output is set back. Not owned.
    bool SetOutput(MemoryStream* stream);

    // Synchronous: returns when the text has been spoken or rendered. False with a message
    // when the engine, the text or the audio output fails; speaking aloud never waits
    // longer than the sound lasts and a short margin.
    bool Speak(std::string const& utf8Text, std::string* error = nullptr);
    // Everything is synchronous, so there is never anything left to wait for.
    bool WaitUntilDone() const { return true; }

    std::string VoiceName() const;
    long Rate() const;
    unsigned short Volume() const;

private:
    EngineUse engine;
    mutable platform::locks::Mutex settingsLock;
    std::string voiceName ZEP_GUARDED_BY(settingsLock); // empty: the engine's default voice
    long rate ZEP_GUARDED_BY(settingsLock) = 0;
    unsigned short volume ZEP_GUARDED_BY(settingsLock) = maxVolume;
    MemoryStream* output ZEP_GUARDED_BY(settingsLock) = nullptr;

    platform::locks::Mutex renderLock; // one phrase at a time
    std::vector<int16_t> rendered ZEP_GUARDED_BY(renderLock);
    SpeechResampler resampler ZEP_GUARDED_BY(renderLock);
};

// Plays one channel of 16-bit samples on the default audio output (the ALSA device named
// by QUILLORA_SPEECH_DEVICE, else "default"). Returns when played; false with a message
// when there is no device or it stalls (never waits much longer than the sound lasts).
bool PlayAloud(std::vector<int16_t> const& samples, unsigned sampleRate, std::string* error = nullptr);

} // namespace platform::speech
