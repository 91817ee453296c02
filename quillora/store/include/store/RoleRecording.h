// The role recordings of the open job: the current one (its file, its scenes and their recorded
// lines, each line a wave in the job's recordings folder named by the line) and the status
// stored in each role's file.
#pragma once

#include <memory>

#include "store/DamagedFiles.h"
#include "store/ProductionRecord.h"
#include "zepgen/String.h"

namespace ZEP {
class BasicApplication;
class XML;
class XMLTag;
} // namespace ZEP

class RoleRecording {
public:
    // app gives the data folder and the profile's "AudioScene"; job is the store's open job
    // (read at each call); damagedFiles tells of files that could not be saved or read.
    RoleRecording(ZEP::BasicApplication& app, std::unique_ptr<ProductionRecord> const& job,
                  DamagedFiles const& damagedFiles);
    ~RoleRecording();
    RoleRecording(RoleRecording const&) = delete;
    RoleRecording& operator=(RoleRecording const&) = delete;

    // Safe production code, "_", the character's name in the recordings folder (CharacterFiles),
    // ".xml".
    void GetRoleRecordingFileName(ZEP::String& name, ZEP::String character) const;
    // status "Required" (or the stored status; "In Progress", translated, while "Required" with a
    // recorded line); date the stored date, else left as given. A missing file is logged.
    void GetRoleRecordingStatus(ZEP::String character, ZEP::String productionCode, ZEP::String& status,
                                ZEP::String& date) const;
    // Sets the stored status of a file that has one; "Dispatched" also stamps the date.
    void SetRoleRecordingStatus(ZEP::String character, ZEP::String productionCode, ZEP::String status);
    // Makes the character's role recording current: kept when it is already, else read from its
    // file, else made anew.
    void OpenRoleRecording(ZEP::String character);
    // A new role recording of the character, written and made current; the write's error.
    [[nodiscard]] ZEP::ErrorInfo* CreateRoleRecording(ZEP::String character);
    // Adds the line (a file-safe name) to scene "AudioScene" once and writes the file of
    // "AudioCharacter".
    void AddRecordedLine(ZEP::String lineName);
    // The lines of scene "AudioScene" of the current role recording.
    int CountRecordedLines() const;
    // The wave of that line; false, path untouched, when there is no such line or its name is
    // not file-safe.
    bool GetRecordedLinePath(int index, ZEP::String& path) const;
    // Writes an empty wave (2 channels, 48000 Hz, 16 bits) at path and puts its line at index of
    // scene "AudioScene", in memory only. Nothing happens when the file name is not file-safe.
    void InsertBlankRecordedLine(int index, ZEP::String path);
    // Removes the line, writes the file and then deletes the line's wave (kept when the write
    // failed); index steps back by one when above 0. False when there was no such line.
    bool RemoveRecordedLine(int& index);

    // The current role recording; null before one is opened.
    std::unique_ptr<ZEP::XML> document;

private:
    // dataFolder/Recordings/<code> of the open job, or empty (ExchangeFolder).
    ZEP::String RecordingsFolder() const;
    // The profile's "AudioScene"; empty without a configuration.
    ZEP::String AudioScene() const;
    // Recordings folder, separator, safe code, "_", safe character, ".xml"; empty without a
    // recordings folder.
    ZEP::String RoleRecordingPath(ZEP::String productionCode, ZEP::String character) const;
    // The Scene of "AudioScene" in the current role recording, or null (no open job, no
    // current role recording, no such scene); the recordings folder comes with it.
    ZEP::XMLTag* CurrentScene(ZEP::String& folder) const;

    ZEP::BasicApplication& app;
    std::unique_ptr<ProductionRecord> const& job;
    DamagedFiles const& damagedFiles;
};
