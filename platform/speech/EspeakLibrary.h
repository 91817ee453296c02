// libespeak-ng, loaded for one run of the speech engine. The library keeps its state in
// globals that a shutdown does not fully reset (a second start and shutdown in one load
// can hang), so every run loads it afresh and unloads it after.
#pragma once

#include <espeak-ng/speak_lib.h>

#include <memory>
#include <string>

namespace platform::speech {

class EspeakLibrary {
public:
    // Loads the library and starts it for synchronous rendering; null with a message
    // when the library or its data cannot be loaded.
    static std::unique_ptr<EspeakLibrary> Start(std::string* error);
    // Shuts the library down and unloads it.
    ~EspeakLibrary();
    EspeakLibrary(EspeakLibrary const&) = delete;
    EspeakLibrary& operator=(EspeakLibrary const&) = delete;

    unsigned SampleRate() const { return sampleRate; }

    // Every call into the library goes through these.
    char const* DataPath();
    espeak_VOICE const** ListVoices();
    bool SetVoiceByName(char const* name);
    // Rate in words a minute, volume as the library's amplitude.
    void SetRateAndVolume(int wordsPerMinute, int amplitude);
    // Renders UTF-8 text synchronously; the callback gets the samples and userData.
    bool Synthesise(std::string const& utf8Text, t_espeak_callback* callback, void* userData);

private:
    EspeakLibrary() = default;

    void* handle = nullptr;
    decltype(&espeak_Terminate) terminate = nullptr;
    decltype(&espeak_Info) info = nullptr;
    decltype(&espeak_ListVoices) listVoices = nullptr;
    decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
    decltype(&espeak_SetParameter) setParameter = nullptr;
    decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
    decltype(&espeak_Synth) synth = nullptr;
    unsigned sampleRate = 0;
};

} // namespace platform::speech
