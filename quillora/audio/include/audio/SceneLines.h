// The lines of a scene being walked by the recording loop: the pending lines (owned by the
// rehearsal player) are taken from the head one at a time and moved to the head of the played
// lines, most recent first. The owner keeps them under its lock.
#pragma once

#include <zepgen/Containers.h>
#include <zepgen/String.h>

namespace ZEP {

// A character name and the wave file of its line. "Stage Manager" marks stage business,
// "Prompt" a prompt entry.
using ScriptLine = pair<String, String>;
using ScriptLines = NonSortableVArray<ScriptLine>;

class SceneLines {
public:
    static constexpr char16_t stageManager[] = u"Stage Manager";
    static constexpr char16_t prompt[] = u"Prompt";

    // "Skip Line": moves count lines from pending to played; the line now playing has already
    // left pending and counts as one. Stage business counts only when it is spoken.
    void SkipForward(String currentLine, int count);
    // "Jump Back": moves count lines from played back to pending, one more when the line now
    // playing has to be replayed too. Stage business counts only when it is spoken.
    void SkipBack(String currentLine, int count);

    // Moves the head of pending to the head of played.
    void MoveHeadToPlayed();

    ScriptLines* pending = nullptr; // not owned
    ScriptLines played;

private:
    // Profile "SpeakBusiness" is "Yes".
    static bool BusinessSpoken();
    static void Move(ScriptLines& from, ScriptLines& to, int count, bool speakBusiness);
};

} // namespace ZEP
