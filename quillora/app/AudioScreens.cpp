// The job's audio screens, recording and player side.
#include "app/AudioScreens.h"

#include <algorithm>

#include "app/FormFields.h"
#include "app/TessaryApp.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

using ZEP::String;
using StringMap = ZEP::WebFormHandler::StringMap;

namespace {

// Logs a plain note by wrapping the text as an error and resetting it at once.
void LogText(String text)
{
    ZEP::ErrorInfo* note = ZEP::MakeError(text);
    ZEP::LogAndResetError(note);
}

// Accepts only one to three decimal digits. "07" gives 7, while "", "1234", "-1" and " 1" give -1.
int ScreenNumber(String const& text)
{
    if (text.IsEmpty() || text.Len() > 3)
        return -1;
    int number = 0;
    for (size_t i = 0; i < text.Len(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return -1;
        number = number * 10 + (text[i] - u'0');
    }
    return number;
}

// The principal roles of the job's member (with "Stage Manager" for a stage manager).
ZEP::VArray<String> PrincipalRoles(ProductionRecord const& job)
{
    ZEP::VArray<String> roles;
    if (job.Personnel.Size() > 0)
        job.Personnel.ValueAt(0).GetPrincipalRoles(roles);
    return roles;
}

// Copies the list into the VArray<String, String> form that InsertSelectOptions is given below.
ZEP::VArray<String, String> Plain(ZEP::VArray<String> const& list)
{
    ZEP::VArray<String, String> out;
    for (size_t i = 0; i < list.Size(); ++i)
        out.Add(list[i]);
    return out;
}

} // namespace

AudioScreens::AudioScreens(TessaryApp& app, ProductionStore& productionStore, AudioProfile& audioProfile,
                           RehearsalAudio& audio, MixerScreens& mixerScreens)
    : app(app)
    , productionStore(productionStore)
    , audioProfile(audioProfile)
    , audio(audio)
    , mixerScreens(mixerScreens)
{
}

void AudioScreens::ShowAudioScreen(bool recordingRunning)
{
    // Without a job (a director's playback ended, say) the production's screen is the audio
    // screen, or the message that tells what to do first.
    if (!productionStore.currentJob) {
        mixerScreens.ShowCurrentProductionAudioScreen();
        return;
    }
    app.DisableTab(app.tabStates[1]);
    // On the player side, a missing mix comes first. A saved player scene or character goes
    // straight to the line player; otherwise the selection page is shown.
    if (!audio.recordingScript) {
        if (!productionStore.HasDownloadedMix())
            ShowGetMissingMixPage();
        else if (!audioProfile.Read(u"PlayerScene").IsEmpty() ||
                 !audioProfile.Read(u"PlayerCharacter").IsEmpty())
            ShowLinePlayerPage();
        else
            ShowPlayerSelectionPage();
        return;
    }
    int screen = ScreenNumber(audioProfile.Read(u"CurrentAudioScreen", u"0"));
    // A stored value other than 0 or 1 (say "2", or text that ScreenNumber refuses) is logged and
    // written back as 0.
    if (screen != 0 && screen != 1) {
        LogText(u"Unknown recording screen; the scene choice is shown");
        audioProfile.Write(u"CurrentAudioScreen", u"0");
        screen = 0;
    }
    if (screen == 0) {
        ShowAudioSelectionPage();
        return;
    }
    // The recording for the saved character is opened before the lines are counted. With no
    // recorded lines the mode is forced to "Recording", so the edit page never shows an empty
    // list.
    productionStore.recordings.OpenRoleRecording(audioProfile.Read(u"AudioCharacter"));
    app.recordingActionsForm.DropUnrecordedBlank(app);
    if (productionStore.recordings.CountRecordedLines() == 0)
        audioProfile.Write(u"RecordingMode", u"Recording");
    // The record page shows the pause caption when the caller says recording runs or the loop is
    // running.
    if (audioProfile.Read(u"RecordingMode", u"Recording") == String(u"Recording"))
        ShowLineRecordPage(recordingRunning || audio.LoopRunning());
    else
        ShowLineEditPage();
}

void AudioScreens::ShowAudioSelectionPage()
{
    ProductionRecord const* job = productionStore.currentJob.get();
    if (!job) {
        app.ShowCustomisePage();
        return;
    }
    ZEP::VArray<String, String> const scenes = Plain(job->Scenes);
    ZEP::VArray<String> const roles = PrincipalRoles(*job);
    ZEP::VArray<String, String> characters;
    // The options list shown names, while the saved entries keep role names until ShownRole is
    // applied to them.
    for (size_t i = 0; i < roles.Size(); ++i)
        characters.Add(FormFields::ShownRole(roles[i]));
    StringMap values("audioselection");
    // The saved scene is the default, then the job's first scene, then empty text. The character
    // takes its shown name from the saved role or the first principal role.
    values.Add(u"ChosenScene", audioProfile.Read(u"AudioScene", scenes.Size() > 0 ? scenes[0] : String()));
    values.Add(
        u"ChosenCharacter",
        FormFields::ShownRole(audioProfile.Read(u"AudioCharacter", roles.Size() > 0 ? roles[0] : String())));
    mixerScreens.ShowAudioPage(u"audioselection", job, ZEP::PageWriter(), values, 8, [&](String& html) {
        html = ZEP::WebFormHandler::InsertSelectOptions(html, u"scene_selector", scenes, true, String(),
                                                        nullptr);
        html = ZEP::WebFormHandler::InsertSelectOptions(html, u"character_selector", characters, true,
                                                        String(), nullptr);
    });
}

// "<br />", the scene, ", " and the character.
static ZEP::PageWriter SceneAndCharacter(AudioProfile const& audioProfile)
{
    ZEP::PageWriter text;
    text << ZEP::newline << u"<br />" << audioProfile.Read(u"AudioScene") << u", "
         << FormFields::ShownRole(audioProfile.Read(u"AudioCharacter"));
    return text;
}

void AudioScreens::ShowLineRecordPage(bool recording)
{
    StringMap values("line_record");
    values.Add(u"RecordingMode", audioProfile.Read(u"RecordingMode", u"Recording"));
    values.Add(u"RecordingPlayback", audioProfile.Read(u"RecordingPlayback", u"Auto"));
    mixerScreens.ShowAudioPage(u"line_record", productionStore.currentJob.get(),
                               SceneAndCharacter(audioProfile), values, 9, [&](String& html) {
                                   // While recording, the button marked id="begin" is relabelled
                                   // "Pause" in the interface language.
                                   if (recording)
                                       ZEP::ReplaceMarkedValue(html, u"id=\"begin\"",
                                                               ZEP::PageWriter() << ZEP::NATIVE(u"Pause"));
                               });
}

void AudioScreens::ShowLineEditPage()
{
    StringMap values("line_edit");
    values.Add(u"RecordingMode", audioProfile.Read(u"RecordingMode", u"Recording"));
    // The line the buttons act on: before any is chosen, the first.
    ZEP::PageWriter heading = SceneAndCharacter(audioProfile);
    int const lines = productionStore.recordings.CountRecordedLines();
    if (lines > 0)
        heading << u"<br />" << ZEP::NATIVE(u"Line ") << app.recordingActionsForm.ShownLine(lines) + 1
                << ZEP::NATIVE(u" of ") << lines;
    mixerScreens.ShowAudioPage(u"line_edit", productionStore.currentJob.get(), heading, values, 10);
}

void AudioScreens::ShowGetMissingMixPage()
{
    mixerScreens.ShowAudioPage(u"getmissingmix", productionStore.currentJob.get(), ZEP::PageWriter(),
                               StringMap("getmissingmix"), 0);
}

void AudioScreens::ShowPlayerSelectionPage()
{
    ProductionRecord const* job = productionStore.currentJob.get();
    if (!job) {
        // Without a job, a non-negative answer to the box goes back to the customise page.
        if (app.AskBox(
                ZEP::NATIVE(u"A production must be created or a job loaded before audio can be recorded or "
                            u"played"),
                true) >= 0)
            app.ShowCustomisePage();
        return;
    }
    app.DisableTab(app.tabStates[1]);
    ZEP::VArray<String, String> roles;
    ZEP::VArray<String> const principal = PrincipalRoles(*job);
    // Principal roles except "Stage Manager" are added once each, in sorted order. The shown name
    // of "Audience" is added too, so roles holds at least one entry when roles[0] is read.
    for (size_t i = 0; i < principal.Size(); ++i)
        if (principal[i] != String(u"Stage Manager") && roles.Find(principal[i]) < 0)
            roles.AddWithSort(principal[i]);
    String const audience = FormFields::ShownRole(u"Audience");
    if (roles.Find(audience) < 0)
        roles.AddWithSort(audience);
    ZEP::VArray<String, String> const scenes = Plain(job->Scenes);
    StringMap values("playerselection");
    values.Add(u"ChosenScene", audioProfile.Read(u"PlayerScene", scenes.Size() > 0 ? scenes[0] : String()));
    String const character = audioProfile.Read(u"PlayerCharacter", roles[0]);
    values.Add(u"ChosenCharacter", FormFields::ShownRole(character));
    mixerScreens.ShowAudioPage(u"playerselection", job, ZEP::PageWriter(), values, 18, [&](String& html) {
        html = ZEP::WebFormHandler::InsertSelectOptions(html, u"scene_selector", scenes, true, String(),
                                                        nullptr);
        html = ZEP::WebFormHandler::InsertSelectOptions(html, u"character_selector", roles, true, String(),
                                                        nullptr);
    });
}

// True only with an open job whose first member has principal roles.
bool AudioScreens::RecordsInJob() const
{
    ProductionRecord const* job = productionStore.currentJob.get();
    return job && PrincipalRoles(*job).Size() > 0;
}

void AudioScreens::RecordRoles()
{
    // A running loop is stopped before the recording side is chosen, and the screen is then shown
    // as not recording.
    if (audio.LoopRunning())
        audio.StopRecordingLoop();
    audio.SetRecordingScript(true);
    ShowAudioScreen(false);
}

ZEP::PageWriter AudioScreens::RecordRolesButton()
{
    // Submits as Decision with the "Record Roles" caption, which HandleForm's "Record Roles"
    // branch matches to call RecordRoles.
    return ZEP::PageWriter() << u"<input class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\""
                             << ZEP::NATIVE(u"Record Roles") << u"\" />" << ZEP::newline << u"<br /><br />"
                             << ZEP::newline;
}

void AudioScreens::ShowLinePlayerPage()
{
    app.DisableTab(app.tabStates[1]);
    StringMap values("lineplayer");
    // Six player settings, each with the default used when none is saved.
    for (auto const& [entry, fallback] :
         {std::pair<char16_t const*, char16_t const*>{u"PlaybackMode", u"Full"},
          {u"Bell", u"Yes"},
          {u"Prompt", u"Yes"},
          {u"SpeakNames", u"No"},
          {u"SpeakBusiness", u"Yes"},
          {u"Cuelines", u"1"}})
        values.Add(entry, audioProfile.Read(entry, fallback));
    String const character = FormFields::ShownRole(audioProfile.Read(u"PlayerCharacter"));
    String const scene = audioProfile.Read(u"PlayerScene");
    mixerScreens.ShowAudioPage(
        u"lineplayer", productionStore.currentJob.get(), ZEP::PageWriter(), values, 19, [&](String& html) {
            // Who records lines gets back to the recording from here.
            int const buttonsEnd =
                RecordsInJob() ? ZEP::MarkedClose(html, u"name=\"helpscreen\"", u"</form>") : -1;
            if (buttonsEnd >= 0)
                ZEP::InsertMarkup(html, static_cast<size_t>(buttonsEnd), RecordRolesButton());
            // The role line needs the subtitle box on the page. It goes before the first "</p>"
            // anywhere in the page.
            if (html.Find(u"<div class=\"medium-subtitle-box\">") < 0)
                return;
            int const close = html.Find(u"</p>");
            if (close < 0)
                return;
            ZEP::InsertMarkup(html, static_cast<size_t>(close),
                              ZEP::PageWriter()
                                  << u"<br />" << ZEP::NATIVE(u"Role: ") << character << u", " << scene);
        });
}
