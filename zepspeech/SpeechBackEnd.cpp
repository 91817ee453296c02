// The platform's speech back end, the voice records and the voice catalogue per language.
#include "zepspeech/TTSImp.h"

#include "platform/speech/SpeechEngine.h"
#include "zepsndconv/WavFile.h"
#include "zeputil/ErrorLog.h"

#include <cstdio>
#include <sys/stat.h>

namespace ZEP {

// ---------------------------------------------------------------- voice records

TTSImpInterface::~TTSImpInterface() = default;

bool TTSImpInterface::VoiceInfo::operator<(VoiceInfo const& other) const
{
    // Orders voices by country first and then by voice name; the locale tag and lcid play no part
    // in the ordering, although operator== compares them.
    int const c = country.Compare(other.country);
    return c < 0 || (c == 0 && voiceName.Compare(other.voiceName) < 0);
}

bool TTSImpInterface::VoiceInfo::operator==(VoiceInfo const& other) const
{
    return country == other.country && localeTag == other.localeTag && lcid == other.lcid &&
        voiceName == other.voiceName;
}

// The key is the country and the voice name joined by a comma, for example "UK,Name"; CompareKey
// splits such a key again.
String TTSImpInterface::VoiceKey(VoiceInfo const& voice) { return voice.country + u"," + voice.voiceName; }

int TTSImpInterface::CompareKey(String const& voiceKey, VoiceInfo const& voice)
{
    // The split is at the first comma, so a comma inside the voice name stays in namePart. A key
    // without a comma is compared as a country with an empty name.
    int const comma = voiceKey.Find(u",");
    String const countryPart = comma < 0 ? voiceKey : voiceKey.Left(static_cast<size_t>(comma));
    String const namePart = comma < 0 ? String() : voiceKey.Mid(static_cast<size_t>(comma) + 1);
    int const c = voice.country.Compare(countryPart);
    int const n = voice.voiceName.Compare(namePart);
    // The sign is taken from the key's side: 1 when the voice sorts before the key, -1 when it
    // sorts after, and 0 when both parts match.
    if (c == 0 && n == 0)
        return 0;
    if (c < 0 || (c == 0 && n < 0))
        return 1;
    return -1;
}

void TTSImpInterface::InsertSorted(VoiceList& list, VoiceInfo const& voice)
{
    // Front, back, else bisection moving the upper bound down; the record goes in there.
    list.AddWithSort(voice);
}

// ---------------------------------------------------------------- the language tables

namespace {

struct Variant {
    char16_t const* country;
    char16_t const* localeTag;
    char16_t const* lcid;
};

struct LanguageTable {
    char16_t const* language;
    std::initializer_list<Variant> rows;
};

// Each language lists its variants. EnumerateVoices queries the speech engine once per row with
// that row's lcid and tags every voice found with the row's country and locale tag.
LanguageTable const languageTables[] = {
    {u"Dutch", {{u"Netherlands", u"nl-NL", u"413"}, {u"Belgium", u"nl-BE", u"813"}}},
    {u"English",
     {{u"USA", u"en-US", u"409"},
      {u"UK", u"en-GB", u"809"},
      {u"Australia", u"en-AU", u"c09"},
      {u"Canada", u"en-CA", u"1009"},
      {u"New Zealand", u"en-NZ", u"1409"},
      {u"Ireland", u"en-IE", u"1809"},
      {u"South Africa", u"en-ZA", u"1c09"},
      {u"Jamaica", u"en-JM", u"2009"}}},
    {u"French",
     {{u"France", u"fr-FR", u"40c"},
      {u"French (Belgian)", u"fr-BE", u"80c"},
      {u"French (Canadian)", u"fr-CA", u"c0c"},
      {u"French (Luxemborg)", u"fr-LU", u"140c"},
      {u"French (Swiss)", u"fr-CH", u"100c"}}},
    {u"German",
     {{u"German", u"de-DE", u"407"},
      {u"German (Swiss)", u"de-CH", u"807"},
      {u"German (Austrian)", u"de-AT", u"c07"},
      {u"German (Luxemborg)", u"de-LU", u"1007"},
      {u"German (Liechtenstein)", u"de-LI", u"1407"}}},
    {u"Italian", {{u"Italian (Standard)", u"it-IT", u"410"}, {u"Italian (Swiss)", u"it-CH", u"810"}}},
    {u"Spanish",
     {{u"Spain", u"es-ES", u"40a"},
      {u"Mexico", u"es-MX", u"80a"},
      {u"Modern", u"es-ES", u"c0a"},
      {u"Guatemala", u"es-GT", u"100a"},
      {u"Costa Rica", u"es-CR", u"140a"},
      {u"Panama", u"es-PA", u"180a"},
      {u"Dominican Republic", u"es-DO", u"1c0a"},
      {u"Venezuela", u"es-VE", u"200a"},
      {u"Colombia", u"es-CO", u"240a"},
      {u"Peru", u"es-PE", u"280a"},
      {u"Argentina", u"es-AR", u"2c0a"},
      {u"Ecuador", u"es-EC", u"300a"},
      {u"Chile", u"es-CL", u"340a"},
      {u"Uruguay", u"es-UY", u"380a"},
      {u"Paraguay", u"es-PY", u"3c0a"},
      {u"Bolivia", u"es-BO", u"400a"},
      {u"El Salvador", u"es-SV", u"440a"},
      {u"Honduras", u"es-HN", u"480a"},
      {u"Nicaragua", u"es-NI", u"4c0a"},
      {u"Puerto Rico", u"es-PR", u"500a"}}},
};

void Log(ErrorInfo* error) { LogAndResetError(error); }

} // namespace

// ---------------------------------------------------------------- the back end

TTSImp::TTSImp(String lang)
    : language(lang)
    , voice(new platform::speech::Voice())
    , currentToken(nullptr)
    , rendering(new platform::speech::MemoryStream())
{
    // The rendering stream starts at one channel, 16000 Hz and 16 bits, which matches what
    // SpeakToWav asks Render for. Render only reformats the stream when a different rate is
    // requested.
    rendering->SetFormat(1, 16000, 16);
    // When the voice cannot be created it is dropped to null; every later method checks voice and
    // fails or logs instead of speaking.
    if (!voice->Created()) {
        delete voice;
        voice = nullptr;
        Log(MakeError(u"Could not initialise COM for SAPI"));
    }
}

TTSImp::~TTSImp()
{
    delete rendering;
    delete currentToken;
    delete voice; // the last voice shuts the speech service down
}

ErrorInfo* TTSImp::SetVoice(VoiceInfo const& info)
{
    // The record's own fields are used rather than a comma-split key, so a voice whose
    // name holds a comma is found too.
    if (voice) {
        // A new token is looked up first, and the current one is replaced only when the search
        // succeeds. If voice->SetVoice then fails, the new token is still kept as current and an
        // error is returned.
        auto* token = new platform::speech::VoiceToken();
        platform::speech::Attributes const required = {{"Name", ToStdUTF8(info.voiceName)},
                                                       {"Language", ToStdUTF8(info.lcid)}};
        if (platform::speech::FindBestToken(required, *token)) {
            delete currentToken;
            currentToken = token;
            if (voice->SetVoice(*currentToken))
                return nullptr;
        } else {
            delete token;
        }
    }
    return MakeError(u"SAPI could not set voice:", info.voiceName);
}

void TTSImp::Speak(String text, int speed, int volume, int /*further*/)
{
    bool spoken = false;
    if (voice) {
        voice->SetVolume(static_cast<unsigned short>(volume & 0xFFFF));
        // Speed maps to the engine's rate by speed / 10 - 10: 100 gives 0, 200 gives 10, and 0
        // gives -10. Nothing is spoken if the rate is refused.
        if (voice->SetRate(speed / 10 - 10))
            spoken = voice->Speak(ToStdUTF8(text));
    }
    if (!spoken)
        Log(MakeError(u"SAPI failed to speak phrase:", text));
}

bool TTSImp::Render(String const& text, unsigned sampleRate)
{
    // Old samples are cleared first, so Size() afterwards reflects only this text.
    rendering->Clear();
    if (rendering->SampleRate() != sampleRate && !rendering->SetFormat(1, sampleRate, 16))
        return false;
    if (!voice || !voice->SetOutput(rendering))
        return false;
    // Speak is followed by WaitUntilDone, so the stream is complete on return. Output is then
    // detached so later aloud speech does not go into the stream.
    voice->Speak(ToStdUTF8(text));
    voice->WaitUntilDone();
    voice->SetOutput(nullptr);
    return rendering->Size() > 0;
}

ErrorInfo* TTSImp::SpeakToWav(String wavPath, String text)
{
    if (Render(text, 16000)) {
        WavFile wav(1, 16000);
        wav.AppendAudio(reinterpret_cast<short const*>(rendering->Samples().data()), rendering->Size());
        return wav.WriteOut(wavPath);
    }
    // With no rendering, any existing file at the path is deleted, so no file from an earlier call
    // remains there. The message then says whether such a file was removed.
    std::string const path = ToStdUTF8(wavPath);
    struct stat st;
    bool const older = ::stat(path.c_str(), &st) == 0;
    if (older)
        std::remove(path.c_str());
    return MakeError(
        older ? u"No speech was rendered; removed the older file" : u"No speech was rendered for", wavPath);
}

void TTSImp::SpeakToSamples(String text, unsigned sampleRate, std::vector<int16_t>& samples)
{
    if (Render(text, sampleRate))
        samples.assign(rendering->Samples().begin(), rendering->Samples().end());
    else
        samples.clear();
}

TTSImpInterface::VoiceList TTSImp::EnumerateVoices(String lang)
{
    VoiceList list;
    LanguageTable const* table = nullptr;
    // Language names must match exactly; an unknown language returns an empty list without
    // touching the engine.
    for (LanguageTable const& t : languageTables)
        if (lang == t.language)
            table = &t;
    if (!table)
        return list;
    platform::speech::EngineUse engine; // one start of the service for all the queries
    for (Variant const& row : table->rows) {
        String const lcid(row.lcid);
        // Pass 1 queries with the lcid as written and pass 2 with a leading "0". When pass 1 finds
        // nothing, only a three-character lcid goes on to pass 2; any other lcid stops after pass
        // 1. When pass 1 succeeds, pass 2 still runs.
        for (int pass = 1; pass <= 2; ++pass) {
            String const id = pass == 1 ? lcid : String(u"0") + lcid;
            std::vector<platform::speech::VoiceToken> tokens;
            if (!platform::speech::EnumTokens({{"Language", ToStdUTF8(id)}}, tokens)) {
                if (pass == 1 && lcid.Len() == 3)
                    continue;
                break;
            }
            for (platform::speech::VoiceToken const& token : tokens) {
                std::string const* name = token.Attribute("Name");
                if (!name)
                    continue;
                VoiceInfo const info{row.country, row.localeTag, id, FromStdUTF8(*name)};
                // A voice already listed under the same country and name is skipped; new ones go
                // in at their sorted place.
                if (list.Find(VoiceKey(info)) < 0)
                    InsertSorted(list, info);
            }
        }
    }
    return list;
}

} // namespace ZEP
