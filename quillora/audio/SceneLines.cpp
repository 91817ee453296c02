/*
 * Moves script lines between a pending and a played list, counting skips in spoken lines.
 */
#include "audio/SceneLines.h"

#include <framework/ProxyApp.h>
#include <zeputil/AppConfig.h>

namespace ZEP {

bool SceneLines::BusinessSpoken()
{
    ProxyAppInterface* app = GetApplication();
    if (!app || !app->appConfig)
        return false;
    // Business is spoken only when the setting is exactly Yes; no application or config means not
    // spoken.
    return app->appConfig->GetString(u"Application", u"SpeakBusiness", String()) == String(u"Yes");
}

void SceneLines::Move(ScriptLines& from, ScriptLines& to, int count, bool speakBusiness)
{
    // Each line goes to the front of the other list, so played keeps the latest first; stage
    // manager lines move uncounted unless business is spoken.
    while (count > 0 && from.Size() > 0) {
        ScriptLine const line = from[0];
        to.Insert(line, 0);
        from.Remove(0);
        if (speakBusiness || line.first != String(stageManager))
            --count;
    }
}

void SceneLines::SkipForward(String currentLine, int count)
{
    if (!pending || pending->Size() == 0)
        return;
    // If the head is not the current line, one fewer line is moved forward; skipping back moves
    // one more.
    if ((*pending)[0].second != currentLine)
        --count;
    Move(*pending, played, count, BusinessSpoken());
}

void SceneLines::SkipBack(String currentLine, int count)
{
    if (!pending || played.Size() == 0)
        return;
    if (pending->Size() > 0 && (*pending)[0].second != currentLine)
        ++count;
    Move(played, *pending, count, BusinessSpoken());
}

void SceneLines::MoveHeadToPlayed()
{
    if (!pending || pending->Size() == 0)
        return;
    played.Insert((*pending)[0], 0);
    pending->Remove(0);
}

} // namespace ZEP
