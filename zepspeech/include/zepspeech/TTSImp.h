// The platform's speech back end, and the voice catalogue per language.
#pragma once

#include "zepspeech/TTSImpInterface.h"

namespace platform::speech {
class MemoryStream;
class Voice;
struct VoiceToken;
} // namespace platform::speech

namespace ZEP {

class TTSImp : public TTSImpInterface {
public:
    // Each back end is a user of the platform's speech service: the first starts it, the
    // last one to go shuts it down. A failure is logged and the object is still made,
    // without a voice.
    explicit TTSImp(String language);
    ~TTSImp() override;
    TTSImp(TTSImp const&) = delete;
    TTSImp& operator=(TTSImp const&) = delete;

    // Null, or "SAPI could not set voice:" and the voice name.
    [[nodiscard]] ErrorInfo* SetVoice(VoiceInfo const& voice) override;
    // Failures are logged as "SAPI failed to speak phrase:" and the text.
    void Speak(String text, int speed, int volume, int further) override;
    // Writes the rendering; when nothing was rendered an older file of that name is removed
    // and that is the error, so a later play never gives another text.
    [[nodiscard]] ErrorInfo* SpeakToWav(String wavPath, String text) override;
    // Empty when nothing was rendered (the caller names what is missing).
    void SpeakToSamples(String text, unsigned sampleRate, std::vector<int16_t>& samples) override;

    bool HasVoice() const { return voice != nullptr; }
    String const& Language() const { return language; }

    // The installed voices of the language, sorted by country, then name; empty for a
    // language without a table.
    static VoiceList EnumerateVoices(String language);

private:
    // Renders the text into the kept stream at that rate; false when nothing was rendered.
    bool Render(String const& text, unsigned sampleRate);

    String language;
    platform::speech::Voice* voice;
    platform::speech::VoiceToken* currentToken;
    platform::speech::MemoryStream* rendering; // kept between phrases
};

} // namespace ZEP
