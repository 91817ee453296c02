// Speech objects, one per language, and the one speech thread that serves them all.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"
#include "zepgen/Sync.h"
#include "zepgen/Thread.h"
#include "zepspeech/TTSImpInterface.h"

namespace ZEP {

class TTS {
public:
    using VoiceInfo = TTSImpInterface::VoiceInfo;
    using VoiceList = TTSImpInterface::VoiceList;

    // A speech object for the language ("Dutch", "English", "French", "German", "Italian",
    // "Spanish") over the platform's back end.
    explicit TTS(String language);
    // The same over another back end, which the object then owns.
    TTS(String language, TTSImpInterface* backEnd);
    ~TTS();
    TTS(TTS const&) = delete;
    TTS& operator=(TTS const&) = delete;

    String LanguageName() const { return language; }
    void SetSpeakingTimeLimits(int first, int second);

    // Selects the voice of that key ("country,name") from the language's voice list.
    [[nodiscard]] ErrorInfo* SetVoice(String voiceKey);

    // Queue the phrase and return when it has been spoken or rendered. An error (owned by
    // the caller) when no speech thread runs, or when speech stopped before the phrase.
    [[nodiscard]] ErrorInfo* Speak(String text, int speed, int volume);
    // Also an error when the wave was not written (nothing rendered, a folder not there).
    [[nodiscard]] ErrorInfo* SpeakToWav(String wavPath, String text);
    // The phrase rendered into samples (16-bit, one channel, at sampleRate), without a file;
    // empty when nothing was rendered.
    [[nodiscard]] ErrorInfo* SpeakToSamples(String text, unsigned sampleRate, std::vector<int16_t>& samples);

    // Once per process: creates the course model's maps and the voice map, and starts the
    // speech thread. A failed start is logged; speaking then reports it.
    static void InitialiseSpeech();
    // Stops the thread (a phrase being spoken is finished first), releases callers still
    // queued with an error, frees the voice lists and the course model's maps. The platform's
    // speech engine is shut down once no speech object uses it either.
    static void TerminateSpeech();

    // The language's voice list (empty until refreshed); valid until TerminateSpeech.
    static VoiceList const& GetAvailableVoices(String language);
    static void RefreshAvailableVoices(String language);

    static void SendNextFromQueue();
    static CountingSemaphore* GetQueueSemaphore();
    static void SetSpeechFinishedEvent();
    // True while a speech thread takes requests.
    static bool SpeechRunning();
    // Requests waiting to be taken by the speech thread.
    static size_t QueueLength();

    static unsigned int EstimateSpeakingTime(String text, int minSpeed, int maxSpeed, int speed);

    static bool PlatformWaitsForSpeech() { return true; }
    static bool PlatformAddsTrailingSilence() { return false; }
    static int GetPlatformMinSpeed() { return 20; }
    static int GetPlatformMaxSpeed() { return 124; }
    static int GetPlatformSpeedIncrements() { return 8; }
    static int GetPlatformSpeedIncrementAmount() { return 13; }

    class SpeechThread : public Thread {
    public:
        SpeechThread();

    protected:
        [[nodiscard]] ErrorInfo* OnSignalled(bool& finished) override;
    };

private:
    String language;
    int firstLimit;
    int secondLimit;
    TTSImpInterface* backEnd;
};

// Copies the voice registrations found only in the first voice tree of the machine's
// settings into the second; names is left with those registrations. Stops silently at the
// first error (the machine's settings are read-only to the program).
void CheckRegistryForNewVoices(VArray<String, String>& names);

} // namespace ZEP
