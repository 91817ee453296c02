// Feeds arbitrary text as a job's role recording file through opening, the status and the line
// operations: the current recording is always of the opened character, every wave path lies in
// the recordings folder and is named by a safe line, removing lines touches no file outside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/testing/TestApp.h"
#include "store/ProductionStore.h"
#include "testsupport/FuzzCheck.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zeputil/AppConfig.h"
#include "zepxml/XML.h"

namespace {

// The character whose role recording every input is written as, and whose name the opened document
// must carry.
constexpr char16_t kCharacter[] = u"Lady Macbeth";

struct Job {
    Job()
    {
        app.dataFolder = testsupport::ZPath(dir.Root());
        app.appConfig = new ZEP::AppConfig(u"QuilloraRoleRecordingFuzz", u"QuilloraRoleRecordingFuzz",
                                           testsupport::ZPath(dir.Root()), false);
        // Each of these calls returns an object that is deleted unread; the profile entries set
        // the scene and the character for the recordings.
        delete app.appConfig->CheckExists(false);
        delete app.appConfig->WriteProfileStr(u"Application", u"AudioScene", u"Act 1");
        delete app.appConfig->WriteProfileStr(u"Application", u"AudioCharacter", kCharacter);
        store.currentJob = std::make_unique<ProductionRecord>(u"Play", u"Play", u"W", u"B");
        store.currentJob->ProductionCode = u"P123456789";
        store.GetRecordingsFolder(folder);
        std::filesystem::create_directories(ZEP::ToStdUTF8(folder));
        ZEP::String name;
        store.recordings.GetRoleRecordingFileName(name, kCharacter);
        // The full path of the character's role recording, which each input overwrites.
        file = ZEP::ToStdUTF8(folder) + "/" + ZEP::ToStdUTF8(name);
        // Decoy files that are not the role recording; OutsideKept fails if any line operation
        // removes one.
        for (char const* outside : {"outside.wav", "Recordings/outside.wav", "Recordings/P123456789.wav"})
            testsupport::WriteFile(dir.Path(outside), "keep");
    }

    bool OutsideKept() const
    {
        for (char const* outside : {"outside.wav", "Recordings/outside.wav", "Recordings/P123456789.wav"})
            if (!dir.Exists(outside))
                return false;
        return true;
    }

    testsupport::TempFolder dir{"quillora-rolerecording-fuzz"};
    ZEP::testing::TestApp app;
    ZEP::String const noUser;
    ProductionStore store{app, noUser, noUser};
    ZEP::String folder;
    std::string file;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // Built once and shared by all inputs, so files and store state carry over from one input to
    // the next.
    static Job job;
    ProductionStore& store = job.store;
    // Files set aside by an earlier input would give this one's another name.
    std::remove((job.file + ".damaged").c_str());
    testsupport::WriteFile(job.file, std::string(reinterpret_cast<char const*>(data), size));
    // Drops the document held from the previous input so that the open below reads the file just
    // written.
    store.recordings.document.reset();

    ZEP::String status, date;
    store.recordings.GetRoleRecordingStatus(kCharacter, store.currentJob->ProductionCode, status, date);

    // Whatever the file holds, opening must leave a document naming kCharacter.
    store.recordings.OpenRoleRecording(kCharacter);
    Check(store.recordings.document != nullptr);
    ZEP::XMLTag const* name = store.recordings.document->TopTag()->FindNestedTag(u"CharacterName");
    Check(name && name->GetValue() == kCharacter);

    int const count = store.recordings.CountRecordedLines();
    Check(count >= 0);
    std::string const prefix = ZEP::ToStdUTF8(job.folder) + "/";
    // Runs one step past each end, so indexes -1 and count must both fail and leave path as set;
    // with count 2 the loop tries -1, 0, 1 and 2.
    for (int i = -1; i <= count; ++i) {
        ZEP::String path = u"untouched";
        if (!store.recordings.GetRecordedLinePath(i, path)) {
            Check(path == u"untouched");
            continue;
        }
        std::string const wave = ZEP::ToStdUTF8(path);
        // The path must be prefix, a non-empty line and ".wav": with prefix "R/", "R/12.wav" gives
        // line "12".
        Check(wave.compare(0, prefix.size(), prefix) == 0 && wave.size() > prefix.size() + 4);
        std::string const line = wave.substr(prefix.size(), wave.size() - prefix.size() - 4);
        Check(wave.substr(wave.size() - 4) == ".wav");
        // The line part must be unchanged by MakeFileSafeName, so it holds only letters and digits
        // and cannot lead out of the folder.
        Check(ZEP::ToStdUTF8(MakeFileSafeName(ZEP::FromStdUTF8(line))) == line);
    }

    // Adds a line so that the removal loop below runs at least once, even when the input held
    // none.
    store.recordings.AddRecordedLine(u"1");
    int left = store.recordings.CountRecordedLines();
    // index is set once, before the loop, and only RemoveRecordedLine can change it; each removal
    // must drop the count by exactly one.
    for (int index = left - 1; left > 0; --left) {
        Check(store.recordings.RemoveRecordedLine(index));
        Check(store.recordings.CountRecordedLines() == left - 1);
        Check(index >= 0);
    }
    int index = 0;
    // With every line gone, removing at index 0 must fail.
    Check(!store.recordings.RemoveRecordedLine(index));
    Check(job.OutsideKept());
    store.recordings.SetRoleRecordingStatus(kCharacter, store.currentJob->ProductionCode, u"Dispatched");
    return 0;
}
