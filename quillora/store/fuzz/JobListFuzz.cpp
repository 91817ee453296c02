// Feeds arbitrary bytes as the job list beside two job files through the start's reading: a list
// that is set aside is kept whole, a list made again is written and read back the same, and
// every job file's job is then listed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "framework/testing/TestApp.h"
#include "store/ProductionStore.h"
#include "testsupport/FuzzCheck.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zeputil/AppConfig.h"

namespace {

// Builds a job file's text for a production with the given name and code. Both files written below
// share the name Hamlet and differ only in code, so each code must appear in the list on its own.
std::string JobFile(char const* name, char const* code)
{
    return std::string("<?xml version=\"1.0\"?>\r\n<CastOrCrewJob>\r\n\t<Production>\r\n\t\t<Name>") + name +
        "</Name>\r\n\t\t<ProductionCode>" + code +
        "</ProductionCode>\r\n\t\t<Characters/>\r\n\t\t<Personnel/>\r\n\t\t<Scenes/>\r\n\t</Production>\r\n"
        "\t<CrewCode>C123456789</CrewCode>\r\n</CastOrCrewJob>\r\n";
}

// Members are built in declaration order, so the temp folder exists before the app and store. The
// constructor body runs after the store is built, so the job files are written after it.
struct Folder {
    Folder()
    {
        app.dataFolder = testsupport::ZPath(dir.Root());
        app.appConfig = new ZEP::AppConfig(u"QuilloraJobListFuzz", u"QuilloraJobListFuzz",
                                           testsupport::ZPath(dir.Root()), false);
        delete app.appConfig->CheckExists(false);
        testsupport::WriteFile(dir.Path("Hamlet_Job.xml"), JobFile("Hamlet", "P123456789"));
        testsupport::WriteFile(dir.Path("Hamlet_P987654321_Job.xml"), JobFile("Hamlet", "P987654321"));
    }

    testsupport::TempFolder dir{"quillora-joblist-fuzz"};
    ZEP::testing::TestApp app;
    ZEP::String const noUser;
    ProductionStore store{app, noUser, noUser};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static Folder folder;
    std::string const list = folder.dir.Path("JobNames.cfg");
    std::remove((list + ".damaged").c_str());
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    testsupport::WriteFile(list, bytes);

    folder.store.jobs.Load();
    // A damaged copy's presence is the only sign used to tell whether this input was set aside.
    bool const setAside = folder.dir.Exists("JobNames.cfg.damaged");
    if (setAside) {
        // The set-aside copy must hold this input's bytes unchanged.
        Check(testsupport::ReadFile(list + ".damaged") == bytes);
        ZEP::VArray<ZEP::String> back;
        folder.app.ReadStringList(u"JobNames", back);
        JobEntries const& jobs = folder.store.jobs.entries;
        Check(back.Size() == jobs.Size());
        for (size_t i = 0; i < back.Size() && i < jobs.Size(); ++i) {
            JobEntry read;
            Check(ParseJobEntry(back[i], read) && read == jobs[i]);
        }
        // Each of the two job files' production codes must appear in at least one entry.
        for (char const* code : {"P123456789", "P987654321"}) {
            bool listed = false;
            for (size_t i = 0; i < jobs.Size(); ++i)
                listed = listed || ZEP::ToStdUTF8(jobs[i].productionCode) == code;
            Check(listed);
        }
    } else {
        // When nothing was set aside, the list file must still hold the input bytes.
        Check(testsupport::ReadFile(list) == bytes);
    }
    return 0;
}
