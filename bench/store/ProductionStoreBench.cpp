// A production of 50 characters, 80 persons and 40 scenes, read from its file into a record and
// written from the record to its file, beside pugixml doing the same work on the same file with
// a plain C++ record (sorted characters, personnel and roles, scenes in order); and reading a file
// of 20,000 persons and 5,000 characters listed in descending order. The ratios (peer time / our
// time: 1 means as fast as the peer) are printed at the end, in the units of the table; the goal
// is under 2 ms for each of ours on the production of 80 persons.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "framework/testing/TestApp.h"
#include "store/ProductionStore.h"
#include "zepxml/XML.h"
#include <testsupport/TempFolder.h>

namespace {

constexpr int kCharacters = 50;
constexpr int kPersons = 80;
constexpr int kScenes = 40;

ProductionRecord MakeProduction()
{
    ProductionRecord record(u"The Winter's Tale", u"The Winter's Tale", u"W. Shakespeare",
                            u"First Folio, 1623");
    record.ProductionCode = u"P123456789";
    for (int c = 0; c < kCharacters; ++c)
        record.Characters.AddWithSort(ZEP::FromStdUTF8("Character " + std::to_string(c)));
    for (int p = 0; p < kPersons; ++p) {
        std::string const n = std::to_string(p);
        PersonnelEntry& person = record.AddPerson(ZEP::FromStdUTF8("Person " + n),
                                                  ZEP::FromStdUTF8("person" + n + "@company.example.org"));
        person.SM = p == 0;
        person.ASM = p % 11 == 1;
        person.Lights = p % 13 == 2;
        person.Sound = p % 17 == 3;
        person.Props = p % 7 == 4;
        if (p < 60)
            person.SetActingRole(ZEP::FromStdUTF8("Character " + std::to_string(p % kCharacters)),
                                 p < kCharacters, false);
        if (p % 3 == 0)
            person.SetActingRole(ZEP::FromStdUTF8("Character " + std::to_string((p + 7) % kCharacters)),
                                 false, p % 2 == 0);
    }
    for (int s = 0; s < kScenes; ++s)
        record.AppendScene(ZEP::FromStdUTF8("Act " + std::to_string(s / 8 + 1) + ", scene " +
                                            std::to_string(s % 8 + 1) + ": a room in the palace"));
    return record;
}

struct Setup {
    testsupport::TempFolder folder{"storebench"};
    ZEP::testing::TestApp app;
    // No user: these uses make no request.
    ZEP::String const noUser;
    ProductionStore store{app, noUser, noUser};
    std::string path;

    Setup()
    {
        app.dataFolder = ZEP::FromStdUTF8(folder.Root());
        store.currentProduction = std::make_unique<ProductionRecord>(MakeProduction());
        store.SetProductionPaths(store.currentProduction->OriginalName);
        path = ZEP::ToStdUTF8(store.productionXmlPath);
        delete store.WriteProductionXml();
    }
};

Setup& Production()
{
    static Setup setup;
    return setup;
}

// A hostile size: 20,000 persons and 5,000 characters, each list in descending order.
constexpr int kManyPersons = 20000;

struct LargeFile {
    testsupport::TempFolder folder{"storebench"};
    std::string path = folder.Path("large.xml");

    LargeFile()
    {
        ZEP::XML document(u"QuilloraProduction");
        ZEP::XMLTag* production = document.TopTag()->NestTag(u"Production");
        for (char16_t const* element : {u"Name", u"OriginalName", u"Writer", u"Book"})
            production->NestTag(element, u"Large");
        ZEP::XMLTag* characters = production->NestTag(u"Characters");
        for (int c = kManyPersons / 4; c-- > 0;)
            characters->NestTag(u"Character", ZEP::FromStdUTF8("Character " + std::to_string(c)));
        ZEP::XMLTag* personnel = production->NestTag(u"Personnel");
        for (int p = kManyPersons; p-- > 0;) {
            ZEP::XMLTag* person = personnel->NestTag(u"Person");
            person->AddAttr(u"Name", ZEP::FromStdUTF8("Person " + std::to_string(p)))
                ->AddAttr(u"Email", u"p@x.org");
            person->NestTag(u"Characters")
                ->NestTag(u"Character", ZEP::FromStdUTF8("Character " + std::to_string(p / 4)))
                ->AddAttr(u"Principal", u"yes")
                ->AddAttr(u"Understudy", u"no");
        }
        delete document.Write(ZEP::FromStdUTF8(path));
    }
};

LargeFile& Large()
{
    static LargeFile large;
    return large;
}

// The persons of the record read from the file; 0 when it cannot be read.
size_t StoreRead(std::string const& path)
{
    ZEP::XML document;
    ProductionRecord record;
    ZEP::ErrorInfo* error = document.ReadFile(ZEP::FromStdUTF8(path));
    error = ZEP::SafeConcat(error, ProductionStore::ReadProductionRecord(document, record));
    bool const read = error == nullptr;
    delete error;
    return read ? record.Personnel.Size() : 0;
}

void TimeReads(benchmark::State& state, size_t (*read)(std::string const&), std::string const& path,
               size_t persons)
{
    for (auto _ : state) {
        if (read(path) != persons) {
            state.SkipWithError("read failed");
            return;
        }
    }
}

void BM_StoreRead(benchmark::State& state) { TimeReads(state, StoreRead, Production().path, kPersons); }
BENCHMARK(BM_StoreRead)->Unit(benchmark::kMicrosecond);

void BM_StoreReadLarge(benchmark::State& state) { TimeReads(state, StoreRead, Large().path, kManyPersons); }
BENCHMARK(BM_StoreReadLarge)->Unit(benchmark::kMillisecond);

void BM_StoreWrite(benchmark::State& state)
{
    Setup& s = Production();
    for (auto _ : state) {
        if (ZEP::ErrorInfo* error = s.store.WriteProductionXml()) {
            delete error;
            state.SkipWithError("write failed");
            return;
        }
    }
}
BENCHMARK(BM_StoreWrite)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- the peer

struct PeerPerson {
    std::string email;
    bool crew[5] = {};
    std::map<std::string, std::pair<bool, bool>> roles;
};

struct PeerProduction {
    std::string name, originalName, writer, book, code;
    std::vector<std::string> characters;
    std::map<std::string, PeerPerson> personnel;
    std::vector<std::string> scenes;
};

char const* const kCrew[] = {"SM", "ASM", "Sound", "Lights", "Props"};

bool PeerRead(std::string const& path, PeerProduction& production)
{
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str()))
        return false;
    pugi::xml_node const p = doc.first_child().first_child();
    production.name = p.child_value("Name");
    production.originalName = p.child_value("OriginalName");
    production.writer = p.child_value("Writer");
    production.book = p.child_value("Book");
    production.code = p.child_value("ProductionCode");
    for (pugi::xml_node c : p.child("Characters").children()) {
        std::string const name = c.child_value();
        auto const at = std::lower_bound(production.characters.begin(), production.characters.end(), name);
        if (at == production.characters.end() || *at != name)
            production.characters.insert(at, name);
    }
    for (pugi::xml_node e : p.child("Personnel").children()) {
        PeerPerson& person = production.personnel[e.first_attribute().value()];
        person.email = e.first_attribute().next_attribute().value();
        for (int f = 0; f < 5; ++f)
            person.crew[f] = std::string(e.child_value(kCrew[f])) == "yes";
        for (pugi::xml_node r : e.child("Characters").children()) {
            pugi::xml_attribute const principal = r.first_attribute();
            person.roles[r.child_value()] = {std::string(principal.value()) == "yes",
                                             std::string(principal.next_attribute().value()) == "yes"};
        }
    }
    for (pugi::xml_node s : p.child("Scenes").children())
        production.scenes.push_back(s.child_value());
    return true;
}

bool PeerWrite(PeerProduction const& production, std::string const& path)
{
    pugi::xml_document doc;
    pugi::xml_node p = doc.append_child("QuilloraProduction").append_child("Production");
    p.append_child("Name").text() = production.name.c_str();
    p.append_child("OriginalName").text() = production.originalName.c_str();
    p.append_child("Writer").text() = production.writer.c_str();
    p.append_child("Book").text() = production.book.c_str();
    if (!production.code.empty())
        p.append_child("ProductionCode").text() = production.code.c_str();
    pugi::xml_node characters = p.append_child("Characters");
    for (std::string const& c : production.characters)
        characters.append_child("Character").text() = c.c_str();
    pugi::xml_node personnel = p.append_child("Personnel");
    for (auto const& [name, person] : production.personnel) {
        pugi::xml_node e = personnel.append_child("Person");
        e.append_attribute("Name") = name.c_str();
        e.append_attribute("Email") = person.email.c_str();
        for (int f = 0; f < 5; ++f)
            e.append_child(kCrew[f]).text() = person.crew[f] ? "yes" : "no";
        pugi::xml_node roles;
        for (std::string const& c : production.characters) {
            auto const role = person.roles.find(c);
            if (role == person.roles.end())
                continue;
            if (!roles)
                roles = e.append_child("Characters");
            pugi::xml_node r = roles.append_child("Character");
            r.text() = c.c_str();
            r.append_attribute("Principal") = role->second.first ? "yes" : "no";
            r.append_attribute("Understudy") = role->second.second ? "yes" : "no";
        }
    }
    pugi::xml_node scenes = p.append_child("Scenes");
    for (std::string const& s : production.scenes)
        scenes.append_child("Scene").text() = s.c_str();
    return doc.save_file(path.c_str(), "\t");
}

size_t PugixmlRead(std::string const& path)
{
    PeerProduction production;
    return PeerRead(path, production) ? production.personnel.size() : 0;
}

void BM_PugixmlRead(benchmark::State& state) { TimeReads(state, PugixmlRead, Production().path, kPersons); }
BENCHMARK(BM_PugixmlRead)->Unit(benchmark::kMicrosecond);

void BM_PugixmlReadLarge(benchmark::State& state)
{
    TimeReads(state, PugixmlRead, Large().path, kManyPersons);
}
BENCHMARK(BM_PugixmlReadLarge)->Unit(benchmark::kMillisecond);

void BM_PugixmlWrite(benchmark::State& state)
{
    Setup& s = Production();
    PeerProduction production;
    if (!PeerRead(s.path, production)) {
        state.SkipWithError("pugixml read failed");
        return;
    }
    std::string const path = s.folder.Path("peer.xml");
    for (auto _ : state) {
        if (!PeerWrite(production, path)) {
            state.SkipWithError("pugixml write failed");
            return;
        }
    }
}
BENCHMARK(BM_PugixmlWrite)->Unit(benchmark::kMicrosecond);

// Prints the usual table and keeps each benchmark's real time per iteration: the median of its
// repetitions when there are several.
class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (Run const& run : runs) {
            bool const median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!run.error_occurred && (median || run.run_type == Run::RT_Iteration))
                times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }

    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (char const* what : {"Read", "Write", "ReadLarge"}) {
        double const ours = reporter.times[std::string("BM_Store") + what];
        double const peer = reporter.times[std::string("BM_Pugixml") + what];
        if (ours > 0 && peer > 0)
            std::printf("ratio %-9s ours vs pugixml  %.2f  (ours %.1f, peer %.1f)\n", what, peer / ours, ours,
                        peer);
    }
    benchmark::Shutdown();
    return 0;
}
