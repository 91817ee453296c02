// The forms of the rehearsal player ("lineplayer.htm" and "playerselection.htm", submitted to
// "player_placeholder.htm"): the scene's play list handed to the recording loop, pausing,
// continuing, prompting, and skipping forward and back with presses gathered for 800 ms.
#pragma once

#include <functional>

#include "framework/WebFormHandler.h"
#include "store/ProductionStore.h"
#include "zepgen/Sync.h"

class TessaryApp;

class PlayerActionsFormHandler : public ZEP::WebFormHandler {
public:
    // How long the skip buttons wait for another press.
    static constexpr unsigned skipQuietMs = 800;

    PlayerActionsFormHandler();
    // Ends a waiting skip task first.
    ~PlayerActionsFormHandler() override;

    // "Prompt Now" is honoured only when the last line taken from the list is the user's own.
    void CheckParameters(StringMap const& params, StringMap& bad_messages) override;
    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;

    // Takes the skip count (cleared), moves the lists by it and (re)starts the scene.
    void ApplySkips() ZEP_REQUIRES(skipLock);
    // The task "SkipManagementTask": applies the skips once no press came for skipQuietMs.
    static void SkipManagementTask(void* handler, ZEP::Event* poolStop);

    // The scene's play list; the loop's pending lines.
    PlaybackScript::PlaybackList sceneList;
    bool promptAllowed = false;
    bool listStale = true;
    ZEP::CritSection skipLock{"PlayerSkips"};
    unsigned lastSkipPress ZEP_GUARDED_BY(skipLock) = 0;
    // A skip task is waiting.
    bool skipTaskRunning ZEP_GUARDED_BY(skipLock) = false;
    // Set under skipLock: the waiting skip task applies nothing.
    ZEP::Event skipCancel{true};
    int skipCount ZEP_GUARDED_BY(skipLock) = 0;
    // Called on the skip task once it has decided to apply the skips, just before it does (a
    // test holds the task there).
    std::function<void()> skipsDecided;
    // Set while no skip task runs.
    ZEP::Event skipIdle{true};

private:
    void MoveByCount(int count);
    // Builds the scene's list anew into sceneList and points the loop at it; the loop must be
    // stopped. False (with a message) when the scene has no lines in the mix.
    bool RebuildList(TessaryApp& app);
    // The question before a mathetic start: true to go on.
    static bool ConfirmMathetic(TessaryApp& app, bool& answered);
    bool SetOption(TessaryApp& app, StringMap const& values);
    // The lists belong to the loop until it has stopped: stops a running scene. False when the
    // form is done: a pause without a scene, a continue of a running one, or a loop that did not
    // stop (the player page shown again).
    bool StopScene(TessaryApp& app, ZEP::String const& decision);
    void PressSkip(TessaryApp& app, bool forward) ZEP_REQUIRES(skipLock);
};
