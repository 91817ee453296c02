// The director's mixer screens: scene choice, character choice, the spoken line (each also for
// an insertion) and the scene's mix, chosen by profile "CurrentMixerScreen"; and the frame of every
// audio page, the job's too. The mixer screen is built on a pool task, which the owner waits for
// (WaitForTasks) before anything the task uses goes.
#pragma once

#include <functional>

#include "framework/PageWriter.h"
#include "framework/WebFormHandler.h"
#include "platform/locks/ThreadSafety.h"
#include "zepgen/Containers.h"
#include "zepgen/String.h"
#include "zepgen/Sync.h"

class AudioProfile;
class HelpPages;
class ProductionRecord;
class ProductionStore;
class RehearsalAudio;
class TessaryApp;

class MixerScreens {
public:
    MixerScreens(TessaryApp& app, ProductionStore& productionStore, AudioProfile& audioProfile,
                 RehearsalAudio& audio, HelpPages& helpPages);
    MixerScreens(MixerScreens const&) = delete;
    MixerScreens& operator=(MixerScreens const&) = delete;

    // The production's mixer screen, built on a pool task "LocalThread"; returns at once.
    void ShowCurrentProductionAudioScreen();
    // The body of that task: the mixer page of "CurrentMixerScreen" (the first for one out of
    // range), a message without a production, the recordings page without received lines.
    void ShowMixerScreen();
    void ShowMixAudioSelectionPage();
    void ShowMixCharacterSelectionPage(bool insertion);
    void ShowMixSpokenLinePage(bool insertion);
    void ShowMixPlayLinesPage();
    // The characters of the wave files in the production's Mixings folder, sorted, without
    // duplicates, each by its name unchanged (NextLines::ListMixableCharacters).
    void GetMixedCharacters(ZEP::VArray<ZEP::String>& characters);
    // An audio page: the template with the record's name in its subtitle, addition put before
    // the subtitle's end, edit applied, the fields filled from values,
    // shown as the current page; helpScreen (above 0) becomes the current help screen.
    void ShowAudioPage(ZEP::String page, ProductionRecord const* record, ZEP::PageWriter const& addition,
                       ZEP::WebFormHandler::StringMap const& values, int helpScreen,
                       std::function<void(ZEP::String&)> const& edit = nullptr);
    // Waits until no mixer screen task handed over runs; the pool must take no new task by then.
    void WaitForTasks();

    // The spoken line page hides its "use line" part (set again as the character page shows).
    bool hideUseLine = true;

private:
    static void MixerScreenTask(void* screens, ZEP::Event* stop);
    void MixerTaskEnded();

    TessaryApp& app;
    ProductionStore& productionStore;
    AudioProfile& audioProfile;
    RehearsalAudio& audio;
    HelpPages& helpPages;
    // The mixer screen tasks handed to the pool and not yet ended, and an event set while there
    // are none: they build pages from the application, which waits for them before it goes.
    ZEP::CritSection mixerTaskSection{"MixerScreens::mixerTaskSection"};
    int mixerTasks ZEP_GUARDED_BY(mixerTaskSection) = 0;
    ZEP::Event mixerTasksIdle{true};
};
