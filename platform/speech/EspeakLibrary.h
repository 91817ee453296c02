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

    decltype(&espeak_Info) Info = nullptr;
    decltype(&espeak_ListVoices) ListVoices = nullptr;
    decltype(&espeak_SetVoiceByName) SetVoiceByName = nullptr;
    decltype(&espeak_SetParameter) SetParameter = nullptr;
    decltype(&espeak_SetSynthCallback) SetSynthCallback = nullptr;
    decltype(&espeak_Synth) Synth = nullptr;

private:
    EspeakLibrary() = default;

    void* handle = nullptr;
    decltype(&espeak_Terminate) Terminate = nullptr;
    unsigned sampleRate = 0;
};

} // namespace platform::speech
