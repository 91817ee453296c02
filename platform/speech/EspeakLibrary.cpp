#include "EspeakLibrary.h"

#include <dlfcn.h>

namespace platform::speech {

namespace {

template <class Function> bool Bind(void* handle, char const* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

} // namespace

std::unique_ptr<EspeakLibrary> EspeakLibrary::Start(std::string* error)
{
    std::unique_ptr<EspeakLibrary> library(new EspeakLibrary());
    library->handle = ::dlopen(QUILLORA_ESPEAK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library->handle) {
        char const* why = ::dlerror();
        if (error)
            *error = std::string("the speech engine could not be loaded: ") +
                (why ? why : QUILLORA_ESPEAK_LIBRARY);
        return nullptr;
    }
    decltype(&espeak_Initialize) initialize = nullptr;
    void* const h = library->handle;
    if (!Bind(h, "espeak_Initialize", initialize) || !Bind(h, "espeak_Terminate", library->Terminate) ||
        !Bind(h, "espeak_Info", library->Info) || !Bind(h, "espeak_ListVoices", library->ListVoices) ||
        !Bind(h, "espeak_SetVoiceByName", library->SetVoiceByName) ||
        !Bind(h, "espeak_SetParameter", library->SetParameter) ||
        !Bind(h, "espeak_SetSynthCallback", library->SetSynthCallback) ||
        !Bind(h, "espeak_Synth", library->Synth)) {
        library->Terminate = nullptr; // never started
        if (error)
            *error = "the speech engine library lacks a function it needs";
        return nullptr;
    }
    int const rate = initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) {
        if (error)
            *error = "the speech engine could not load its data";
        return nullptr;
    }
    library->sampleRate = static_cast<unsigned>(rate);
    return library;
}

EspeakLibrary::~EspeakLibrary()
{
    if (Terminate)
        Terminate();
    if (handle)
        ::dlclose(handle);
}

} // namespace platform::speech
