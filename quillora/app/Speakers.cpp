// The speech objects of the program, the chosen voices, the rendered names and the voice pages.
#include "app/Speakers.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/TessaryApp.h"
#include "store/CharacterFiles.h"
#include "zepgen/Files.h"
#include "zepsndconv/WavFile.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

using ZEP::ErrorInfo;
using ZEP::newline;
using ZEP::String;
using ZEP::TTS;

namespace {

// The setting key for a language's voice is the language name with "Voice" appended, so "French"
// gives "FrenchVoice". Reads use the Application section of the config, and writes go through the
// production store's settings.
String SettingName(String const& language) { return language + u"Voice"; }

// The lines of a Local Web file; an unreadable file is logged and gives what was read.
ZEP::VArray<String, String> ReadLines(String const& path)
{
    ZEP::VArray<String, String> lines;
    ZEP::LineParsableFile file(path, nullptr);
    ErrorInfo* error = file.Open();
    String line;
    // The loop ends at the first read error or when NextLine returns zero or less.
    while (!error && file.NextLine(line, error) > 0)
        lines.Add(line);
    ZEP::LogAndResetError(error);
    return lines;
}

bool Holds(String const& line, char16_t const* text) { return line.Find(String(text)) >= 0; }

// The player's form: 16-bit samples, two interleaved channels, 48000 Hz.
constexpr unsigned kPlayedRate = 48000;

// GetSpokenWavPath uses this to pass text with any UTF-16 unit of 0x80 or above to
// CharacterFileName, even when MakeFileSafeName leaves nothing of it.
bool HasNonAscii(String const& text)
{
    for (size_t i = 0; i < text.Len(); ++i)
        if (text[i] >= 0x80)
            return true;
    return false;
}

} // namespace

Speakers::Speakers(TessaryApp& app)
    : app(app)
{
    speakers.SetCapacityIncrease(61);
}

// The map owns every TTS object that GetSpeaker creates. They are deleted under the same lock that
// guards lookups, and the map is then emptied.
Speakers::~Speakers()
{
    std::lock_guard<std::mutex> hold(lock);
    for (size_t i = 0; i < speakers.Size(); ++i)
        delete speakers.ValueAt(i);
    speakers.RemoveAll();
}

String Speakers::GetVoiceSetting(String language) const
{
    // Without a loaded config there is no stored choice, and an empty string is returned.
    return app.appConfig ? app.appConfig->GetReadOnlyString(u"Application", SettingName(language)) : String();
}

void Speakers::WriteSetting(String language, String voiceKey)
{
    app.productionStore.settings.WriteProfile(SettingName(language), voiceKey);
}

int Speakers::CompareVoiceKey(String voiceKey, TTS::VoiceInfo const& voice)
{
    return ZEP::TTSImpInterface::CompareKey(voiceKey, voice);
}

// Creates the language's TTS object on first request and keeps it in the map. Every call then
// checks the stored voice against the installed list and sets it on the object again. Only the map
// access is locked; the voice work runs outside the lock.
TTS* Speakers::GetSpeaker(String language)
{
    TTS* speaker = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        int const at = speakers.Find(language);
        if (at < 0)
            speakers.Add(language, speaker = new TTS(language));
        else
            speaker = speakers.ValueAt(static_cast<size_t>(at));
    }
    // A list not asked for yet in this run (the voices check was skipped) is asked for now.
    if (TTS::GetAvailableVoices(language).Size() == 0)
        TTS::RefreshAvailableVoices(language);
    TTS::VoiceList const& voices = TTS::GetAvailableVoices(language);
    String key = GetVoiceSetting(language);
    // A stored key that is no longer installed is replaced by the first listed voice, and that key
    // is saved. The next call then finds the saved key directly.
    if (voices.Find(key) < 0) {
        // Without any voice of the language the object keeps none; speaking then logs it.
        if (voices.Size() == 0)
            return speaker;
        key = ZEP::TTSImpInterface::VoiceKey(voices[0]);
        WriteSetting(language, key);
    }
    // A failure to set the voice is logged, not returned, and the object is handed back anyway.
    ErrorInfo* error = speaker->SetVoice(key);
    ZEP::LogAndResetError(error);
    speaker->SetSpeakingTimeLimits(100, 100);
    return speaker;
}

// The key is stored even when no speaker exists yet, and GetSpeaker applies it when it creates
// one. An empty key returns early, so the earlier choice stays.
void Speakers::SetVoice(String voiceKey, String language)
{
    if (voiceKey.IsEmpty())
        return;
    WriteSetting(language, voiceKey);
    TTS* speaker = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        int const at = speakers.Find(language);
        if (at >= 0)
            speaker = speakers.ValueAt(static_cast<size_t>(at));
    }
    // Only a speaker already created for the language is switched immediately.
    if (speaker) {
        ErrorInfo* error = speaker->SetVoice(voiceKey);
        ZEP::LogAndResetError(error);
    }
}

String Speakers::GetSpokenWavPath(String text) const
{
    String folder;
    app.productionStore.GetPlaybacksFolder(folder);
    // As the character files: the safe form, unless it is empty or another character of the
    // job shares it ("Zoë" and "Zoé", "Гамлет 2" and "Полоний Старший 2").
    String const name = MakeFileSafeName(text).IsEmpty() && !HasNonAscii(text)
        ? String()
        : CharacterFileName(text, app.productionStore.currentJob.get());
    // An empty playback folder, or an all-ASCII text whose safe form is empty, gives no path.
    // SpeakLineToWav reports that case.
    if (folder.IsEmpty() || name.IsEmpty())
        return String();
    return folder + ZEP::BaseFile::GetDirSeparator() + name + u".wav";
}

// Rendering and naming failures are logged here and the call returns null. Only an error from
// writing the WAV file reaches the caller.
ErrorInfo* Speakers::SpeakLineToWav(String text, String language)
{
    String const path = GetSpokenWavPath(text);
    if (path.IsEmpty()) {
        ErrorInfo* error = ZEP::MakeError(String(u"No file can be named for the spoken text: "), text);
        ZEP::LogAndResetError(error);
        return nullptr;
    }
    // Rendered at the player's rate into memory, then written once with both channels.
    std::vector<int16_t> mono;
    // GetSpeaker always hands back an object here, even one with no voice set, so this dereference
    // follows the code shown.
    if (ErrorInfo* error = GetSpeaker(language)->SpeakToSamples(text, kPlayedRate, mono)) {
        ZEP::LogAndResetError(error);
        return nullptr;
    }
    if (mono.empty()) {
        // A rendering that failed leaves no file that speaks something else.
        bool const older = std::remove(ZEP::ToStdUTF8(path).c_str()) == 0;
        ErrorInfo* error = ZEP::MakeError(
            older ? u"No speech was rendered; removed the older file" : u"No speech was rendered for", path);
        ZEP::LogAndResetError(error);
        return nullptr;
    }
    // Each mono sample is written to both left and right slots, so samples a, b become a, a, b, b
    // and the vector doubles in length.
    std::vector<int16_t> stereo(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i)
        stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    ZEP::WavFile wave(2, kPlayedRate);
    // The length is in bytes: 1000 mono samples become 2000 stereo samples, or 4000 bytes.
    wave.AppendAudio(stereo.data(), stereo.size() * sizeof(int16_t));
    return wave.WriteOut(path);
}

String Speakers::SampleSentence(String language)
{
    struct Sample {
        char16_t const* language;
        char16_t const* sentence;
    } static const samples[] = {
        {u"Dutch", u"Ik spreek uw taal."},      {u"English", u"I speak your language."},
        {u"French", u"Je parle votre langue."}, {u"German", u"Ich spreche Ihre Sprache."},
        {u"Italian", u"Parlo la tua lingua."},  {u"Spanish", u"Hablo tu idioma."}};
    // The language must match a table entry exactly; any other language gets an empty sentence.
    for (Sample const& sample : samples)
        if (language == sample.language)
            return sample.sentence;
    return String();
}

// Returns true when the refreshed list holds at least one voice. It then clears skipping both in
// memory and in the stored settings, so later starts run the voices step. Otherwise it appends the
// language's voicesneeded page to page, which is not cleared first, and returns false.
bool Speakers::LoadVoices(String language, String& page)
{
    TTS::RefreshAvailableVoices(language);
    if (TTS::GetAvailableVoices(language).Size() > 0) {
        skipping = false;
        app.productionStore.settings.WriteProfile(u"Skipping Voices", u"no");
        return true;
    }
    ZEP::VArray<String, String> const lines = ReadLines(
        app.localWebFolder + ZEP::BaseFile::GetDirSeparator() + u"voicesneeded_" + language + u".htm");
    for (size_t i = 0; i < lines.Size(); ++i) {
        String line = lines[i];
        int const heading = ZEP::MarkedClose(line, u"id=\"needed\"", u"</p>");
        // On the line MarkedClose finds, ": " and the native language name are inserted at the
        // position it returns.
        if (heading >= 0)
            ZEP::InsertMarkup(line, static_cast<size_t>(heading),
                              ZEP::PageWriter() << u": " << ZEP::NATIVE(language) << u".");
        page << line << newline;
    }
    return false;
}

void Speakers::ShowVoicesPage(String language)
{
    app.DisableTab(0);
    // Called for its side effects before the setting is read. An empty voice list is fetched, and
    // a stored voice that is missing is replaced.
    GetSpeaker(language);
    TTS::VoiceList const voices = TTS::GetAvailableVoices(language);
    String const chosen = GetVoiceSetting(language);
    ZEP::VArray<String, String> const lines = ReadLines(app.LocalTemplatePath(u"voices"));
    String page;
    bool languageAdded = false;
    for (size_t i = 0; i < lines.Size(); ++i) {
        String const& line = lines[i];
        // With no voices, the template is copied only through the line that opens the content div.
        // The rest of the page is generated after the loop.
        if (voices.Size() == 0 && Holds(line, u"<div class=\"content\"")) {
            page << line << newline;
            break;
        }
        ZEP::PageWriter added;
        // Options are built for the line that closes the select. They are written before that
        // line, so they land inside the list. The option whose key equals the stored choice is
        // marked selected.
        if (Holds(line, u"</select>"))
            for (size_t v = 0; v < voices.Size(); ++v) {
                String const key = ZEP::TTSImpInterface::VoiceKey(voices[v]);
                added << u"<option value=\"" << key << u"\"";
                if (key == chosen)
                    added << u" selected";
                added << u">" << voices[v].voiceName;
                if (!voices[v].country.IsEmpty())
                    added << u" (" << ZEP::NATIVE(voices[v].country) << u")";
                added << u"</option>" << newline;
            }
        page << added.Html();
        // The address is inserted only when the footer opens and closes on one line, placed just
        // before its closing tag.
        if (Holds(line, u"<div class=\"footer\"") && Holds(line, u"</div>")) {
            // The footer names the product's web address.
            String footer = line;
            ZEP::InsertMarkup(footer, static_cast<size_t>(line.Find(String(u"</div>"))),
                              ZEP::PageWriter() << app.addresses.productWebAddress);
            page << footer << newline;
        } else {
            page << line << newline;
        }
        // The hidden language field is added once, right after the first line that holds a hidden
        // input.
        if (!languageAdded && Holds(line, u"<input type=\"hidden\"")) {
            page << (ZEP::PageWriter() << u"\t\t\t\t<input type=\"hidden\" name=\"language\" value=\""
                                       << language << u"\" />" << newline)
                        .Html();
            languageAdded = true;
        }
    }
    // The lines-present check means an unreadable template yields an empty page rather than a bare
    // generated fragment.
    if (voices.Size() == 0 && lines.Size() > 0) {
        ZEP::PageWriter rest;
        auto button = [&rest](char16_t const* label) {
            rest << u"\t\t\t\t<br /><br /><input class=\"standardbutton\" type=\"submit\" name=\"Decision\" "
                    u"value=\""
                 << ZEP::NATIVE(label) << u"\" />";
        };
        // The generated tail closes the content div, the form, the body and the document,
        // replacing the part of the template skipped by the break.
        rest << u"\t\t\t<p>" << ZEP::NATIVE(language) << ZEP::NATIVE(u". Voices not installed.") << u"</p>"
             << newline;
        rest << u"\t\t\t<p>" << ZEP::NATIVE(u"Refer to device manual for speech installation instructions.")
             << u"<br />" << ZEP::NATIVE(u"Afterwards, press Try Again.") << u"</p></div>" << newline;
        rest << u"\t\t\t<div class=\"form\">" << newline;
        // Both buttons submit the field Decision, and their translated labels are the values sent.
        button(u"Try Again");
        rest << newline;
        button(u"Quit App");
        rest << u"<br /><br />" << newline;
        rest << u"\t\t\t</div>" << newline;
        rest << u"\t</form>" << newline;
        rest << u"\t\t\t<p>&nbsp; </p>" << newline;
        rest << u"\t\t\t<p>&nbsp; </p>" << newline;
        rest << u"\t\t\t<div class=\"footer\">" << ZEP::NATIVE(u"Info and help at: ")
             << app.addresses.productWebAddress << u"</div>" << newline;
        rest << u"</body>" << newline;
        rest << u"</html>" << newline;
        page << rest.Html();
    }
    app.ShowUnwrappedPage(page);
}
