// The back end of a speech object: speaks, renders and selects voices. Also the voice
// records, their keys and their order.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

#include <cstdint>
#include <vector>

namespace ZEP {

class TTSImpInterface {
public:
    // One installed voice as found for one regional variant of a language.
    struct VoiceInfo {
        String country; // the variant's country or variety name, e.g. "UK"
        String localeTag; // e.g. "en-GB"
        String lcid; // the language identifier as hex text, as used to find the voice
        String voiceName; // the voice's "Name" attribute

        // Ordered by country, then voice name (ordinal).
        bool operator<(VoiceInfo const& other) const;
        bool operator==(VoiceInfo const& other) const;
        // Against a voice key, with the sense of CompareKey.
        bool operator==(String const& voiceKey) const { return CompareKey(voiceKey, *this) == 0; }
        bool operator<(String const& voiceKey) const { return CompareKey(voiceKey, *this) == 1; }
    };
    using VoiceList = VArray<VoiceInfo, String>;

    virtual ~TTSImpInterface();
    // Null, or an error the caller owns.
    [[nodiscard]] virtual ErrorInfo* SetVoice(VoiceInfo const& voice) = 0;
    // Speaks aloud, synchronously; further is not used.
    virtual void Speak(String text, int speed, int volume, int further) = 0;
    // Renders into a 16,000 Hz, one-channel, 16-bit WAV file, synchronously. Null, or an error
    // the caller owns when no file was written.
    [[nodiscard]] virtual ErrorInfo* SpeakToWav(String wavPath, String text) = 0;
    // Renders into samples: 16-bit, one channel, at sampleRate (8,000 to 48,000 Hz),
    // synchronously; empty when nothing was rendered.
    virtual void SpeakToSamples(String text, unsigned sampleRate, std::vector<int16_t>& samples) = 0;

    // The key by which the application names a voice: country, ",", voice name.
    static String VoiceKey(VoiceInfo const& voice);
    // Splits the key at its first comma: 0 when both parts equal the voice's country and
    // name, 1 when the voice orders before the key, else -1.
    static int CompareKey(String const& voiceKey, VoiceInfo const& voice);
    // Puts the voice at its sorted place.
    static void InsertSorted(VoiceList& list, VoiceInfo const& voice);
};

} // namespace ZEP
