// The rehearsal audio hub of the application: the device manager with its back end, the capture
// and output managers, the recording deck, and the recording loop that records takes, plays
// lines and walks a scene, driven by the events and play requests kept here. The audio devices
// are chosen and opened here too.
#pragma once

#include <functional>

#include "app/QuilloraRecordingDeck.h"
#include "audio/AudioCaptureManager.h"
#include "audio/AudioOutputManager.h"
#include "audio/PlayAllEvent.h"
#include "audio/PlayFinalEvent.h"
#include "audio/PlaySingleLineEvent.h"
#include "audio/QuilloraAudioDeviceManager.h"
#include "audio/SceneLines.h"
#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/SafeItem.h"
#include "zepgen/String.h"
#include "zepgen/Sync.h"

#include <memory>

namespace ZEP {
class AudioManagerImp;
}

class TessaryApp;

class RehearsalAudio {
public:
    // The wave files of spoken character names.
    class NameVoice {
    public:
        virtual ~NameVoice() = default;
        // The file of the spoken text.
        virtual ZEP::String GetSpokenWavPath(ZEP::String text) = 0;
        // Renders the text into that file.
        virtual void SpeakLineToWav(ZEP::String text, ZEP::String language) = 0;
    };

    static constexpr int openingSilenceMs = 5000;
    static constexpr int trailingSilenceMs = 3000;
    // How long StopRecordingLoop waits for the loop's acknowledgement.
    static constexpr int stopWaitMs = 5000;
    // How often the loop looks for a device that failed while it ran.
    static constexpr int deviceCheckMs = 250;
    static constexpr char16_t bellFile[] = u"percussion glockenspiel3.wav";

    explicit RehearsalAudio(TessaryApp& app);
    // Stops the loop and the devices before the deck and the managers go.
    ~RehearsalAudio();
    RehearsalAudio(RehearsalAudio const&) = delete;
    RehearsalAudio& operator=(RehearsalAudio const&) = delete;

    // recordingScript := on; profile "RecordingScript" := "yes" or "no".
    void SetRecordingScript(bool on);

    // ---- audio devices
    // At start-up: true when the remembered devices were opened; false when the program quits
    // (no microphone or no output device) or the devices page is shown.
    bool StartAudioDevices();
    // Remembers the names and gives them to the managers; the devices open with them when
    // audio next starts.
    void OpenAudioDevices(ZEP::String microphone, ZEP::String speaker);
    // mode 1: part of the start-up (nothing is shown when both devices are remembered);
    // mode 0: from the menu.
    void ShowAudioDevicesPage(int mode);

    // ---- the recording loop
    // Starts a run unless one runs: forPlayback before a play request, false to record. True
    // when a run was started. A play request set after this returns is honoured.
    bool StartRecordingLoop(bool forPlayback);
    // Asks the running loop to stop and waits up to stopWaitMs for it. False (logged) when it
    // did not acknowledge in time: its lists and requests are then still in its hands.
    bool StopRecordingLoop();
    // Stops the loop and waits, bounded, for its task to return; false when it did not.
    bool FinishLoop();
    // True while a run goes on.
    bool LoopRunning();
    // Stops the deck and asks the loop to play the file, starting a run when none goes on.
    void PlayLine(ZEP::String file);
    // Stops the deck; a run that played a line alone (PlayLine) ends with it, waited for up to
    // stopWaitMs, instead of waiting for the end of a playback that no longer runs.
    void StopLine();
    // Starts a take into namedTake, or else into the next numbered take.
    ZEP::SafeItem<ZEP::ErrorInfo> StartTake();
    // The next take's path: the job's recordings folder, the number from profile "LineLabelNo"
    // and ".wav"; the number is used up. Empty (nothing used up) when no job is open.
    void NextTakePath(ZEP::String& path);
    // After the user's own line in a scene: the prompt, or the next line; false when the speakers
    // failed (told, the run ended).
    bool AfterOwnLine();
    // The task body of "recordingloop"; argument: the hub.
    static void RecordingLoop(void* argument, ZEP::Event* poolStop);
    static void OnOpeningSilence(void* hub);
    static void OnTrailingSilence(void* hub);

    // Stops the microphone, and the speakers when they play.
    void StopDevices();
    // Replaces the device back end (after a resume) and connects it to the managers.
    void ReplaceBackEnd(ZEP::AudioManagerImp* fresh);
    ZEP::AudioManagerImp* BackEnd() const { return backEnd; }

    TessaryApp& app;
    // The pages a run shows as it ends, set by the application before any run: the audio screen
    // (after a stop, or a take failure told), and after a play-all the line record page (recording)
    // or the line edit page.
    std::function<void()> showAudioScreen;
    std::function<void(bool recording)> showLinesPage;
    // The application's speakers, unless a test puts a voice of its own in their place.
    std::unique_ptr<NameVoice> speakersVoice;
    NameVoice* nameVoice;
    // How long a spoken name may play.
    int nameWaitMs = 30000;

    ZEP::VArray<ZEP::String, ZEP::String> takes;
    ZEP::String currentTake;
    ZEP::CritSection lock{"RehearsalAudio"};
    ZEP::Event playbackDone{true};
    ZEP::Event trailingSilence{true};
    ZEP::Event stopRequest{true};
    ZEP::Event openingSilence{true};
    ZEP::Event loopStopped{true};
    // Set while no loop task is running.
    ZEP::Event loopIdle{true};
    ZEP::PlaySingleLineEvent playSingle{&lock};
    ZEP::PlayAllEvent playAll{&lock};
    // Set for each step of a scene over sceneLines.
    ZEP::PlayFinalEvent playFinal;
    // The scene being walked: the player's list and the lines played from it.
    ZEP::SceneLines sceneLines ZEP_GUARDED_BY(lock);
    bool loopRunning ZEP_GUARDED_BY(lock) = false;
    // The run plays a line alone.
    bool lineAlone ZEP_GUARDED_BY(lock) = false;
    bool startedForPlayback ZEP_GUARDED_BY(lock) = false;
    bool recordingScript = false;
    ZEP::String namedTake;
    ZEP::String promptFile;
    int devicesPageMode = 0;
    QuilloraAudioDeviceManager deviceManager;
    ZEP::AudioCaptureManager captureManager{&deviceManager};
    ZEP::AudioOutputManager outputManager{&deviceManager};
    QuilloraRecordingDeck deck;
    // The file of the scene's line playing now.
    ZEP::String currentLine ZEP_GUARDED_BY(lock);

private:
    struct Run;

    // The loop of one run: waits for its events and hands each to its step until one ends the run.
    void RunLoop(ZEP::Event* poolStop);
    // The steps of a run; each but BeginRun answers one event, and each is false when the run has
    // ended. BeginRun marks the loop running, clears the events and rings the bell of a recording.
    bool BeginRun(Run& run);
    // The user asked the run to stop.
    bool OnStopRequest(Run const& run);
    // The user spoke and fell silent.
    bool OnSilenceAfterSpeech(Run& run);
    bool OnPlaybackEnded(Run& run);
    // Nobody spoke: the take is tried again.
    bool OnNobodySpoke(Run& run);
    bool OnPlayAllNext(Run& run);
    bool OnPlaySingle(Run& run);
    // A device that fails while it runs (unplugged) is noticed within a check.
    bool CheckRunningDevices();
    // One step of a scene; false when the run has ended.
    bool SceneStep(Run& run);
    // Plays the name before a line, waiting at most nameWaitMs; false when a stop of the loop or
    // of the pool came meanwhile, or the speakers failed (run.ended).
    bool PlayName(ZEP::String character, Run& run);
    // Starts a playback. A file that cannot be played is told and counts as played at once;
    // speakers that fail are told once and end the run: false.
    bool Play(ZEP::String file, ZEP::Event* done);
    // A device that failed ends the run and is told once, with the device's words.
    void ReportDeviceFailure(ZEP::ErrorInfo const* error);
    // The run is over.
    void EndRun() ZEP_EXCLUDES(lock);
    void EndRunHeld() ZEP_REQUIRES(lock);
    // A take that could not start, or not be saved, ends the run and is reported once; logged
    // and message are English, the message translated when shown.
    void ReportTakeFailure(ZEP::ErrorInfo const* error,
                           char16_t const* logged = u"The take could not start: ",
                           char16_t const* message = u"The recording could not start.");
    // A take that lost sound (logged with each loss) is told with the milliseconds lost: a line
    // recorded is kept, one spoken in a scene only listened to; neither is taken for whole.
    void TellLostSound(bool scene);
    ZEP::String Profile(char16_t const* entry, ZEP::String defaultValue = ZEP::String()) const;
    void WriteProfile(char16_t const* entry, ZEP::String value) const;
    ZEP::VArray<ZEP::String, ZEP::String> DeviceNames(bool capture);
    void TellAndQuit(char16_t const* message);

    ZEP::AudioManagerImp* backEnd;
};
