/*
 * Handles the buttons of the mixer forms. The five navigation buttons play a line of the mix at
 * once and return. Every other button first disables the form's buttons, then changes the mix, the
 * scene and character kept in audioProfile, or its "CurrentMixerScreen" value, and most then
 * redraw through MixerScreens, which picks the page from that value. mixLineIndex holds the mix
 * line last stepped to, which both the navigation and Add Before/After use. A negative AskBox
 * answer returns without a redraw.
 */
#include "app/MixerActionsFormHandler.h"

#include "app/FormFields.h"
#include "app/TessaryApp.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

using ZEP::NATIVE;
using ZEP::String;

MixerActionsFormHandler::MixerActionsFormHandler()
    : ZEP::WebFormHandler(u"audioactions_placeholder.htm", u"mixaudioselection.htm")
{
}

bool MixerActionsFormHandler::PlayMixLine(TessaryApp& app, String const& decision)
{
    ProductionStore& store = app.productionStore;
    // Counts only the lines of the scene kept under "MixerScene".
    int const lines = store.mix.CountMixLines(app.audioProfile.Read(u"MixerScene"));
    if (lines == 0) {
        if (app.AskBox(NATIVE(u"No lines mixed yet for this scene. Select [Mix More Lines] to mix lines."),
                       true) >= 0)
            app.mixerScreens.ShowCurrentProductionAudioScreen();
        return false;
    }
    // Previous and Next stop at the ends. "Again" moves only from -1, where no line has been
    // chosen, to the first line.
    if (FormFields::Pressed(decision, {u"Previous"}) && mixLineIndex > 0)
        --mixLineIndex;
    else if (FormFields::Pressed(decision, {u"Next"}) && mixLineIndex < lines - 1)
        ++mixLineIndex;
    else if (FormFields::Pressed(decision, {u"First"}))
        mixLineIndex = 0;
    else if (FormFields::Pressed(decision, {u"Last"}))
        mixLineIndex = lines - 1;
    else if (FormFields::Pressed(decision, {u"Again"}) && mixLineIndex == -1)
        mixLineIndex = 0;
    // Pulls an index left past the end back to the last line, e.g. index 4 after the scene shrank
    // to 3 lines becomes 2.
    if (mixLineIndex >= lines)
        mixLineIndex = lines - 1;
    String path;
    // A line without a path plays nothing, but still counts as handled.
    if (!store.mix.GetMixLinePath(mixLineIndex, path))
        return true;
    app.audio.PlayLine(path);
    return true;
}

bool MixerActionsFormHandler::PlayUnmixedLine(TessaryApp& app, int step)
{
    String path;
    // Step 2 reads the current unmixed line's path without stepping; the other steps pass through
    // StepUnmixedLine.
    if (step == 2)
        app.productionStore.nextLines.GetUnmixedLinePath(path);
    else
        app.productionStore.nextLines.StepUnmixedLine(path, step);
    if (path.IsEmpty())
        return false;
    // Once an unmixed line has played, the spoken-line page shows its "useline" part again.
    app.mixerScreens.hideUseLine = false;
    app.audio.PlayLine(path);
    return true;
}

bool MixerActionsFormHandler::HasMix(TessaryApp& app, bool& answered)
{
    // answered turns false only when the box is ended with a negative answer; with a mix there is
    // no box at all.
    answered = true;
    if (app.productionStore.mix.CountMixLines(String()) > 0)
        return true;
    answered =
        app.AskBox(u"No mix has been created yet. You need to add spoken character lines for a scene to "
                   u"create a mix.",
                   true) >= 0;
    return false;
}

bool MixerActionsFormHandler::Distribute(TessaryApp& app)
{
    bool answered = true;
    // Only whether the box was answered is used; with no mix, the missing-recording check below
    // still runs.
    HasMix(app, answered);
    if (!answered)
        return false;
    String scene, character;
    int index = 0;
    if (app.productionStore.mix.FindMissingMixWave(scene, character, index)) {
        // The line becomes the current one, so that Remove takes it out.
        app.audioProfile.Write(u"MixerScene", scene);
        app.productionStore.mix.SetCurrentMixLine(scene, index);
        mixLineIndex = index;
        String text = NATIVE(u"The mix cannot be sent: the recording of one of its lines is missing.");
        // The line number is shown counting from 1.
        text << u"\n\n"
             << NATIVE(u"Scene, character and line:") << u" " << scene << u", " << character << u", "
             << index + 1 << u"\n\n"
             << NATIVE(u"This line is now the current line of the mix. Select [Remove] to take it out of the "
                       u"mix, add the character's line again with [Add Before] or [Add After], then "
                       u"distribute the mix again.");
        // True makes the handler redraw the mixer screen.
        return app.AskBox(text, true) >= 0;
    }
    String question =
        NATIVE(u"Hit No to replay the mix to check you have added all required scenes and characters.");
    question
        << u"\n\n"
        << NATIVE(
               u"Hit Yes to dispatch your finished mix to the cast and crew.At any time, you can update them "
               u"with new versions of the mix.");
    // A yes/no box; 1 is Yes, and any other answer of 0 or more only redraws the screen.
    int const answer = app.AskBox(question, false);
    if (answer < 0)
        return false;
    // The mixer screen follows a failed upload as after a sent mix.
    if (answer == 1)
        ZEP::DiscardError(app.productionStore.UploadMix()); // shown in a box and logged
    return true;
}

ZEP::ErrorInfo* MixerActionsFormHandler::HandleForm(StringMap& values)
{
    TessaryApp& app = TessaryApp::Current();
    ProductionStore& store = app.productionStore;
    String const decision = FormFields::Field(values, u"Decision");
    // A form sent without a Decision does nothing.
    if (decision.IsEmpty())
        return nullptr;

    // Navigation returns before the buttons are disabled and without a redraw.
    if (FormFields::Pressed(decision, {u"Previous", u"Next", u"First"}) ||
        FormFields::Pressed(decision, {u"Last", u"Again"})) {
        PlayMixLine(app, decision);
        return nullptr;
    }

    ZEP::LogIfFailed(DisableFormButtons(values, String(), String(), String()));
    // The numbers are MixerScreens::ShowMixerScreen's pages: 0 scene choice, 1 character choice, 2
    // spoken line, 3 mixed lines, 4 character choice and 5 spoken line for an insertion.
    auto screen = [&](char16_t const* number) { app.audioProfile.Write(u"CurrentMixerScreen", number); };
    String const scene = app.audioProfile.Read(u"MixerScene");
    String const character = app.audioProfile.Read(u"MixerCharacter");

    if (FormFields::Pressed(decision, {u"Mix Scene Audio"})) {
        app.audioProfile.Write(u"MixerScene", FormFields::Field(values, u"ChosenScene"));
        screen(u"1");
    } else if (FormFields::Pressed(decision, {u"Change Scene"})) {
        screen(u"0");
    } else if (FormFields::Pressed(decision, {u"Play Line", u"Previous Line", u"Next Line"}) ||
               FormFields::Pressed(decision, {u"Last Line"})) {
        app.mixerScreens.hideUseLine = false;
        // Maps the buttons to PlayUnmixedLine steps: -1 previous, 1 next, 2 last, and 0 for "Play
        // Line".
        int const step = FormFields::Pressed(decision, {u"Previous Line"}) ? -1
            : FormFields::Pressed(decision, {u"Next Line"})                ? 1
            : FormFields::Pressed(decision, {u"Last Line"})                ? 2
                                                                           : 0;
        PlayUnmixedLine(app, step);
    } else if (FormFields::Pressed(decision, {u"Use Line", u"Insert This Line"})) {
        app.audio.StopLine();
        bool const insert = FormFields::Pressed(decision, {u"Insert This Line"});
        // Both take the text held in nextLines.mixerText for the line being added.
        ZEP::ErrorInfo* error = insert ? store.mix.InsertMixLine(scene, character, store.nextLines.mixerText)
                                       : store.mix.AppendMixLine(scene, character, store.nextLines.mixerText);
        if (error) {
            // The line stays the one to use: the next "Use Line" saves it.
            String text = NATIVE(u"The line could not be added to the mix:") + u"\n" + error->Text();
            if (!DamagedFiles::WriteProblemText(*error).IsEmpty())
                text += u"\n" + DamagedFiles::WriteProblemText(*error);
            ZEP::LogAndResetError(error);
            app.AskBox(text, true);
        } else {
            store.nextLines.UseUnmixedLine();
        }
        // An insertion returns to the mixed-lines page, an appended line to character choice,
        // whether or not adding it failed.
        screen(insert ? u"3" : u"1");
    } else if (FormFields::Pressed(decision, {u"Cancel Line Addition"})) {
        screen(u"3");
    } else if (FormFields::Pressed(decision, {u"Change Character", u"Mix More Lines"})) {
        screen(u"1");
    } else if (FormFields::Pressed(decision, {u"Add Before", u"Add After"})) {
        app.audio.StopLine();
        // The place of a new line: the current line for Add Before, the one after it for Add
        // After, e.g. index 2 with Add After gives 3; with no line chosen (-1) it counts from 0.
        int const at =
            (mixLineIndex < 0 ? 0 : mixLineIndex) + (FormFields::Pressed(decision, {u"Add After"}) ? 1 : 0);
        store.mix.mixInsertionIndex = static_cast<uint64_t>(at);
        screen(u"4");
    } else if (FormFields::Pressed(decision, {u"Remove"})) {
        int const answer =
            app.AskBox(NATIVE(u"Sure you want to remove this spoken line from the mix?"), false);
        // A box ended this way skips the redraw; No keeps the line and redraws.
        if (answer < 0)
            return nullptr;
        if (answer == 1) {
            app.audio.StopLine();
            store.mix.RemoveMixLine();
        }
    } else if (FormFields::Pressed(decision, {u"Edit / Distribute", u"Play And Distribute Mixed Lines"})) {
        bool answered = true;
        if (HasMix(app, answered))
            screen(u"3");
        else if (!answered)
            return nullptr;
    } else if (FormFields::Pressed(decision, {u"Distribute Mixed Recording"})) {
        if (!Distribute(app))
            return nullptr;
    } else {
        // A character button of the character pages.
        screen(FormFields::Field(values, u"editing") == String(u"yes") ? u"5" : u"2");
        app.audioProfile.Write(u"MixerCharacter", decision);
        // Plays the chosen character's current unmixed line.
        PlayUnmixedLine(app, 0);
    }
    // Every branch that does not return early redraws the screen chosen above.
    app.mixerScreens.ShowCurrentProductionAudioScreen();
    return nullptr;
}
