// The speech benchmarks' peers: libespeak-ng loaded at run time as the speech layer loads it,
// each text synthesised into memory and written as a 16-bit WAV file, plainly or synced and
// renamed into place as the program's WAV files are; and the espeak-ng command.
#pragma once

#include <espeak-ng/speak_lib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace benchpeer {

using Clock = std::chrono::steady_clock;

inline double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Durably means as the speech objects' WAV files are written: into a new file beside the
// target, synced, renamed over it, and the folder synced.
// Interleaved samples of channels channels (one by default).
inline void WriteWav(std::string const& path, std::vector<short> const& samples, unsigned rate, bool durably,
                     unsigned channels = 1)
{
    auto const le32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += char(v >> (8 * i));
    };
    uint32_t const bytes = uint32_t(samples.size() * 2);
    std::string header = "RIFF";
    le32(header, 36 + bytes);
    header += "WAVEfmt ";
    le32(header, 16);
    le32(header, 1 | (channels << 16)); // PCM, channels
    le32(header, rate);
    le32(header, rate * 2 * channels);
    le32(header, (2 * channels) | (16u << 16)); // block align, bits
    header += "data";
    le32(header, bytes);
    std::string const target = durably ? path + ".tmp" : path;
    FILE* out = std::fopen(target.c_str(), "wb");
    if (!out)
        return;
    std::fwrite(header.data(), 1, header.size(), out);
    std::fwrite(samples.data(), 1, bytes, out);
    std::fflush(out);
    if (durably)
        ::fsync(::fileno(out));
    std::fclose(out);
    if (!durably)
        return;
    std::rename(target.c_str(), path.c_str());
    size_t const slash = path.find_last_of('/');
    int const folder = ::open(slash == std::string::npos ? "." : path.substr(0, slash).c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// libespeak-ng used the plain way: synthesise, then write the samples with a WAV header.
class EspeakLibrary {
public:
    // Loads the library and selects the voice (none when voiceName is null); startUp is the time
    // that took.
    explicit EspeakLibrary(char const* voiceName)
    {
        auto const start = Clock::now();
        handle = ::dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        Bind("espeak_Initialize", initialize);
        Bind("espeak_Terminate", terminate);
        Bind("espeak_SetVoiceByName", setVoiceByName);
        Bind("espeak_SetSynthCallback", setSynthCallback);
        Bind("espeak_Synth", synth);
        Bind("espeak_ListVoices", listVoices);
        rate = initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (voiceName)
            setVoiceByName(voiceName);
        setSynthCallback(Collect);
        startUp = MillisecondsSince(start);
    }
    ~EspeakLibrary()
    {
        if (!handle)
            return;
        terminate();
        ::dlclose(handle);
    }
    EspeakLibrary(EspeakLibrary const&) = delete;
    EspeakLibrary& operator=(EspeakLibrary const&) = delete;

    bool Loaded() const { return handle != nullptr; }

    // The voices the library lists.
    size_t CountVoices()
    {
        size_t n = 0;
        for (espeak_VOICE const** v = handle ? listVoices(nullptr) : nullptr; v && *v; ++v)
            ++n;
        return n;
    }

    // The samples of text, in memory.
    std::vector<short> const& Synthesise(std::string const& text)
    {
        samples.clear();
        synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &samples);
        return samples;
    }

    void Render(std::string const& text, std::string const& path, bool durably)
    {
        WriteWav(path, Synthesise(text), unsigned(rate), durably);
    }

    int rate = 0;
    double startUp = 0;

private:
    template <class F> void Bind(char const* name, F& f) { f = reinterpret_cast<F>(::dlsym(handle, name)); }

    static int Collect(short* wav, int count, espeak_EVENT* events)
    {
        auto* into = static_cast<std::vector<short>*>(events->user_data);
        if (wav && count > 0)
            into->insert(into->end(), wav, wav + count);
        return 0;
    }

    void* handle = nullptr;
    decltype(&espeak_Initialize) initialize = nullptr;
    decltype(&espeak_Terminate) terminate = nullptr;
    decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
    decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
    decltype(&espeak_Synth) synth = nullptr;
    decltype(&espeak_ListVoices) listVoices = nullptr;
    std::vector<short> samples;
};

// Runs espeak-ng with the arguments; the wall time in ms, or a negative value when it cannot run.
inline double RunEspeak(std::vector<std::string> const& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("espeak-ng"));
    for (std::string const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto const start = Clock::now();
    pid_t pid;
    if (::posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? MillisecondsSince(start) : -1;
}

} // namespace benchpeer
