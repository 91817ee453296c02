// The forms of the recording side of the audio screen ("recordingselection.htm" and
// "line_record.htm", submitted to "audioactions_placeholder.htm"): record takes, step through
// and play the recorded lines, re-record, insert and delete lines, submit them to the director.
#pragma once

#include <functional>

#include "framework/WebFormHandler.h"

class TessaryApp;

class RecordingActionsFormHandler : public ZEP::WebFormHandler {
public:
    RecordingActionsFormHandler();

    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;

    // While the loop is idle: a line inserted by "Before" or "After" whose take was never
    // recorded is taken out again, and the current line goes back to where it was.
    void DropUnrecordedBlank(TessaryApp& app);

    // The current line of the scene; -1 none.
    int lineIndex = -1;
    // The line the page names and the buttons act on among lines: the current one within the
    // scene's lines, the first before any is chosen; -1 for no lines.
    int ShownLine(int lines) const;
    // "Start / Stop Play All" has started a list.
    bool playAllOn = false;
    // The audio screen the forms go back to (whether the recording runs), set by the application.
    std::function<void(bool recordingRunning)> showAudioScreen;

private:
    // Stops the recording loop when it runs.
    static void StopLoop(TessaryApp& app);
    // The no-lines message, then the audio screen.
    void TellNoLines(TessaryApp& app);
    void PlayButton(TessaryApp& app, ZEP::String const& decision, int lines);
    void InsertOrReplace(TessaryApp& app, ZEP::String const& decision);
    void Submit(TessaryApp& app);

    // The file of the blank line waiting for its take, and the current line before it came.
    ZEP::String pendingBlank;
    int indexBeforeBlank = -1;
};
