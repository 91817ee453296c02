// The form of "voices.htm": the voice choice of a language, its test, and the rendering of the
// job's character names once the choice is done.
#include "app/VoiceChoiceFormHandler.h"

#include "app/FormFields.h"
#include "app/TessaryApp.h"
#include "framework/AppMessage.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

using ZEP::String;

VoiceChoiceFormHandler::VoiceChoiceFormHandler()
    : ZEP::WebFormHandler(u"tandc.htm", u"voices.htm")
{
}

// Always returns null. The pressed button's caption is compared with the native forms of the
// English labels; a caption matching none changes only the voice.
ZEP::ErrorInfo* VoiceChoiceFormHandler::HandleForm(StringMap& values)
{
    TessaryApp& app = *static_cast<TessaryApp*>(ZEP::GetApplication());
    Speakers& speakers = app.speakers;
    String const language = FormFields::Field(values, u"language");
    String const decision = FormFields::Field(values, u"Decision");
    // A submitted "voices" field sets the language's voice before any decision, so "Test Choice"
    // speaks with the voice just picked.
    if (values.Find(String(u"voices")) >= 0)
        speakers.SetVoice(FormFields::Field(values, u"voices"), language);

    // The page is shown and its buttons disabled while the sample sentence is spoken at 100 and
    // 100, then the page is shown again.
    if (decision == ZEP::NATIVE(u"Test Choice")) {
        speakers.ShowVoicesPage(language);
        ZEP::LogIfFailed(DisableFormButtons(values, decision, String(), String()));
        String const sentence = Speakers::SampleSentence(language);
        // A language without a sample sentence speaks nothing; a failed speak is only logged.
        if (!sentence.IsEmpty())
            ZEP::LogIfFailed(speakers.GetSpeaker(language)->Speak(sentence, 100, 100));
        speakers.ShowVoicesPage(language);
    } else if (decision == ZEP::NATIVE(u"Done Choosing")) {
        ZEP::LogIfFailed(DisableFormButtons(values, String(), String(), String()));
        // Without a downloaded mix no names are spoken; the customise page follows either way.
        if (app.productionStore.HasDownloadedMix()) {
            ZEP::DiscardError(app.displayWait.Begin(u"Creating spoken charcacter names")); // cannot fail
            ZEP::VArray<String> characters;
            app.productionStore.playback.ListPlaybackCharacters(characters);
            // Stage directions and the prompt get spoken names as well as the playback characters.
            characters.Add(String(u"Stage Directions"));
            characters.Add(String(u"Prompt"));
            ZEP::ErrorInfo* error = nullptr;
            // The loop stops at the first failing name, and the wait page ends before the message
            // box appears.
            for (size_t i = 0; i < characters.Size() && !error; ++i)
                error = speakers.SpeakLineToWav(characters[i], language);
            app.displayWait.End();
            if (error) {
                // The names written so far are kept; the next "Done Choosing" writes them all.
                String text =
                    ZEP::NATIVE(u"The spoken names could not be saved. Free some disc space or make "
                                u"the production's folder writable, then press Done Choosing again.") +
                    u"\n" + error->Text();
                // The extra problem text is appended only when it is not empty.
                if (!DamagedFiles::WriteProblemText(*error).IsEmpty())
                    text += u"\n" + DamagedFiles::WriteProblemText(*error);
                ZEP::LogAndResetError(error);
                app.AskBox(text, true);
            }
        }
        app.ShowCustomisePage();
    } else if (decision == ZEP::NATIVE(u"Try Again")) {
        speakers.ShowVoicesPage(language);
    } else if (decision == ZEP::NATIVE(u"Quit App")) {
        ZEP::LogIfFailed(DisableFormButtons(values, String(), String(), String()));
        // The buttons are disabled and a quit message is posted; no page is shown again.
        app.SendAppMessage(new ZEP::QuitAppMessage);
    }
    return nullptr;
}
