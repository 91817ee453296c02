// The job's audio screens: the recording side (scene and character, line record and line edit
// pages) and the player side (missing mix, choice of scene and role, line player), each framed
// as an audio page by the mixer screens.
#pragma once

#include "framework/PageWriter.h"

class AudioProfile;
class MixerScreens;
class ProductionStore;
class RehearsalAudio;
class TessaryApp;

class AudioScreens {
public:
    AudioScreens(TessaryApp& app, ProductionStore& productionStore, AudioProfile& audioProfile,
                 RehearsalAudio& audio, MixerScreens& mixerScreens);
    AudioScreens(AudioScreens const&) = delete;
    AudioScreens& operator=(AudioScreens const&) = delete;

    // The job's audio screen: the recording side or the player side by the hub's flag. A screen
    // number out of range shows the first screen; without a job, the production's screen.
    void ShowAudioScreen(bool recordingRunning);
    // The recording side: scene and character, the line record page (showing "Pause" while
    // recording) and the line edit page.
    void ShowAudioSelectionPage();
    void ShowLineRecordPage(bool recording);
    void ShowLineEditPage();
    // The player side: the missing-mix page, the choice of scene and role, the line player.
    void ShowGetMissingMixPage();
    void ShowPlayerSelectionPage();
    void ShowLinePlayerPage();
    // Whether the job's member has lines to record: a principal role or the stage manager's.
    bool RecordsInJob() const;
    // The recording side of the job's audio screen ("Record Roles"), a playing scene stopped
    // first: a line is recorded again after the mix came as before it.
    void RecordRoles();
    // Its button, for the end of a page's form.
    static ZEP::PageWriter RecordRolesButton();

private:
    TessaryApp& app;
    ProductionStore& productionStore;
    AudioProfile& audioProfile;
    RehearsalAudio& audio;
    MixerScreens& mixerScreens;
};
