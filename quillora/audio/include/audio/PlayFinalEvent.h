// A request to the recording loop: walk a scene. The pending lines (owned by the rehearsal
// player) are taken from the head one at a time and moved to the head of the played lines,
// most recent first. Both lists are changed only under the hub's lock.
#pragma once

#include <zepgen/Containers.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>

namespace ZEP {

// A character name and the wave file of its line. "Stage Manager" marks stage business,
// "Prompt" a prompt entry.
using ScriptLine = pair<String, String>;
using ScriptLines = NonSortableVArray<ScriptLine>;

class PlayFinalEvent : public Event {
public:
    static constexpr char16_t stageManager[] = u"Stage Manager";
    static constexpr char16_t prompt[] = u"Prompt";

    explicit PlayFinalEvent(CritSection* lock)
        : Event(true)
        , lock(lock)
    {
    }

    // "Skip Line": moves count lines from pending to played; the line now playing has already
    // left pending and counts as one. Stage business counts only when it is spoken.
    void SkipForward(String currentLine, int count);
    // "Jump Back": moves count lines from played back to pending, one more when the line now
    // playing has to be replayed too. Stage business counts only when it is spoken.
    void SkipBack(String currentLine, int count);

    // Moves the head of pending to the head of played (under the lock).
    void MoveHeadToPlayed();

    ScriptLines* pending = nullptr; // not owned
    ScriptLines played;
    CritSection* const lock;

private:
    // Profile "SpeakBusiness" is "Yes".
    static bool BusinessSpoken();
    void Move(ScriptLines& from, ScriptLines& to, int count, bool speakBusiness);
};

} // namespace ZEP
