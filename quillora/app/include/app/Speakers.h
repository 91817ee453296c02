// The speech voices of the program: one speech object per language, the chosen voice of each
// in the profile ("<language>Voice", a key "country,name"), the rendering of names and stage
// words into WAV files of the job's Playbacks folder for the rehearsal player, and the voice
// pages (the check that voices are installed, the voice choice page).
#pragma once

#include <mutex>

#include "zepgen/Containers.h"
#include "zepgen/String.h"
#include "zepspeech/TTS.h"

class TessaryApp;

class Speakers {
public:
    explicit Speakers(TessaryApp& app);
    // Deletes the speech objects; the speech service itself ends with the application.
    ~Speakers();
    Speakers(Speakers const&) = delete;
    Speakers& operator=(Speakers const&) = delete;

    // The language's speech object, made on first use, with the stored voice applied (the first
    // installed voice, stored, when the stored one is not installed).
    ZEP::TTS* GetSpeaker(ZEP::String language);
    // Stores the voice key of the language and applies it; an empty key does nothing.
    void SetVoice(ZEP::String voiceKey, ZEP::String language);
    ZEP::String GetVoiceSetting(ZEP::String language) const;
    // The job's Playbacks folder, the text's name as its character files name it (its file-safe
    // form, hashed when that is empty or shared with another character of the job) and ".wav";
    // empty without a job or when the text has nothing to name.
    ZEP::String GetSpokenWavPath(ZEP::String text) const;
    // Renders the text into memory and writes its file once, as the player plays it: 16-bit
    // stereo at 48000 Hz. The error of that write (naming the file) goes to the caller; a text
    // that cannot be named or rendered is logged.
    [[nodiscard]] ZEP::ErrorInfo* SpeakLineToWav(ZEP::String text, ZEP::String language);
    static ZEP::String SampleSentence(ZEP::String language);
    // 0 when the key names the voice; 1 when the voice orders before the key, else -1.
    static int CompareVoiceKey(ZEP::String voiceKey, ZEP::TTS::VoiceInfo const& voice);

    // True when voices of the language are installed; otherwise false with the voices-needed
    // page in page.
    bool LoadVoices(ZEP::String language, ZEP::String& page);
    // The voice choice page of the language, in the interface language.
    void ShowVoicesPage(ZEP::String language);

    // Set: the start-up load skips the voices check.
    bool skipping = true;

private:
    void WriteSetting(ZEP::String language, ZEP::String voiceKey);

    TessaryApp& app;
    std::mutex lock; // of the map: the form queue and the rehearsal loop both ask for speakers
    ZEP::Map<ZEP::TTS*, ZEP::String> speakers{"theSpkrs"};
};
