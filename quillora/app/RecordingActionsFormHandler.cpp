/*
 * Turns the recording screen's form into actions on the app's rehearsal audio loop and on the
 * store's recorded lines, then redisplays the audio screen. Mode fields are saved at once, and the
 * Decision button picks one branch. Most branches stop the loop first and then drop an unrecorded
 * blank line. A blank line inserted for Before or After is kept in pendingBlank with the earlier
 * index in indexBeforeBlank. If no sound was recorded into it, the next action removes it and
 * restores lineIndex. lineIndex is the line the screen treats as current, and playAllOn tracks the
 * Play All toggle.
 */
#include "app/RecordingActionsFormHandler.h"

#include <algorithm>

#include "app/FormFields.h"
#include "app/TessaryApp.h"
#include "zepsndconv/WavFile.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

using ZEP::NATIVE;
using ZEP::String;

RecordingActionsFormHandler::RecordingActionsFormHandler()
    : ZEP::WebFormHandler(u"audioactions_placeholder.htm", u"recordingselection.htm")
{
}

void RecordingActionsFormHandler::StopLoop(TessaryApp& app)
{
    // The stop request is sent only when a loop runs.
    if (app.audio.LoopRunning())
        app.audio.StopRecordingLoop();
}

void RecordingActionsFormHandler::TellNoLines(TessaryApp& app)
{
    // A negative answer leaves the screen as it is. Any other answer redisplays it.
    if (app.AskBox(
            NATIVE(u"No lines recorded yet for this scene and role. Switch to Recording Mode to record "
                   u"lines."),
            true) >= 0)
        showAudioScreen(false);
}

void RecordingActionsFormHandler::DropUnrecordedBlank(TessaryApp& app)
{
    // A running loop may still be recording into the blank, so nothing is checked until it has
    // stopped.
    if (pendingBlank.IsEmpty() || app.audio.LoopRunning())
        return;
    String const blank = pendingBlank;
    // The blank is forgotten before it is checked, so each blank is examined once, whether it is
    // kept or removed.
    pendingBlank.SetEmpty();
    ZEP::WavFile take;
    ZEP::ErrorInfo* unreadable = take.Read(blank);
    // A file that cannot be read, or that holds no sample data, counts as unrecorded.
    bool const recorded = !unreadable && take.dataSize > 0;
    delete unreadable;
    if (recorded)
        return;
    ProductionStore& store = app.productionStore;
    int const lines = store.recordings.CountRecordedLines();
    for (int i = 0; i < lines; ++i) {
        String path;
        // Only the first line whose path equals the blank's is removed, and lineIndex returns to
        // where it stood before the insertion.
        if (!store.recordings.GetRecordedLinePath(i, path) || path != blank)
            continue;
        int at = i;
        store.recordings.RemoveRecordedLine(at);
        lineIndex = indexBeforeBlank;
        return;
    }
}

ZEP::ErrorInfo* RecordingActionsFormHandler::HandleForm(StringMap& values)
{
    TessaryApp& app = TessaryApp::Current();
    ProductionStore& store = app.productionStore;

    // The two mode fields are handled ahead of any Decision and return at once. A change of
    // RecordingMode also stops the loop and selects audio screen 1.
    if (values.Find(String(u"RecordingMode")) >= 0) {
        app.audioProfile.Write(u"RecordingMode", FormFields::Field(values, u"RecordingMode"));
        StopLoop(app);
        app.audioProfile.Write(u"CurrentAudioScreen", u"1");
        showAudioScreen(false);
        return nullptr;
    }
    if (values.Find(String(u"RecordingPlayback")) >= 0) {
        app.audioProfile.Write(u"RecordingPlayback", FormFields::Field(values, u"RecordingPlayback"));
        return nullptr;
    }

    String const decision = FormFields::Field(values, u"Decision");
    // A form with no Decision value changes nothing.
    if (decision.IsEmpty())
        return nullptr;

    if (FormFields::Pressed(decision, {u"Begin Recording"})) {
        // The loop is started for recording, not playback, so its run begins with the bell and
        // then the first take.
        app.audio.StartRecordingLoop(false);
        showAudioScreen(true);
    } else if (FormFields::Pressed(decision, {u"Pause"})) {
        StopLoop(app);
        DropUnrecordedBlank(app);
        int const lines = store.recordings.CountRecordedLines();
        String last;
        // After a pause, only the last recorded line is checked. It is removed when
        // WavFile::IsCorrupt reports its file corrupt.
        if (lines > 0 && store.recordings.GetRecordedLinePath(lines - 1, last) &&
            ZEP::WavFile::IsCorrupt(last)) {
            int at = lines - 1;
            store.recordings.RemoveRecordedLine(at);
        }
        showAudioScreen(false);
    } else if (FormFields::Pressed(decision, {u"Start / Stop Play All", u"Last", u"First"}) ||
               FormFields::Pressed(decision, {u"Previous", u"Next", u"Again"})) {
        DropUnrecordedBlank(app);
        int const lines = store.recordings.CountRecordedLines();
        if (lines == 0)
            TellNoLines(app);
        else
            PlayButton(app, decision, lines);
    } else if (FormFields::Pressed(decision, {u"Change Scene or Character"})) {
        ZEP::LogIfFailed(DisableFormButtons(values, String(), String(), String()));
        StopLoop(app);
        DropUnrecordedBlank(app);
        // Audio screen 0 is selected here, while Go To Scene and a RecordingMode change select
        // screen 1.
        app.audioProfile.Write(u"CurrentAudioScreen", u"0");
        showAudioScreen(false);
    } else if (FormFields::Pressed(decision, {u"Before", u"After", u"Replace"})) {
        ZEP::LogIfFailed(DisableFormButtons(values, String(), String(), String()));
        StopLoop(app);
        DropUnrecordedBlank(app);
        // Before, After and Replace all place the take against an existing line, so at least one
        // line is needed.
        if (store.recordings.CountRecordedLines() == 0)
            TellNoLines(app);
        else
            InsertOrReplace(app, decision);
    } else if (FormFields::Pressed(decision, {u"Delete"})) {
        ZEP::LogIfFailed(DisableFormButtons(values, String(), String(), String()));
        StopLoop(app);
        DropUnrecordedBlank(app);
        // ShownLine clamps the index first, so it is -1 when there are no lines. After a
        // successful removal, a negative answer to the message skips the redisplay. A failed
        // removal redisplays without any message.
        lineIndex = ShownLine(store.recordings.CountRecordedLines());
        if (store.recordings.RemoveRecordedLine(lineIndex) && app.AskBox(NATIVE(u"Line deleted"), true) < 0)
            return nullptr;
        showAudioScreen(false);
    } else if (FormFields::Pressed(decision, {u"Submit All Scenes For Character"})) {
        // Only this branch passes the pressed decision on to DisableFormButtons.
        ZEP::LogIfFailed(DisableFormButtons(values, decision, String(), String()));
        StopLoop(app);
        DropUnrecordedBlank(app);
        Submit(app);
    } else if (FormFields::Pressed(decision, {u"Go To Scene"})) {
        ZEP::LogIfFailed(DisableFormButtons(values, String(), String(), String()));
        app.audioProfile.Write(u"AudioScene", FormFields::Field(values, u"ChosenScene"));
        app.audioProfile.Write(u"AudioCharacter",
                               FormFields::KeptRole(FormFields::Field(values, u"ChosenCharacter")));
        app.audioProfile.Write(u"CurrentAudioScreen", u"1");
        showAudioScreen(false);
    }
    return nullptr;
}

void RecordingActionsFormHandler::PlayButton(TessaryApp& app, String const& decision, int lines)
{
    ProductionStore& store = app.productionStore;
    RehearsalAudio& audio = app.audio;
    if (FormFields::Pressed(decision, {u"Start / Stop Play All"})) {
        // The button toggles: a second press while Play All is on stops the loop instead of
        // starting again.
        if (playAllOn) {
            StopLoop(app);
            playAllOn = false;
            return;
        }
        ZEP::VArray<String, String> files;
        // Lines whose path cannot be read are left out, and the rest keep their order.
        for (int i = 0; i < lines; ++i) {
            String path;
            if (store.recordings.GetRecordedLinePath(i, path))
                files.Add(path);
        }
        playAllOn = true;
        audio.StartRecordingLoop(true);
        audio.deck.StopRunning(false);
        audio.playAll.Request(files);
        return;
    }
    if (FormFields::Pressed(decision, {u"Last"}))
        lineIndex = lines - 1;
    else if (FormFields::Pressed(decision, {u"First"}))
        lineIndex = 0;
    else if (FormFields::Pressed(decision, {u"Previous"}) && lineIndex > 0)
        --lineIndex;
    else if (FormFields::Pressed(decision, {u"Next"}) && lineIndex < lines - 1)
        ++lineIndex;
    else if (FormFields::Pressed(decision, {u"Again"}) && lineIndex == -1)
        lineIndex = 0;
    // The store may have shrunk since the index was set. For example, lineIndex 5 with 3 lines
    // becomes 2.
    if (lineIndex >= lines)
        lineIndex = lines - 1;
    // No run is started without a line to play: an idle playback run would keep the next
    // recording from starting.
    String path;
    if (store.recordings.GetRecordedLinePath(lineIndex, path))
        audio.PlayLine(path);
    // The header names the line now current.
    showAudioScreen(false);
}

int RecordingActionsFormHandler::ShownLine(int lines) const
{
    // Clamps lineIndex into the store's range, or gives -1 when there are no lines. With 4 lines,
    // -1 becomes 0 and 7 becomes 3; with 0 lines the result is -1.
    return lines <= 0 ? -1 : std::min(std::max(lineIndex, 0), lines - 1);
}

void RecordingActionsFormHandler::InsertOrReplace(TessaryApp& app, String const& decision)
{
    ProductionStore& store = app.productionStore;
    RehearsalAudio& audio = app.audio;
    lineIndex = ShownLine(store.recordings.CountRecordedLines());
    String take;
    if (FormFields::Pressed(decision, {u"Replace"})) {
        store.recordings.GetRecordedLinePath(lineIndex, take);
    } else {
        audio.NextTakePath(take);
        indexBeforeBlank = lineIndex;
        if (FormFields::Pressed(decision, {u"After"}))
            ++lineIndex;
        store.recordings.InsertBlankRecordedLine(lineIndex, take);
        pendingBlank = take;
    }
    audio.deck.StopRunning(false);
    // Naming the take makes StartTake record into this file rather than a new numbered one. The
    // run ends after this one take instead of ringing the bell for another.
    audio.namedTake = take;
    audio.StartRecordingLoop(false);
    showAudioScreen(false);
}

void RecordingActionsFormHandler::Submit(TessaryApp& app)
{
    String const character = FormFields::ShownRole(app.audioProfile.Read(u"AudioCharacter"));
    String question = NATIVE(u"Character: ");
    question << character << u".\n" << NATIVE(u"Click Yes to dispatch all recorded scenes to the director.");
    int const answer = app.AskBox(question, false);
    // A negative answer returns without redisplay. Answer 1 dispatches, and any other answer only
    // redisplays the screen.
    if (answer < 0)
        return;
    if (answer == 1) {
        ZEP::ErrorInfo* error = app.productionStore.UploadRecordings();
        if (error) {
            delete error; // logged and shown by the upload
            return;
        }
        // The role's status is marked only after a successful upload, and only when a job is open
        // to give the production code.
        if (app.productionStore.currentJob)
            app.productionStore.recordings.SetRoleRecordingStatus(
                character, app.productionStore.currentJob->ProductionCode, u"Dispatched");
    }
    showAudioScreen(false);
}
