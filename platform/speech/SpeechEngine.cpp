/*
 * Builds the voice catalogue and renders text through one process-wide espeak engine. The engine
 * starts with its first EngineUse and is torn down with its last. Each start rebuilds the
 * catalogue from the library's voice list: it keeps voices that have at least one known language
 * identifier and, for "mb/" voices, an installed diphone program and database. Synthesise
 * serialises every library call under the engine lock and reloads the voice only when its name
 * changes. Voice snapshots its settings, renders one phrase at a time, then plays the samples or
 * resamples them into its memory stream.
 */
#include "platform/speech/SpeechEngine.h"

#include "EspeakLibrary.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::speech {

namespace {

// Always returns false, so callers can write "return Fail(...)"; the message is dropped when error
// is null.
bool Fail(std::string* error, std::string const& text)
{
    if (error)
        *error = text;
    return false;
}

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Language tags with a region, lower case, and their language identifiers.
struct TagId {
    char const* tag;
    char const* id;
};
TagId const regionTags[] = {
    {"nl-nl", "413"},  {"nl-be", "813"},   {"en-us", "409"},  {"en-gb", "809"},  {"en-uk", "809"},
    {"en-au", "c09"},  {"en-ca", "1009"},  {"en-nz", "1409"}, {"en-ie", "1809"}, {"en-za", "1c09"},
    {"en-jm", "2009"}, {"en-029", "2409"}, {"fr-fr", "40c"},  {"fr-be", "80c"},  {"fr-ca", "c0c"},
    {"fr-lu", "140c"}, {"fr-ch", "100c"},  {"de-de", "407"},  {"de-ch", "807"},  {"de-at", "c07"},
    {"de-lu", "1007"}, {"de-li", "1407"},  {"it-it", "410"},  {"it-ch", "810"},  {"es-es", "40a"},
    {"es-mx", "80a"},  {"es-gt", "100a"},  {"es-cr", "140a"}, {"es-pa", "180a"}, {"es-do", "1c0a"},
    {"es-ve", "200a"}, {"es-vz", "200a"},  {"es-co", "240a"}, {"es-pe", "280a"}, {"es-ar", "2c0a"},
    {"es-ec", "300a"}, {"es-cl", "340a"},  {"es-uy", "380a"}, {"es-py", "3c0a"}, {"es-bo", "400a"},
    {"es-sv", "440a"}, {"es-hn", "480a"},  {"es-ni", "4c0a"}, {"es-pr", "500a"}, {"es-419", "580a"},
};
// A bare language tag stands for the language as spoken in its home country.
TagId const languageTags[] = {
    {"nl", "413"}, {"en", "409"}, {"fr", "40c"}, {"de", "407"}, {"it", "410"}, {"es", "40a"},
};

// Takes the tag by value because it is cut back from the right one dash-separated part at a time.
std::string RegionId(std::string tag)
{
    // The longest known prefix decides: "en-gb-scotland" is spoken in the UK.
    for (;;) {
        for (TagId const& t : regionTags)
            if (tag == t.tag)
                return t.id;
        size_t const dash = tag.rfind('-');
        // Reached once no dash is left.
        if (dash == std::string::npos)
            return std::string();
        tag.resize(dash);
        // Stops before a bare language is tried, so "en-xx" gives empty rather than the identifier
        // of "en"; bare languages are looked up by LanguageIdOfTag instead.
        if (tag.find('-') == std::string::npos)
            return std::string();
    }
}

// The language identifiers of a voice: those of its tags with a region, and that of
// its first tag when that is a bare language.
std::string LanguageIds(espeak_VOICE const& voice)
{
    std::vector<std::string> ids;
    bool first = true;
    // The library's list is a series of entries, each a priority byte followed by a NUL-terminated
    // tag, and it ends at a zero priority byte.
    for (char const* p = voice.languages; p && *p;) {
        ++p; // the priority byte
        std::string const tag = Lower(p);
        p += tag.size() + 1;
        std::string id;
        // Only the first tag may contribute a bare language identifier. For tags "en" then "en-us"
        // both give "409", and the duplicate is dropped, giving "409". For "en-gb" then "en", the
        // result is "809" alone.
        if (tag.find('-') != std::string::npos)
            id = RegionId(tag);
        else if (first)
            id = LanguageIdOfTag(tag);
        first = false;
        if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    std::string joined;
    for (std::string const& id : ids)
        joined += (joined.empty() ? "" : ";") + id;
    return joined;
}

bool IsFile(std::string const& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Empty PATH entries are skipped, and a missing PATH finds nothing. The program must be
// executable, not merely present.
bool OnPath(std::string const& program)
{
    char const* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// A voice of the external diphone synthesiser speaks only when that program and the
// voice's database are installed; otherwise it would fail on every phrase.
bool DiphoneVoiceInstalled(std::string const& dataPath, std::string const& identifier)
{
    // Only the first line whose first word is "mbrola" and that has a second word decides the
    // result. An unreadable file, or one without such a line, counts as not installed.
    std::ifstream file(dataPath + "/voices/" + identifier);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string keyword, database;
        if (!(words >> keyword >> database) || keyword != "mbrola")
            continue;
        if (!OnPath("mbrola"))
            return false;
        // The database may be a file named after it, or a file of the same name inside a directory
        // of that name, under either base.
        for (char const* base : {"/usr/share/mbrola/", "/usr/share/mbrola/voices/"})
            if (IsFile(base + database) || IsFile(base + database + "/" + database))
                return true;
        return false;
    }
    return false;
}

// The engine of the process. libespeak-ng keeps one global synthesiser: every call into
// it is made under the lock.
struct Engine {
    platform::locks::Mutex lock;
    // Counts every live EngineUse, including those made while the library failed to start.
    size_t users ZEP_GUARDED_BY(lock) = 0;
    std::unique_ptr<EspeakLibrary> library ZEP_GUARDED_BY(lock); // while it runs
    std::vector<VoiceToken> catalogue ZEP_GUARDED_BY(lock);
    std::string loadedVoice ZEP_GUARDED_BY(lock); // the voice the library has loaded now
};

Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

// Appends to the catalogue without clearing it; the last use's shutdown clears it.
void BuildCatalogue(EspeakLibrary& library, std::vector<VoiceToken>& catalogue)
{
    std::string const dataPath = library.DataPath();
    espeak_VOICE const** voices = library.ListVoices();
    for (size_t i = 0; voices && voices[i]; ++i) {
        espeak_VOICE const& v = *voices[i];
        if (!v.name || !v.identifier)
            continue;
        std::string const language = LanguageIds(v);
        if (language.empty())
            continue;
        std::string const id = v.identifier;
        if (id.compare(0, 3, "mb/") == 0 && !DiphoneVoiceInstalled(dataPath, id))
            continue;
        VoiceToken token;
        token.id = id;
        token.attributes.emplace_back("Name", v.name);
        token.attributes.emplace_back("Language", language);
        // Any gender code other than 2 is reported as "Male".
        token.attributes.emplace_back("Gender", v.gender == 2 ? "Female" : "Male");
        catalogue.push_back(std::move(token));
    }
}

struct Rendering {
    std::vector<int16_t>* samples;
    size_t words = 0;
};

// Returning 0 lets the library go on rendering. Without an event list there is no Rendering to
// append to, so that call's samples are skipped.
int Collect(short* wav, int count, espeak_EVENT* events)
{
    auto* out = events ? static_cast<Rendering*>(events->user_data) : nullptr;
    if (!out)
        return 0;
    if (wav && count > 0)
        out->samples->insert(out->samples->end(), wav, wav + count);
    // Words are counted so Synthesise can tell speech from the pause that an empty text still
    // renders.
    for (espeak_EVENT const* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e)
        if (e->type == espeakEVENT_WORD)
            ++out->words;
    return 0;
}

// Splits the ';'-joined list and compares each item without regard to case, so "C09" matches
// "c09".
bool Covers(std::string const& list, std::string const& wanted)
{
    std::string const low = Lower(wanted);
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ';'))
        if (Lower(item) == low)
            return true;
    return false;
}

} // namespace

std::string const* VoiceToken::Attribute(std::string const& name) const
{
    for (auto const& a : attributes)
        if (a.first == name)
            return &a.second;
    return nullptr;
}

// An empty requirement list matches every token. A required attribute the token lacks fails the
// match.
bool TokenMatches(VoiceToken const& token, Attributes const& required)
{
    for (auto const& r : required) {
        std::string const* value = token.Attribute(r.first);
        if (!value)
            return false;
        if (r.first == "Language" ? !Covers(*value, r.second) : *value != r.second)
            return false;
    }
    return true;
}

std::string LanguageIdOfTag(std::string const& tag)
{
    std::string const low = Lower(tag);
    if (low.find('-') != std::string::npos)
        return RegionId(low);
    for (TagId const& t : languageTags)
        if (low == t.tag)
            return t.id;
    return std::string();
}

// A failed start leaves the library null, so the next use tries again. The failure text is kept
// per use and reported by Ready.
EngineUse::EngineUse()
{
    Engine& engine = TheEngine();
    platform::locks::MutexLock lock(engine.lock);
    ++engine.users;
    if (!engine.library) {
        engine.library = EspeakLibrary::Start(&failure);
        if (engine.library)
            BuildCatalogue(*engine.library, engine.catalogue);
    }
    ready = engine.library != nullptr;
}

EngineUse::~EngineUse()
{
    Engine& engine = TheEngine();
    platform::locks::MutexLock lock(engine.lock);
    // Only the last user unloads the library. The catalogue and loadedVoice are reset too, because
    // a fresh load knows no voice yet.
    if (--engine.users > 0)
        return;
    engine.library.reset();
    engine.catalogue.clear();
    engine.loadedVoice.clear();
}

bool EngineUse::Ready(std::string* error) const { return ready || Fail(error, failure); }

bool EngineRunning()
{
    Engine& engine = TheEngine();
    platform::locks::MutexLock lock(engine.lock);
    return engine.library != nullptr;
}

bool EnumTokens(Attributes const& required, std::vector<VoiceToken>& tokens, std::string* error)
{
    // Holds its own use, so while no other user exists each call loads the library, lists the
    // voices and unloads it again.
    EngineUse use;
    if (!use.Ready(error))
        return false;
    Engine& engine = TheEngine();
    platform::locks::MutexLock lock(engine.lock);
    for (VoiceToken const& token : engine.catalogue)
        if (TokenMatches(token, required))
            tokens.push_back(token);
    return true;
}

bool FindBestToken(Attributes const& required, VoiceToken& token, std::string* error)
{
    std::vector<VoiceToken> tokens;
    if (!EnumTokens(required, tokens, error))
        return false;
    if (tokens.empty())
        return Fail(error, "no installed voice has the attributes asked for");
    token = tokens.front();
    return true;
}

int WordsPerMinute(long rate)
{
    // With -minRate and maxRate both 10, rate -10 gives espeakRATE_MINIMUM, 0 gives
    // espeakRATE_NORMAL and 10 gives espeakRATE_MAXIMUM. Integer division truncates toward zero,
    // so rate -5 lands halfway between minimum and normal, rounded toward normal.
    rate = std::clamp(rate, minRate, maxRate);
    // Two straight pieces meeting at the engine's normal speed.
    if (rate <= 0)
        return static_cast<int>(espeakRATE_NORMAL +
                                (espeakRATE_NORMAL - espeakRATE_MINIMUM) * rate / -minRate);
    return static_cast<int>(espeakRATE_NORMAL + (espeakRATE_MAXIMUM - espeakRATE_NORMAL) * rate / maxRate);
}

int Amplitude(unsigned short volume)
{
    // The engine's own default amplitude (100) is full volume.
    return std::min<int>(volume, maxVolume);
}

bool Synthesise(std::string const& voiceName, long rate, unsigned short volume, std::string const& utf8Text,
                std::vector<int16_t>& samples, unsigned& sampleRate, std::string* error)
{
    // Cleared first so that any early return leaves no samples from an earlier phrase.
    samples.clear();
    EngineUse use;
    if (!use.Ready(error))
        return false;
    Engine& engine = TheEngine();
    platform::locks::MutexLock lock(engine.lock);
    // Not null: Ready succeeded, and this call's own use keeps the engine from being shut down.
    EspeakLibrary& library = *engine.library;
    sampleRate = library.SampleRate();
    std::string const wanted = voiceName.empty() ? "en" : voiceName;
    if (wanted != engine.loadedVoice) {
        // Cleared before loading, so a failed load leaves no name that would skip the next
        // attempt.
        engine.loadedVoice.clear();
        if (!library.SetVoiceByName(wanted.c_str()))
            return Fail(error, "the voice " + wanted + " could not be loaded");
        engine.loadedVoice = wanted;
    }
    // Set on every phrase because voices share the one library and each has its own rate and
    // volume.
    library.SetRateAndVolume(WordsPerMinute(rate), Amplitude(volume));
    Rendering rendering{&samples};
    if (!library.Synthesise(utf8Text, Collect, &rendering)) {
        samples.clear();
        return Fail(error, "the speech engine failed to synthesise the text");
    }
    // A text without a word to say still gives a short pause: that is no sound.
    if (rendering.words == 0)
        samples.clear();
    return true;
}

bool MemoryStream::SetFormat(unsigned channels, unsigned samplesPerSecond, unsigned bitsPerSample)
{
    // On success the stream's earlier samples are dropped along with the old rate.
    if (channels != 1 || bitsPerSample != 16 || samplesPerSecond < 8000 || samplesPerSecond > 48000)
        return false;
    sampleRate = samplesPerSecond;
    samples.clear();
    return true;
}

Voice::Voice() = default;

std::string Voice::VoiceName() const
{
    platform::locks::MutexLock lock(settingsLock);
    return voiceName;
}

long Voice::Rate() const
{
    platform::locks::MutexLock lock(settingsLock);
    return rate;
}

unsigned short Voice::Volume() const
{
    platform::locks::MutexLock lock(settingsLock);
    return volume;
}

bool Voice::SetVolume(unsigned short value)
{
    if (value > maxVolume)
        return false;
    platform::locks::MutexLock lock(settingsLock);
    volume = value;
    return true;
}

bool Voice::SetRate(long value)
{
    if (value < minRate || value > maxRate)
        return false;
    platform::locks::MutexLock lock(settingsLock);
    rate = value;
    return true;
}

// Stores the catalogue's Name rather than the id, because Synthesise loads voices by name.
bool Voice::SetVoice(VoiceToken const& token)
{
    if (!Created())
        return false;
    std::string name;
    {
        Engine& engine = TheEngine();
        platform::locks::MutexLock lock(engine.lock);
        // The catalogue is filled only while the engine runs; Created() above makes this voice's
        // own use hold it.
        for (VoiceToken const& t : engine.catalogue)
            if (t.id == token.id)
                name = *t.Attribute("Name");
    }
    if (name.empty())
        return false;
    platform::locks::MutexLock lock(settingsLock);
    voiceName = name;
    return true;
}

bool Voice::SetOutput(MemoryStream* stream)
{
    // A stream without a format has rate 0, which Convert would reject on every phrase.
    if (stream && !stream->HasFormat())
        return false;
    platform::locks::MutexLock lock(settingsLock);
    output = stream;
    return true;
}

bool Voice::Speak(std::string const& utf8Text, std::string* error)
{
    if (!Created())
        return Fail(error, "the speech engine is not available");
    std::string name;
    long speed;
    unsigned short level;
    MemoryStream* target;
    {
        platform::locks::MutexLock lock(settingsLock);
        name = voiceName;
        speed = rate;
        level = volume;
        target = output;
    }
    // Serialises phrases on this voice, because rendered and resampler are reused between them.
    platform::locks::MutexLock lock(renderLock);
    unsigned from = 0;
    if (!Synthesise(name, speed, level, utf8Text, rendered, from, error))
        return false;
    if (!target)
        return PlayAloud(rendered, from, error);
    // Appends to the stream's samples; converting between equal rates only copies them.
    return resampler.Convert(rendered.data(), rendered.size(), from, target->SampleRate(), target->samples,
                             error);
}

} // namespace platform::speech
