// The user's productions and jobs: a face over the store's parts (the damaged files, the
// settings, the two lists, the e-mails, the service's copy, the editing, the commit, the role
// recordings, the next lines, the mix and the playback description), holding what they share
// (the open production and the open job with the paths of their files) and the operations that
// span them. It reaches the data folder, the configuration store and the string lists through
// the application it is given; it knows nothing of pages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/PageWriter.h"
#include "store/CharacterFiles.h"
#include "store/DamagedFiles.h"
#include "store/ExchangeFolder.h"
#include "store/ExchangeScreens.h"
#include "store/FileSafeName.h"
#include "store/JobList.h"
#include "store/ListEntries.h"
#include "store/MixFile.h"
#include "store/NextLines.h"
#include "store/OpenProductionView.h"
#include "store/Notifications.h"
#include "store/PlaybackScript.h"
#include "store/ProductionCommit.h"
#include "store/ProductionEditing.h"
#include "store/ProductionList.h"
#include "store/ProductionRecord.h"
#include "store/RoleRecording.h"
#include "store/ServiceCopy.h"
#include "store/ServiceEndpoints.h"
#include "store/SettingsWriter.h"
#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {
class BasicApplication;
class XML;
class XMLTag;
} // namespace ZEP

class TransferPackage;

class ProductionStore {
    ZEP::BasicApplication& app;
    ZEP::String const& userEmail;
    ZEP::String const& deviceCode;

public:
    // userEmail and deviceCode are the application's own texts ("Rg" and "DeviceID" of every
    // request); they must outlive the store.
    ProductionStore(ZEP::BasicApplication& app, ZEP::String const& userEmail, ZEP::String const& deviceCode);
    ~ProductionStore();
    ProductionStore(ProductionStore const&) = delete;
    ProductionStore& operator=(ProductionStore const&) = delete;

    // ---- what the parts share: the screens, the open production or job and their files
    // What the exchanges show; null shows nothing.
    ExchangeScreens* screens = nullptr;
    ExchangeScreens& Screens() const { return screens ? *screens : ExchangeScreens::Silent(); }
    std::unique_ptr<ProductionRecord> currentProduction;
    ZEP::String productionXmlPath;
    ZEP::String committedXmlPath;
    std::unique_ptr<ProductionRecord> currentJob;
    ZEP::String jobXmlPath;

    // ---- the parts, each holding its own state and given only what it uses
    // Tells of files that could not be saved or read, in the screens above.
    DamagedFiles damagedFiles{screens};
    // Writes the settings, telling a failure once.
    SettingsWriter settings{app, damagedFiles};
    // The production list and the job list.
    ProductionList productions{app, userEmail, deviceCode, screens, damagedFiles, settings};
    JobList jobs{app, damagedFiles};
    // E-mails to the open production's cast and crew.
    Notifications notifications{app, userEmail, deviceCode, currentProduction};
    // The open production as the parts below read it.
    OpenProductionView openProduction{
        app, userEmail, deviceCode, currentProduction, productionXmlPath, committedXmlPath};
    // Taking the service's copy of the open production.
    ServiceCopy serviceCopy{openProduction, productions, damagedFiles, settings};
    // Editing the open production.
    ProductionEditing editing{currentProduction, productionXmlPath, damagedFiles};
    // Committing the open production.
    ProductionCommit commit{openProduction, screens, productions, notifications, serviceCopy};
    // The role recordings of the open job.
    RoleRecording recordings{app, currentJob, damagedFiles};
    // The received lines the mixer steps through in the open production.
    NextLines nextLines{app, currentProduction, damagedFiles};
    // The open production's mix.
    MixFile mix{app, currentProduction, nextLines, damagedFiles};
    // The open job's playback description.
    PlaybackScript playback{app, currentJob};

    // ---- operations that span the parts
    // The production file and the committed file of the production with that OriginalName:
    // <safe name>_Production.xml, or, when those files hold another production (of another code,
    // or of none), <safe name>_<code>_Production.xml; likewise "_Committed.xml".
    void SetProductionPaths(ZEP::String originalName, ZEP::String productionCode = ZEP::String());

    // Folders of the recordings and mix exchange, not created here. Each is empty when its
    // production or job is not open, or when that record's code is empty or holds anything
    // but letters and digits (the code comes from outside and must not lead out of the folder).
    void GetRecordingsFolder(ZEP::String& path) const;
    void GetMixingsFolder(ZEP::String& path) const;
    void GetPlaybacksFolder(ZEP::String& path) const;
    void GetMixXmlPath(ZEP::String& path) const;

    // The wizard's progress on the open production, "yes" or "no" in the profile; a failed
    // write is ignored.
    void SetCharactersFinished(bool finished);
    void SetPersonnelFinished(bool finished);
    void SetRolesFinished(bool finished);
    void SetPrincipalsFinished(bool finished);
    void SetScenesFinished(bool finished);
    // True while "CharactersFinished" reads "no" (a missing entry is written back as "no").
    bool CharactersNotFinished();

    // Writes the open production to the production file under the top tag "QuilloraProduction",
    // replacing the file; the writer's error, or an error when no production is open.
    [[nodiscard]] ZEP::ErrorInfo* WriteProductionXml();
    // The same to another file (the committed copy).
    [[nodiscard]] ZEP::ErrorInfo* WriteProductionXml(ZEP::String const& path);

    // ---- the production list and the open production
    // Opens the production of that OriginalName (and code, when known) from its file, or
    // downloads it when there is none. A failed download leaves the open production, its paths
    // and the open job as they were and gives the error; with no production open, the profile's
    // "Production", "OriginalProduction" and "OpenProductionCode" are emptied.
    [[nodiscard]] ZEP::ErrorInfo* OpenProduction(ZEP::String originalName,
                                                 ZEP::String productionCode = ZEP::String());
    // Removes the new files that writes killed before they were complete left in the data
    // folder, its "Downloads" and the folders of its "Recordings", "Mixings" and "Playbacks".
    void RemoveStaleTemporaries() const;

    // ---- jobs
    // Fetches the job of the codes, writes the job file, writes the job list with the job's entry
    // (added when there is no equal one), opens the job (closing the production) and opens the
    // role recordings of the user's principal roles and of "Stage Manager". recordingScript
    // tells whether any was opened; the caller sets the audio hub from it and shows the office
    // report. A file that could not be written leaves the list in memory as it was and sets
    // unsaved (when given): the error then names the file. A refusal of the service sets refused
    // (when given) and the error is its reason, translated.
    [[nodiscard]] ZEP::ErrorInfo* AcceptInvitation(ZEP::String productionCode, ZEP::String crewCode,
                                                   bool& recordingScript, bool* unsaved = nullptr,
                                                   bool* refused = nullptr);
    // Opens an accepted job from its file, closing the production; the job's recordings folder is
    // made when missing. The job (a name, or a whole job list entry) is looked up in the job list
    // exactly; the first entry of that name gives the production code that finds its file.
    [[nodiscard]] ZEP::ErrorInfo* OpenJob(ZEP::String jobName);
    // Fetches the chosen job (a job list entry, or a job's name) again and rewrites its file; the
    // open job is opened again when it is that job. An error when nothing matches exactly, when
    // the entry cannot be split, or when the request or the write fails.
    [[nodiscard]] ZEP::ErrorInfo* UpdateJob(ZEP::String chosen);

    // ---- the open production's recordings on the web service
    // Adds each role to notSupplied, upToDate or updated at its sorted place; a failed request
    // told as FailedRequestText tells it, an answer without statuses as such.
    [[nodiscard]] ZEP::ErrorInfo* QueryRecordingStatuses(ZEP::VArray<ZEP::String>& notSupplied,
                                                         ZEP::VArray<ZEP::String>& upToDate,
                                                         ZEP::VArray<ZEP::String>& updated);

    // ---- creating and renaming a production
    // A new open production (the progress flags "no"), first in the production list. Its file is
    // written first: a production whose file could not be written is told once, by its cause,
    // and neither listed nor opened (false), the production open before staying open.
    bool CreateProduction(ZEP::String name, ZEP::String writer, ZEP::String book);
    // The original name a new production of that name takes: the name itself unless a listed
    // production's original name or stored files take it.
    ZEP::String FreeOriginalName(ZEP::String name) const;
    // The record gets newName; its list entry moves to the end under that name. OriginalName,
    // the file names and the service's identity stay.
    void RenameProduction(ProductionRecord& record, ZEP::String newName);

    // ---- office reports
    // The report of the open production as HTML: what is missing before a commit, the state of
    // the cast's recordings and a summary of cast, crew and scenes. Its action buttons are
    // appended to, or put in front of, buttons. Names and texts are escaped.
    ZEP::PageWriter& BuildProductionReport(ZEP::PageWriter& text, ZEP::PageWriter& buttons);
    // The report of the open job as HTML; mixUpdates is the application's list of mix downloads
    // ("<production code> <date> - <time>").
    ZEP::PageWriter& BuildJobReport(ZEP::PageWriter& text,
                                    ZEP::VArray<ZEP::String, ZEP::String> const& mixUpdates);

    // ---- the production mix and the job's mix on the web service
    // A take has been written: into the open production's mix under "AudioScene" and
    // "AudioCharacter", else into the current role recording.
    void OnLineRecorded(ZEP::String lineName);
    // Sends the open production's mix; see the mix exchange for the results. Every failure is
    // shown: one before sending by its cause (a damaged wave by its line and file) and returned.
    [[nodiscard]] ZEP::ErrorInfo* UploadMix();
    // Packs the open production's mix into package, which works in folder (its Mixings folder):
    // the description and the waves of the lines it names, in document order.
    [[nodiscard]] ZEP::ErrorInfo* PackMix(ZEP::String const& folder, TransferPackage& package);
    // Fetches and unpacks the open job's mix into its Playbacks folder; true when it arrived.
    // A download that fails part-way leaves the mix that was there.
    bool DownloadJobMix();
    // True when the open job's playback description is there; makes the Playbacks folder.
    bool HasDownloadedMix();
    // Told the job's production code when its mix has arrived (the application keeps the time).
    std::function<void(ZEP::String)> mixDownloaded;

    // ---- recordings exchange
    // Packs the role recording of "AudioCharacter" of the open job with its lines and sends it to
    // the web service piece by piece; null when every piece was accepted. A failure is logged,
    // shown (a damaged take by its line and file, a failed sending as FailedRequestText tells it),
    // and returned naming the piece that failed; the role's status is the caller's to set.
    [[nodiscard]] ZEP::ErrorInfo* UploadRecordings();
    // For the submitted recordings page of the open production: downloads "updated1", "updated2",
    // ... into the mixings folder and then, when all arrived, reminds the principal of
    // "outstanding1", ... (the stage manager for "Stage Manager"); shows the outcome and then
    // the customise page.
    void GetRecordingsAndSendReminders(ZEP::Map<ZEP::String, ZEP::String> const& parameters);
    // Unpack a received ".dat" in folder; the transfer name is the dat name up to its last dot,
    // or without its last four characters.
    [[nodiscard]] static ZEP::ErrorInfo* UnpackRecordingFile(ZEP::String folder, ZEP::String datName);
    [[nodiscard]] static ZEP::ErrorInfo* UnpackMixFile(ZEP::String folder, ZEP::String datName);
    // The text that tells the user of a failed download: a write the disk refused by its cause,
    // else as any failed request (FailedRequestText).
    ZEP::String DownloadProblemText(ZEP::ErrorInfo const& error) const;
    // A line and its wave file, each on a line of its own, for a message about a damaged take.
    static ZEP::String LineAndFile(ZEP::String const& line, ZEP::String const& wave);

private:
    // Reads the job file and makes it the open job (jobXmlPath := path), closing the production,
    // naming the job (its list entry when it has one) in the profile, setting help screen 7 and
    // making its recordings folder; on an error nothing changes, but a file that is there and
    // holds no readable job is set aside and told.
    [[nodiscard]] ZEP::ErrorInfo* OpenJobFile(ZEP::String path, ZEP::String jobName);
    // Makes the record, read from the job file at path or from the reply written there, the open
    // job as OpenJobFile does.
    void KeepJob(ZEP::String path, ZEP::String jobName, std::unique_ptr<ProductionRecord> record);
    ZEP::String AudioEntry(char16_t const* entry) const;
    void WriteFlag(char16_t const* entry, bool finished);
    // The steps of OpenProduction. Reads the production file into record, or, when there is none
    // or it is damaged (set aside, the committed copy taken instead when there is one), downloads
    // it (download); committed tells whether a committed copy was taken or written.
    [[nodiscard]] ZEP::ErrorInfo* ReadOrDownloadProduction(ZEP::String const& originalName,
                                                           ZEP::String const& productionCode,
                                                           ProductionRecord& record, bool& committed,
                                                           bool& download);
    // Makes the record the open production, closing the job, and names it in the profile.
    void KeepOpenedProduction(std::unique_ptr<ProductionRecord> record, ZEP::String const& originalName);
    // Ends a commit whose answer never came and takes the service's copy when it was committed
    // elsewhere since, telling what happened; nothing for a production never committed.
    void CatchUpWithService();
    // Receives the job's mix aside and then puts it in place; ready is cleared when the service
    // has no mix yet.
    [[nodiscard]] ZEP::ErrorInfo* ReceiveJobMix(ZEP::String const& folder, bool& ready);
};
