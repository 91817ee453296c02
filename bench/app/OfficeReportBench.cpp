// The office report of a committed production of 80 persons and 40 characters, built and shown:
// the recording statuses asked of the local web service on loopback, the production file compared
// with the committed one, the report and its buttons built, the template filled, wrapped and
// written as a page. Beside it, as a fair peer, the same work done plainly: the same request with
// cpp-httplib on a kept-alive connection, the two files read and compared with std::ifstream, a
// report of the same paragraphs built with std::string from the same record, put into the same
// template text and written with fwrite. Reports the median of each and their ratio; the goal is a
// median under 20 ms.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/TessaryApp.h"
#include "framework/testing/HeadlessImp.h"
#include "store/ServiceEndpoints.h"
#include "testsupport/LocalService.h"
#include "testsupport/TempFolder.h"
#include "zeputil/AppConfig.h"
#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ZEP::String;

namespace {

// CommitFields depends on kPersons being twice kCharacters: persons 0 to 39 each take character p,
// and persons 40 to 79 take character p % 40, so each character gets exactly two persons.
constexpr int kPersons = 80;
constexpr int kCharacters = 40;
constexpr int kScenes = 20;
constexpr char kDirector[] = "dir@example.com";
constexpr char kDirectorCode[] = "11111111";

// Name("Person", 3) gives "Person 3"; all persons, characters and scenes are named this way.
std::string Name(char const* stem, int n) { return std::string(stem) + " " + std::to_string(n); }

// Sorting a copy leaves the caller's times as they were. For an even count this picks the upper
// middle: of 50 times it takes index 25, the 26th smallest. An empty list gives 0, which main
// reads as "not run".
double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
}

// The service program: QUILLORA_SERVICE, else beside the benchmarks in the build tree.
std::string ServiceBinary()
{
    // The environment variable wins. Otherwise the path is taken from the running executable's
    // folder, so build/bench/x resolves to build/bin/quillora-service.
    if (char const* named = std::getenv("QUILLORA_SERVICE"))
        return named;
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "quillora-service")
        .string();
}

// Every character has a principal (persons 0 to 39) and an alternate or understudy (40 to 79);
// every seventh person has a crew role.
std::vector<std::pair<std::string, std::string>> CommitFields()
{
    // Within one record, fields are separated by commas. Records are separated by "]".
    std::string characters, personnel, crew, acting, scenes;
    for (int c = 0; c < kCharacters; ++c)
        characters += (c ? "," : "") + Name("Character", c);
    for (int p = 0; p < kPersons; ++p) {
        std::string const person = Name("Person", p);
        // The first person gets no separator, so no list starts with "]".
        std::string const sep = p ? "]" : "";
        personnel += sep + person + ",person" + std::to_string(p) + "@company.example.org";
        bool const crewRole = p % 7 == 0;
        // The crew flag is "yes" for persons 0, 7, 14 and so on. The fifth field is "yes" for
        // persons 0, 5, 10 and so on. The other three fields are always "no".
        crew += sep + person + (crewRole ? ",yes" : ",no") + ",no,no," + (p % 5 == 0 ? "yes" : "no") + ",no";
        // Person 12 gets "Character 12,p". Person 41 gets "Character 1,u" because 41 is odd.
        // Person 40 gets "Character 0,a".
        acting += sep + person + "," + Name("Character", p % kCharacters) + "," +
            (p < kCharacters ? "p"
                 : p % 2     ? "u"
                             : "a");
    }
    for (int s = 0; s < kScenes; ++s)
        scenes += (s ? "," : "") + Name("Scene", s);
    // Rg and DeviceID carry the director seeded by Setup. Name must match the name Setup passes to
    // OpenProduction.
    return {{"Rg", kDirector},
            {"DeviceID", kDirectorCode},
            {"OriginalName", "The Winter's Tale"},
            {"Name", "The Winter's Tale"},
            {"Writer", "W. Shakespeare"},
            {"Book", "First Folio, 1623"},
            {"AddedCharacters", characters},
            {"UpdatedPersonnel", personnel},
            {"UpdatedCrewRoles", crew},
            {"UpdatedActingRoles", acting},
            {"UpdatedScenes", scenes}};
}

// Every early return in the constructor leaves ready false, and both benchmarks then skip with an
// error rather than run on a partial production.
struct Setup {
    testsupport::TempFolder state{"officereportbench"};
    std::unique_ptr<testsupport::LocalService> service;
    TessaryApp* app = nullptr;
    std::string templateText;
    bool ready = false;

    Setup()
    {
        // The service is started with --test-hooks, and the seed request below posts to a /hooks
        // path on it.
        service = std::make_unique<testsupport::LocalService>(
            state.Path("state"), std::vector<std::string>{"--test-hooks"}, ServiceBinary());
        httplib::Client client("127.0.0.1", service->Port());
        auto seeded = client.Post(std::string("/hooks/seed?email=") + kDirector + "&code=" + kDirectorCode +
                                      "&name=Director",
                                  "", "text/plain");
        // On this return app is still null, so the destructor only stops the service.
        if (!seeded || seeded->status != 200)
            return;
        // The template is copied into the local web folder and its text is also kept in
        // templateText. This way the peer fills the very same template as the program.
        fs::create_directories(state.Dir() / "Local Web");
        fs::copy_file(fs::path(QUILLORA_SOURCE) / "web" / "officereport_English.htm",
                      state.Dir() / "Local Web" / "officereport_English.htm");
        templateText =
            testsupport::ReadFile((state.Dir() / "Local Web" / "officereport_English.htm").string());

        app = new TessaryApp([](ZEP::ProxyApp& owner) { return new ZEP::testing::HeadlessImp(owner); });
        app->dataFolder = ZEP::FromStdUTF8(state.Root());
        app->localWebFolder = ZEP::FromStdUTF8((state.Dir() / "Local Web").string());
        app->appConfig =
            new ZEP::AppConfig(u"QuilloraOfficeReportBench", u"bench", ZEP::FromStdUTF8(state.Root()), false);
        // Both calls hand back an error object owned by the caller, and it is deleted without
        // being read.
        delete app->appConfig->CheckExists(false);
        delete ZEP::HttpClient::InitialiseHttp();
        app->httpClient = app->CreateHttpClient(u"Quillora", ZEP::FromStdUTF8(service->Host()), false);
        app->soapQueue = app->CreateSoapQueue();
        // The queue must be running on httpClient before the commit request below can be sent.
        if (ZEP::ErrorInfo* error = app->soapQueue->StartRunning(app->httpClient)) {
            delete error;
            return;
        }
        // The commit is sent as the seeded director, whose email and code must match the seed
        // request.
        app->userEmail = ZEP::FromStdUTF8(kDirector);
        app->deviceCode = ZEP::FromStdUTF8(kDirectorCode);
        // Every pair from CommitFields becomes one parameter of the commit request.
        ZEP::SoapHandle commit = MakeServiceRequest(endpoint::kCommitProduction, {});
        for (auto const& [name, value] : CommitFields())
            commit.GetItem()->AddParameter(ZEP::FromStdUTF8(name), ZEP::FromStdUTF8(value));
        if (ZEP::ErrorInfo* error = SendServiceRequest(*app, commit)) {
            std::fprintf(stderr, "commit: %s\n", ZEP::ToStdUTF8(error->Text()).c_str());
            delete error;
            return;
        }
        // Opening the production fills currentProduction and the two XML paths that the peer
        // reads.
        if (ZEP::ErrorInfo* error = app->productionStore.OpenProduction(u"The Winter's Tale")) {
            delete error;
            return;
        }
        ready = true;
    }

    ~Setup()
    {
        // app is set only once the template has been read. ShutDownHttp runs before Destroy.
        if (app) {
            app->ShutDownHttp();
            app->Destroy();
        }
        // service is assigned first in the constructor, so it is present whenever construction
        // returned.
        service->Stop();
    }
};

// The function-local static is built on first use by whichever benchmark runs first. Both
// benchmarks then share the same service and production, which are torn down at exit.
Setup& Production()
{
    static Setup setup;
    return setup;
}

// These hold the medians for main to print after all benchmarks. A side that is skipped or not run
// leaves its median at 0.
double programMedianMs = 0;
double peerMedianMs = 0;

void BM_OfficeReportBuiltAndShown(benchmark::State& state)
{
    Setup& setup = Production();
    if (!setup.ready) {
        state.SkipWithError("the production could not be set up");
        return;
    }
    // The reference form of dynamic_cast throws std::bad_cast if imp is not a HeadlessImp. Setup's
    // factory creates one.
    auto& ui = dynamic_cast<ZEP::testing::HeadlessImp&>(*setup.app->imp);
    std::vector<double> times;
    for (auto _ : state) {
        // The count before the call lets the wait below consider only pages shown after it.
        size_t const shown = ui.ShownTempPages().size();
        auto const start = Clock::now();
        setup.app->ShowOfficeReportPage();
        // Only the ShowOfficeReportPage call is timed; the wait for the page falls outside this
        // span.
        double const took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        times.push_back(took * 1000.0);
        // The page with "Get Recordings" is the report with its buttons. An empty result means no
        // such page appeared.
        if (ui.WaitForTempPage(
                  [](std::string const& text) { return text.find("Get Recordings") != std::string::npos; },
                  shown)
                .empty()) {
            state.SkipWithError("no report was shown");
            break;
        }
    }
    programMedianMs = Median(times);
    state.counters["median_ms"] = programMedianMs;
}

std::string WholeFile(std::string const& path)
{
    // Binary mode keeps the bytes exactly as they are for the comparison. A file that cannot be
    // opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// For example, "Romeo & Juliet" becomes "Romeo &amp; Juliet". Apostrophes pass through unchanged.
std::string Escaped(std::string const& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;"
            : c == '<'  ? "&lt;"
            : c == '>'  ? "&gt;"
            : c == '"'  ? "&quot;"
                        : std::string(1, c);
    return out;
}

// The same request, files, paragraphs and page, plainly.
void BM_PeerPlainReport(benchmark::State& state)
{
    Setup& setup = Production();
    if (!setup.ready) {
        state.SkipWithError("the production could not be set up");
        return;
    }
    // The one client is reused across iterations with keep-alive, so later iterations skip
    // connection setup.
    httplib::Client client("127.0.0.1", setup.service->Port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    ProductionRecord const& record = *setup.app->productionStore.currentProduction;
    std::string const productionPath = ZEP::ToStdUTF8(setup.app->productionStore.productionXmlPath);
    std::string const committedPath = ZEP::ToStdUTF8(setup.app->productionStore.committedXmlPath);
    std::string const pagePath = setup.state.Path("peer.htm");
    std::vector<double> times;
    for (auto _ : state) {
        auto const start = Clock::now();
        httplib::MultipartFormDataItems items = {{"Rg", kDirector, "", ""},
                                                 {"ID", kDirectorCode, "", ""},
                                                 {"OriginalName", "The Winter's Tale", "", ""}};
        auto reply = client.Post("/php/queryrecordings.php", items);
        size_t missing = 0;
        // This counts the occurrences of Status="0". With no reply the search starts at npos and
        // the loop does not run. Each later search resumes one past the last hit.
        for (size_t at = reply ? reply->body.find("Status=\"0\"") : std::string::npos;
             at != std::string::npos; at = reply->body.find("Status=\"0\"", at + 1))
            ++missing;
        // Both files are read in full on every iteration, as the program compares them.
        bool const changed = WholeFile(productionPath) != WholeFile(committedPath);
        std::string report = missing ? "<p>Some cast recordings are either not yet supplied.</p>\r\n" : "";
        report += changed ? "<p>\r\nProject is ready to commit.\r\n</p>\r\n" : "";
        report += "<p>\r\n";
        for (size_t c = 0; c < record.Characters.Size(); ++c) {
            std::string const character = ZEP::ToStdUTF8(record.Characters[c]);
            report += "<b>" + Escaped(character) + ":</b> ";
            for (size_t p = 0; p < record.Personnel.Size(); ++p) {
                PersonnelEntry const& person = record.Personnel.ValueAt(p);
                // Find is negative when the person has no role for this character. A principal's
                // name is written bare and every other name gets " & " before it. For example,
                // Character 1 yields "Person 1 & Person 41".
                int const role = person.Roles.Find(record.Characters[c]);
                if (role >= 0)
                    report += (person.Roles.ValueAt(static_cast<size_t>(role)).Principal ? "" : " & ") +
                        Escaped(ZEP::ToStdUTF8(person.Name));
            }
            report += ". &nbsp;";
        }
        report += "\r\n</p>\r\n<p>";
        for (size_t p = 0; p < record.Personnel.Size(); ++p) {
            PersonnelEntry const& person = record.Personnel.ValueAt(p);
            // Every person with at least one crew role is listed with the same "Stage Manager"
            // text.
            if (person.CountCrewRoles() > 0)
                report += "<b>" + Escaped(ZEP::ToStdUTF8(person.Name)) + ":</b> Stage Manager. &nbsp;";
        }
        report += "\r\n</p>\r\n<p>\r\n<b>Scenes: </b>";
        for (size_t s = 0; s < record.Scenes.Size(); ++s)
            report += (s ? " / " : "") + Escaped(ZEP::ToStdUTF8(record.Scenes[s]));
        report += "\r\n</p>\r\n";
        std::string page = setup.templateText;
        // The report is inserted right after the marker's opening tag. If the template lacks the
        // marker, the page is written unchanged.
        std::string const marker = "<div id=\"formatable\" class=\"phrase\">";
        size_t const at = page.find(marker);
        if (at != std::string::npos)
            page.insert(at + marker.size(), "\r\n" + report + "\r\n");
        if (FILE* out = std::fopen(pagePath.c_str(), "wb")) {
            std::fwrite(page.data(), 1, page.size(), out);
            std::fclose(out);
        }
        // The timed span covers the request, the comparison, the report, the filling of the
        // template and the write.
        double const took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        times.push_back(took * 1000.0);
        // This check comes after timing, so the failing iteration's time is already recorded
        // before the loop ends.
        if (!reply || reply->status != 200) {
            state.SkipWithError("the peer's request failed");
            break;
        }
    }
    peerMedianMs = Median(times);
    state.counters["median_ms"] = peerMedianMs;
}

// With manual time, each iteration reports the span set by SetIterationTime. Both benchmarks run
// exactly 50 iterations.
BENCHMARK(BM_OfficeReportBuiltAndShown)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerPlainReport)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The summary prints only when the peer produced a median. The ratio is ours over peer, so 12
    // ms against 8 ms prints 1.50.
    if (peerMedianMs > 0)
        std::printf(
            "office report of 80 persons and 40 characters, built and shown: median %.2f ms (goal under "
            "20 ms); peer %.2f ms; ratio %.2f\n",
            programMedianMs, peerMedianMs, programMedianMs / peerMedianMs);
    return 0;
}
