/*
 * Loads the speech library at run time with dlopen, binds each function it uses by name,
 * initialises it for synchronous output and keeps the sample rate it reports; the destructor
 * terminates and unloads it. Every wrapper holds InLibrary so allocations made inside the library
 * are not leak-checked. Synthesise stores the caller's callback in a thread_local pointer and
 * registers CallerCallback, which turns checking back on while the caller's code runs. Start must
 * succeed before any other method is used.
 */
#include "EspeakLibrary.h"

#include <dlfcn.h>

#include "platform/sanitizers/Sanitizers.h"
#ifdef QUILLORA_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace platform::speech {

namespace {

// The library keeps buffers in its globals that its shutdown does not free, and it is unloaded
// after each run: under the leak checker, what it allocates for itself is not checked. What the
// caller's callback allocates is.
void CheckLeaks(bool on)
{
#ifdef QUILLORA_LEAK_CHECKS
    if (on)
        __lsan_enable();
    else
        __lsan_disable();
#else
    (void)on;
#endif
}
struct InLibrary {
    InLibrary() { CheckLeaks(false); }
    ~InLibrary() { CheckLeaks(true); }
};
// Reverses one InLibrary level for the duration of the caller's callback, then restores it; lsan's
// disable and enable calls nest, so the two pairs balance.
struct InCaller {
    InCaller() { CheckLeaks(true); }
    ~InCaller() { CheckLeaks(false); }
};

// The caller's callback of the synthesis running on this thread.
thread_local t_espeak_callback* callerCallback = nullptr;

// Has the callback signature the library expects and forwards to the callback stored for this
// thread.
int CallerCallback(short* samples, int count, espeak_EVENT* events)
{
    InCaller const checked;
    return callerCallback(samples, count, events);
}

template <class Function> bool Bind(void* handle, char const* name, Function& function)
{
    // dlsym returns void*, so the address is cast to the function-pointer type of the member; null
    // means the symbol was not found.
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

} // namespace

std::unique_ptr<EspeakLibrary> EspeakLibrary::Start(std::string* error)
{
    // Made before dlopen so the destructor releases whatever exists on any early return.
    std::unique_ptr<EspeakLibrary> library(new EspeakLibrary());
    // Loading runs the library's initialisers, whose allocations are kept out of the leak check
    // too.
    InLibrary const unchecked;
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
    if (!Bind(h, "espeak_Initialize", initialize) || !Bind(h, "espeak_Terminate", library->terminate) ||
        !Bind(h, "espeak_Info", library->info) || !Bind(h, "espeak_ListVoices", library->listVoices) ||
        !Bind(h, "espeak_SetVoiceByName", library->setVoiceByName) ||
        !Bind(h, "espeak_SetParameter", library->setParameter) ||
        !Bind(h, "espeak_SetSynthCallback", library->setSynthCallback) ||
        !Bind(h, "espeak_Synth", library->synth)) {
        // Cleared so the destructor does not call espeak_Terminate on a library that was never
        // initialised; it still closes the handle.
        library->terminate = nullptr; // never started
        if (error)
            *error = "the speech engine library lacks a function it needs";
        return nullptr;
    }
    // A positive result is the sample rate in Hz; zero or below is taken as failure.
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
    InLibrary const unchecked;
    // Terminate runs before dlclose, since the function lives in the library being unloaded.
    if (terminate)
        terminate();
    if (handle)
        ::dlclose(handle);
}

char const* EspeakLibrary::DataPath()
{
    char const* path = nullptr;
    InLibrary const unchecked;
    info(&path);
    // An empty string stands for no path, so callers never get null.
    return path ? path : "";
}

espeak_VOICE const** EspeakLibrary::ListVoices()
{
    InLibrary const unchecked;
    return listVoices(nullptr);
}

bool EspeakLibrary::SetVoiceByName(char const* name)
{
    InLibrary const unchecked;
    return setVoiceByName(name) == EE_OK;
}

void EspeakLibrary::SetRateAndVolume(int wordsPerMinute, int amplitude)
{
    InLibrary const unchecked;
    setParameter(espeakRATE, wordsPerMinute, 0);
    setParameter(espeakVOLUME, amplitude, 0);
}

bool EspeakLibrary::Synthesise(std::string const& utf8Text, t_espeak_callback* callback, void* userData)
{
    InLibrary const unchecked;
    // Set before synthesis so that CallerCallback, run on this thread, reaches it; the size passed
    // includes the terminating null.
    callerCallback = callback;
    setSynthCallback(&CallerCallback);
    return synth(utf8Text.c_str(), utf8Text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                 userData) == EE_OK;
}

} // namespace platform::speech
