// Every file of the store survives a kill at any moment and a full disc: killed with SIGKILL at
// 50 random moments while writing (half of them on a slow disc), the file is the old or the new
// one and the program reads it again at its next start with nothing lost; a full disc keeps the
// old file and the user is told which file was not saved. A mix killed while it is packed keeps
// its files, and its package is whole or absent.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/DurableWrite.h"
#include "store/TransferPackage.h"
#include "support/ShownScreens.h"
#include "support/StoreFixture.h"
#include "support/Takes.h"
#include "testsupport/Environment.h"
#include "testsupport/KillLoop.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/Native.h"

using namespace storetest;
using ZEP::String;

namespace {

constexpr char kCode[] = "P123456789";
char16_t const* const kNames[] = {u"Lady Macbeth", u"O'Brien", u"Zoë", u"Офелия", u"Ophélie", u"Müller"};

String Numbered(char16_t const* name, int n) { return String(name) + u" " + Z(std::to_string(n)); }

class KilledWritesTest;

// The writes of a killed writer need no sync, which only a power cut needs; every other kill
// comes on a slow disc.
void UseDiscOfKill(int kill)
{
    platform::files::DurableWriteTestHook hook;
    if (kill % 2) {
        hook.chunk = 512;
        hook.pauseMicroseconds = 100;
    }
    hook.sync = false;
    platform::files::SetDurableWriteTestHook(hook);
}

struct Writer {
    char const* name;
    char const* file; // in the data folder
    std::function<void(KilledWritesTest&)> prepare;
    // Adds item n and writes the file, as the program does.
    std::function<void(KilledWritesTest&, int n)> write;
    // What the program reads of the file when it starts again: the number of items, -1 for none.
    std::function<int(KilledWritesTest&)> reopen;
};

void PrintTo(Writer const& writer, std::ostream* out) { *out << writer.name; }

class KilledWritesTest : public StoreFixture, public ::testing::WithParamInterface<Writer> {
public:
    using StoreFixture::app;
    using StoreFixture::store;

    void SetUp() override
    {
        StoreFixture::SetUp();
        app.dataFolder = testsupport::ZPath(data.Root());
        store.screens = &screens;
        SetProfile(u"AudioScene", u"Act 1");
        SetProfile(u"AudioCharacter", u"Lady Macbeth");
        GetParam().prepare(*this);
    }
    void TearDown() override
    {
        platform::files::SetDurableWriteTestHook({});
        StoreFixture::TearDown();
    }

    // An open production of 80 persons and three scenes, with a code.
    void OpenHamlet()
    {
        store.CreateProduction(u"Hamlet", u"W. Shakespeare", u"Arden");
        store.currentProduction->ProductionCode = Z(kCode);
        for (int i = 0; i < 80; ++i)
            store.editing.AddPerson(Numbered(kNames[i % 6], i), Z("p" + std::to_string(i) + "@example.org"));
        for (char16_t const* scene : {u"Act 1", u"Act 2", u"Act 3"})
            store.editing.AddScene(scene);
        std::filesystem::create_directories(data.Dir() / "Mixings" / kCode);
    }

    // A job whose role recording of Lady Macbeth lists 2,000 lines.
    void OpenJobWithRecording()
    {
        store.currentJob = std::make_unique<ProductionRecord>(u"Macbeth", u"Macbeth", u"W", u"B");
        store.currentJob->ProductionCode = Z(kCode);
        std::filesystem::create_directories(data.Dir() / "Recordings" / kCode);
        store.recordings.OpenRoleRecording(u"Lady Macbeth");
        ZEP::XMLTag* scene = store.recordings.document->TopTag()->FindNestedTag(u"Scenes")->NestTag(
            u"Scene", String(), u"Name", u"Act 1");
        for (int i = 0; i < 1999; ++i)
            scene->NestTag(u"Line", Z("take" + std::to_string(i)));
        store.recordings.AddRecordedLine(u"take1999");
    }

    // Entries of the string list that the program can use.
    int ListEntries(char16_t const* list, bool jobs)
    {
        ZEP::VArray<String, String> entries;
        app.ReadStringList(list, entries);
        int usable = 0;
        store.jobs.entries.DestroyAll();
        store.productions.entries.DestroyAll();
        for (size_t i = 0; i < entries.Size(); ++i) {
            JobEntry job;
            ProductionEntry production;
            if (jobs && ParseJobEntry(entries[i], job))
                store.jobs.entries.Add(job);
            else if (!jobs && ParseProductionEntry(entries[i], production))
                store.productions.entries.Add(production);
            else
                continue;
            usable += jobs || production.originalName.Right(1) == u"!";
        }
        return entries.Size() == 0 ? -1 : usable;
    }

    testsupport::TempFolder data{"quillora-store", testsupport::KillLoopBase()};
    ShownScreens screens;
};

Writer const kWriters[] = {
    {"JobList", "JobNames.cfg",
     [](KilledWritesTest& t) {
         for (int i = 0; i < 100; ++i)
             t.store.jobs.entries.Add({Numbered(u"Hamlet", i), u"P" + Z(std::to_string(100000 + i)), u"C1"});
         delete t.store.jobs.Write(t.store.jobs.entries);
     },
     [](KilledWritesTest& t, int n) {
         t.store.jobs.entries.Add({Numbered(u"Zoë's Play", n), u"P" + Z(std::to_string(n)), u"C2"});
         delete t.store.jobs.Write(t.store.jobs.entries);
     },
     [](KilledWritesTest& t) { return t.ListEntries(u"JobNames", true); }},
    {"ProductionList", "ProductionNames.cfg",
     [](KilledWritesTest& t) {
         for (int i = 0; i < 100; ++i)
             t.store.productions.entries.Add({Numbered(u"Офелия", i), u"Original!", String()});
         delete t.store.productions.Write(t.store.productions.entries);
     },
     [](KilledWritesTest& t, int n) {
         t.store.productions.entries.Add({Numbered(u"O'Brien", n), u"Original!", String()});
         delete t.store.productions.Write(t.store.productions.entries);
     },
     [](KilledWritesTest& t) { return t.ListEntries(u"ProductionNames", false); }},
    {"ProductionFile", "Hamlet_Production.xml", [](KilledWritesTest& t) { t.OpenHamlet(); },
     [](KilledWritesTest& t, int n) { t.store.editing.AddScene(Numbered(u"Scène", n)); },
     [](KilledWritesTest& t) {
         ZEP::ErrorInfo* error = t.store.OpenProduction(u"Hamlet");
         bool const opened = !error && t.store.currentProduction->Personnel.Size() == 80;
         delete error;
         return opened ? static_cast<int>(t.store.currentProduction->Scenes.Size()) : -1;
     }},
    {"RoleRecordingFile", "Recordings/P123456789/P123456789_LadyMacbeth.xml",
     [](KilledWritesTest& t) { t.OpenJobWithRecording(); },
     [](KilledWritesTest& t, int n) { t.store.recordings.AddRecordedLine(Z("line" + std::to_string(n))); },
     [](KilledWritesTest& t) {
         t.store.recordings.document.reset();
         t.store.recordings.OpenRoleRecording(u"Lady Macbeth");
         return t.store.recordings.CountRecordedLines();
     }},
    {"MixFile", "Mixings/P123456789/P123456789_mix.xml",
     [](KilledWritesTest& t) {
         t.OpenHamlet();
         for (int i = 0; i < 200; ++i)
             delete t.store.mix.AppendMixLine(u"Act 1", kNames[i % 6], Z("mixed" + std::to_string(i)));
     },
     [](KilledWritesTest& t, int n) { t.store.OnLineRecorded(Z("line" + std::to_string(n))); },
     [](KilledWritesTest& t) {
         int const lines = t.store.mix.CountMixLines(String());
         return lines > 0 ? lines : -1;
     }},
    {"NextLinesList", "Mixings/P123456789/nextlines.cfg",
     [](KilledWritesTest& t) {
         t.OpenHamlet();
         for (int i = 0; i < 50; ++i)
             t.store.nextLines.SaveNextLine(u"Act 1", Numbered(u"Ophélie", i), i);
     },
     [](KilledWritesTest& t, int n) {
         t.store.nextLines.SaveNextLine(u"Act 2", Numbered(u"Müller", n), n % 7);
     },
     [](KilledWritesTest& t) {
         t.store.nextLines.LoadNextLines();
         int entries = 0;
         for (size_t s = 0; s < t.store.nextLines.unmixedLineIndexMap.Size(); ++s)
             entries += static_cast<int>(t.store.nextLines.unmixedLineIndexMap.ValueAt(s).Size());
         return entries > 0 ? entries : -1;
     }},
};

TEST_P(KilledWritesTest, KilledAtRandomMomentsNothingIsLost)
{
    Writer const& writer = GetParam();
    int kill = 0;
    int held = writer.reopen(*this);
    ASSERT_GT(held, 0);
    std::string const failure = testsupport::KillLoop(
        50,
        [&](unsigned round) {
            UseDiscOfKill(kill);
            writer.write(*this, kill * 10000 + static_cast<int>(round));
        },
        [&] {
            int const read = writer.reopen(*this);
            EXPECT_GE(read, held) << "after kill " << kill << (kill % 2 ? " on a slow disc" : "");
            held = std::max(held, read);
            ++kill;
        });
    ASSERT_EQ(failure, "");
    // The program goes on writing the file; what the killed writers left beside it is removed by
    // the next write of the file, and of any other file at the next start.
    writer.write(*this, 999999);
    EXPECT_EQ(writer.reopen(*this), held + 1);
    std::filesystem::path const file = data.Path(writer.file);
    auto left = [&](std::string const& of) {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(file.parent_path())) {
            std::string const name = entry.path().filename().string();
            bool const beside =
                of.empty() ? name.find(".~") != std::string::npos : name.rfind(of + ".~", 0) == 0;
            if (beside && name.size() > 4 && name.substr(name.size() - 4) == ".tmp")
                names.push_back(name);
        }
        return names;
    };
    EXPECT_EQ(left(file.filename().string()), std::vector<std::string>{});
    pid_t const ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    testsupport::WriteFile(
        (file.parent_path() / ("Zoë's take.wav.~" + std::to_string(ended) + "-1.tmp")).string(), "x");
    store.RemoveStaleTemporaries();
    EXPECT_EQ(left(""), std::vector<std::string>{});
}

// A write the disk refuses keeps the old file and is told by its own cause: a full disk, no
// permission, a read-only disk, a name the disk cannot hold; the last in Italian.
TEST_P(KilledWritesTest, ARefusedWriteKeepsTheOldFileAndTellsItsCause)
{
    Writer const& writer = GetParam();
    struct Cause {
        int err;
        char const* told;
        char const* language;
    } const causes[] = {
        {ENOSPC, "The disk is full. Please make room on it and try again.", ""},
        {EACCES, "The program may not write to this folder.", ""},
        {EROFS, "The disk can only be read. Make it writable, then try again.", ""},
        {ENAMETOOLONG, "The disk cannot hold a file of this name.", ""},
        {EROFS, "Il disco è di sola lettura. Rendilo scrivibile, poi riprova.", "Italian"},
    };
    std::shared_ptr<void> const english(nullptr, [](void*) {
        ZEP::Map<String, String> none("native");
        ZEP::UseNativeStrings(none);
    });
    for (Cause const& cause : causes) {
        int const n = static_cast<int>(&cause - causes) * 2 + 1;
        SCOPED_TRACE(std::strerror(cause.err) + std::string(" ") + cause.language);
        if (*cause.language) {
            ZEP::Map<String, String> translated("native");
            ZEP::ReadNativeStrings(
                Z(testsupport::Env("QUILLORA_SOURCE_DIR") + "/web/translations/" + cause.language + ".txt"),
                translated);
            ZEP::UseNativeStrings(translated);
        }
        std::string const before = data.Read(writer.file);
        screens.calls.clear();
        platform::files::SetDurableWriteTestHook({0, 0, 64, cause.err});
        writer.write(*this, n);
        platform::files::SetDurableWriteTestHook({});
        EXPECT_EQ(data.Read(writer.file), before);
        // The next write, the cause gone, is kept and tells nothing.
        auto const next = [&] {
            screens.calls.clear();
            writer.write(*this, n + 1);
            EXPECT_TRUE(screens.Asked().empty());
            EXPECT_NE(data.Read(writer.file), before);
        };
        std::string const name = std::filesystem::path(writer.file).filename().string();
        // The lists of jobs and productions are written by the application, which hands the error
        // to the store's callers; the store's own files are told at once.
        if (name == "JobNames.cfg" || name == "ProductionNames.cfg") {
            platform::files::SetDurableWriteTestHook({0, 0, 64, cause.err});
            std::string const error = testsupport::ErrorText(
                name == "JobNames.cfg" ? store.jobs.Write(store.jobs.entries)
                                       : store.productions.Write(store.productions.entries));
            platform::files::SetDurableWriteTestHook({});
            EXPECT_NE(error.find(name), std::string::npos) << error;
            EXPECT_NE(error.find(std::strerror(cause.err)), std::string::npos) << error;
            next();
            continue;
        }
        ASSERT_EQ(screens.Asked().size(), 1u);
        std::string const told = screens.Asked()[0];
        EXPECT_NE(told.find(*cause.language ? "Non è stato possibile salvare un file" : "could not be saved"),
                  std::string::npos)
            << told;
        EXPECT_NE(told.find(name), std::string::npos) << told;
        EXPECT_NE(told.find(cause.told), std::string::npos) << told;
        if (cause.err != ENOSPC) {
            EXPECT_EQ(told.find(*cause.language ? "pieno" : "full"), std::string::npos) << told;
        }
        next();
    }
}

INSTANTIATE_TEST_SUITE_P(StoreFiles, KilledWritesTest, ::testing::ValuesIn(kWriters),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace

// A director's program packing the mix for sending, killed at random moments (half of them on a
// slow disc): the mix's files are as they were, the package is absent or whole, and packing
// again succeeds and leaves no file of the killed packer behind.
class KilledPackingTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        app.dataFolder = testsupport::ZPath(data.Root());
        store.currentProduction =
            std::make_unique<ProductionRecord>(u"Zoë's Play", u"Zoë's Play", u"W", u"B");
        store.currentProduction->ProductionCode = Z(kCode);
        store.currentProduction->Scenes.Add(String(u"Act 1"));
        store.GetMixingsFolder(folder);
        std::filesystem::create_directories(U8(folder));
        for (unsigned i = 0; i < 12; ++i) {
            char16_t const* character = kNames[i % 6];
            String const file = Z(std::to_string(i + 1));
            std::string const wave = U8(ExchangeWavePath(
                folder, Z(kCode), CharacterFileName(character, store.currentProduction.get()), file));
            ASSERT_EQ(WriteTake(wave, 1.0, i), "");
            ASSERT_EQ(testsupport::ErrorText(store.mix.AppendMixLine(u"Act 1", character, file)), "");
        }
        mix = Files();
        ASSERT_EQ(mix.size(), 13u);
    }
    void TearDown() override
    {
        platform::files::SetDurableWriteTestHook({});
        StoreFixture::TearDown();
    }

    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        for (auto const& entry : std::filesystem::directory_iterator(U8(folder)))
            files[entry.path().filename().string()] = testsupport::ReadFile(entry.path().string());
        return files;
    }

    // Packs the mix as the upload does; the package's text, "" when it could not be packed.
    std::string Pack()
    {
        TransferPackage package(folder);
        std::string const error = testsupport::ErrorText(store.PackMix(folder, package));
        EXPECT_EQ(error, "");
        return error.empty() ? testsupport::ReadFile(U8(folder) + "/transfer.dat") : std::string();
    }

    // A package's text unpacks into the mix's description and its twelve waves.
    void ExpectWhole(std::string const& text, std::string const& when)
    {
        std::filesystem::path const out = data.Dir() / "unpacked";
        testsupport::RemoveTree(out);
        std::filesystem::create_directories(out);
        EXPECT_EQ(testsupport::ErrorText(
                      TransferPackage::UnpackText(text, testsupport::ZPath(out.string()), Z(kCode))),
                  "")
            << when;
        size_t waves = 0;
        for (auto const& entry : std::filesystem::directory_iterator(out))
            waves += entry.path().extension() == ".wav";
        EXPECT_EQ(waves, 12u) << when;
        testsupport::RemoveTree(out);
    }

    testsupport::TempFolder data{"Zoë's données", testsupport::KillLoopBase()};
    String folder;
    std::map<std::string, std::string> mix;
};

TEST_F(KilledPackingTest, KilledAtRandomMomentsTheMixStaysAndThePackageIsWholeOrAbsent)
{
    int kill = 0;
    std::string const failure = testsupport::KillLoop(
        30,
        [&](unsigned) {
            UseDiscOfKill(kill);
            TransferPackage package(folder);
            delete store.PackMix(folder, package);
        },
        [&] {
            std::string const when =
                "after kill " + std::to_string(kill) + (kill % 2 ? " on a slow disc" : "");
            std::map<std::string, std::string> left = Files();
            // The package's text whole, if it is there; beside it at most the new file of its
            // write, cut short, which is not taken for it.
            if (left.count("transfer.dat"))
                ExpectWhole(left["transfer.dat"], when);
            for (auto it = left.begin(); it != left.end();)
                it = it->first == "transfer.dat" || it->first.rfind("transfer.dat.~", 0) == 0 ? left.erase(it)
                                                                                              : std::next(it);
            EXPECT_EQ(left, mix) << when;
            // Packing again succeeds and, the package gone, leaves the mix alone in its folder.
            ExpectWhole(Pack(), when);
            EXPECT_EQ(Files(), mix) << when;
            ++kill;
        });
    ASSERT_EQ(failure, "");
}
