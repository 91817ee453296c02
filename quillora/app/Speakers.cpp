// The speech objects of the program, the chosen voices, the rendered names and the voice pages.
#include "app/Speakers.h"

#include <typeindex>

#include "app/TessaryApp.h"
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

String SettingName(String const& language) { return language + u"Voice"; }

// The lines of a Local Web file; an unreadable file is logged and gives what was read.
ZEP::VArray<String, String> ReadLines(String const& path)
{
    ZEP::VArray<String, String> lines;
    ZEP::LineParsableFile file(path, nullptr);
    ErrorInfo* error = file.Open();
    String line;
    while (!error && file.NextLine(line, error) > 0)
        lines.Add(line);
    ZEP::LogAndResetError(error);
    return lines;
}

bool Holds(String const& line, char16_t const* text) { return line.Find(String(text)) >= 0; }

} // namespace

Speakers::Speakers(TessaryApp& app)
    : app(app)
{
    speakers.SetCapacityIncrease(61);
}

Speakers::~Speakers()
{
    std::lock_guard<std::mutex> hold(lock);
    for (size_t i = 0; i < speakers.Size(); ++i)
        delete speakers.ValueAt(i);
    speakers.RemoveAll();
}

String Speakers::GetVoiceSetting(String language) const
{
    return app.appConfig ? app.appConfig->GetReadOnlyString(u"Application", SettingName(language)) : String();
}

void Speakers::WriteSetting(String language, String voiceKey)
{
    if (app.appConfig)
        delete app.appConfig->WriteProfileStr(u"Application", SettingName(language), voiceKey);
}

int Speakers::CompareVoiceKey(String voiceKey, TTS::VoiceInfo const& voice)
{
    return ZEP::TTSImpInterface::CompareKey(voiceKey, voice);
}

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
    if (voices.Find(key) < 0) {
        // Without any voice of the language the object keeps none; speaking then logs it.
        if (voices.Size() == 0)
            return speaker;
        key = ZEP::TTSImpInterface::VoiceKey(voices[0]);
        WriteSetting(language, key);
    }
    ErrorInfo* error = speaker->SetVoice(key);
    ZEP::LogAndResetError(error);
    speaker->SetSpeakingTimeLimits(100, 100);
    return speaker;
}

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
    if (speaker) {
        ErrorInfo* error = speaker->SetVoice(voiceKey);
        ZEP::LogAndResetError(error);
    }
}

String Speakers::GetSpokenWavPath(String text) const
{
    String folder;
    app.productionStore.GetPlaybacksFolder(folder);
    String const name = MakeFileSafeName(text);
    if (folder.IsEmpty() || name.IsEmpty())
        return String();
    return folder + ZEP::BaseFile::GetDirSeparator() + name + u".wav";
}

void Speakers::SpeakLineToWav(String text, String language)
{
    String const path = GetSpokenWavPath(text);
    if (path.IsEmpty()) {
        ErrorInfo* error = ZEP::MakeError(String(u"No file can be named for the spoken text: "), text);
        ZEP::LogAndResetError(error);
        return;
    }
    ErrorInfo* error = GetSpeaker(language)->SpeakToWav(path, text);
    if (!error)
        error = ZEP::WavFile::Convert(path, std::type_index(typeid(short)), ZEP::StereoInterleaved, 48000.0);
    ZEP::LogAndResetError(error);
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
    for (Sample const& sample : samples)
        if (language == sample.language)
            return sample.sentence;
    return String();
}

bool Speakers::LoadVoices(String language, String& page)
{
    TTS::RefreshAvailableVoices(language);
    if (TTS::GetAvailableVoices(language).Size() > 0) {
        skipping = false;
        if (app.appConfig)
            delete app.appConfig->WriteProfileStr(u"Application", u"Skipping Voices", u"no");
        return true;
    }
    String const marker = ZEP::NATIVE(u"You need to install text-to-speech voices");
    ZEP::VArray<String, String> const lines = ReadLines(
        app.localWebFolder + ZEP::BaseFile::GetDirSeparator() + u"voicesneeded_" + language + u".htm");
    for (size_t i = 0; i < lines.Size(); ++i) {
        String line = lines[i];
        int const at = line.Find(marker);
        if (at >= 0) {
            size_t const end = static_cast<size_t>(at) + marker.Len();
            line = line.Left(end) + u": " + ZEP::HtmlEscape(ZEP::NATIVE(language)) + u"." + line.Mid(end);
        }
        page << line << newline;
    }
    return false;
}

void Speakers::ShowVoicesPage(String language)
{
    app.DisableTab(0);
    GetSpeaker(language);
    TTS::VoiceList const voices = TTS::GetAvailableVoices(language);
    String const chosen = GetVoiceSetting(language);
    ZEP::VArray<String, String> const lines = ReadLines(app.LocalTemplatePath(u"voices"));
    String page;
    bool languageAdded = false;
    for (size_t i = 0; i < lines.Size(); ++i) {
        String const& line = lines[i];
        if (voices.Size() == 0 && Holds(line, u"<div class=\"content\"")) {
            page << line << newline;
            break;
        }
        if (Holds(line, u"</select>"))
            for (size_t v = 0; v < voices.Size(); ++v) {
                String const key = ZEP::TTSImpInterface::VoiceKey(voices[v]);
                page << u"<option value=\"" << ZEP::HtmlEscape(key) << u"\""
                     << (key == chosen ? u" selected" : u"") << u">" << ZEP::HtmlEscape(voices[v].voiceName);
                if (!voices[v].country.IsEmpty())
                    page << u" (" << ZEP::HtmlEscape(ZEP::NATIVE(voices[v].country)) << u")";
                page << u"</option>" << newline;
            }
        if (Holds(line, u"<div class=\"footer\"") && Holds(line, u"</div>")) {
            // The footer names the product's web address.
            int const close = line.Find(String(u"</div>"));
            page << line.Left(static_cast<size_t>(close)) << ZEP::HtmlEscape(app.addresses.productWebAddress)
                 << line.Mid(static_cast<size_t>(close)) << newline;
        } else {
            page << line << newline;
        }
        if (!languageAdded && Holds(line, u"<input type=\"hidden\"")) {
            page << u"\t\t\t\t<input type=\"hidden\" name=\"language\" value=\"" << ZEP::HtmlEscape(language)
                 << u"\" />" << newline;
            languageAdded = true;
        }
    }
    if (voices.Size() == 0 && lines.Size() > 0) {
        String const button = u"<input class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\"";
        page << u"\t\t\t<p>" << ZEP::HtmlEscape(ZEP::NATIVE(language))
             << ZEP::HtmlEscape(ZEP::NATIVE(u". Voices not installed.")) << u"</p>" << newline;
        page << u"\t\t\t<p>"
             << ZEP::HtmlEscape(ZEP::NATIVE(u"Refer to device manual for speech installation instructions."))
             << u"<br />" << ZEP::HtmlEscape(ZEP::NATIVE(u"Afterwards, press Try Again.")) << u"</p></div>"
             << newline;
        page << u"\t\t\t<div class=\"form\">" << newline;
        page << u"\t\t\t\t<br /><br />" << button << ZEP::HtmlEscape(ZEP::NATIVE(u"Try Again")) << u"\" />"
             << newline;
        page << u"\t\t\t\t<br /><br />" << button << ZEP::HtmlEscape(ZEP::NATIVE(u"Quit App")) << u"\" />"
             << u"<br /><br />" << newline;
        page << u"\t\t\t</div>" << newline;
        page << u"\t</form>" << newline;
        page << u"\t\t\t<p>&nbsp; </p>" << newline;
        page << u"\t\t\t<p>&nbsp; </p>" << newline;
        page << u"\t\t\t<div class=\"footer\">" << ZEP::HtmlEscape(ZEP::NATIVE(u"Info and help at: "))
             << ZEP::HtmlEscape(app.addresses.productWebAddress) << u"</div>" << newline;
        page << u"</body>" << newline;
        page << u"</html>" << newline;
    }
    app.ShowUnwrappedPage(page);
}
