// Commit of a production of 80 persons, 30 characters and 20 scenes to the local web service:
// the first commit (the code, the commit and 80 invitations) and a commit of one change (a
// character added or removed: the commit and 80 summaries), e-mail files of the service included.
// The peer sends the same requests, with the same kind of texts, through cpp-httplib from a plain
// C++ record, to the same service in the same run. The ratios (ours / peer: 1 means as fast as
// the peer) are printed at the end; the goal is under 200 ms for each of ours.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/testing/TestApp.h"
#include "store/ProductionStore.h"
#include "testsupport/LocalService.h"
#include "testsupport/TempFolder.h"
#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"

namespace {

constexpr int kCharacters = 30;
constexpr int kPersons = 80;
constexpr int kScenes = 20;
constexpr char kDirector[] = "director@example.org";
constexpr char kDevice[] = "11111111";

std::string CharacterName(int c) { return "Character " + std::to_string(c); }
std::string PersonName(int p) { return "Person " + std::to_string(100 + p); }
std::string PersonEmail(int p) { return "person" + std::to_string(100 + p) + "@example.org"; }
bool Principal(int p) { return p < kCharacters; }

ProductionRecord MakeProduction(std::string const& name)
{
    ZEP::String const title = ZEP::FromStdUTF8(name);
    ProductionRecord record(title, title, u"W. Shakespeare", u"First Folio");
    for (int c = 0; c < kCharacters; ++c)
        record.Characters.AddWithSort(ZEP::FromStdUTF8(CharacterName(c)));
    for (int p = 0; p < kPersons; ++p) {
        PersonnelEntry& person =
            record.AddPerson(ZEP::FromStdUTF8(PersonName(p)), ZEP::FromStdUTF8(PersonEmail(p)));
        person.SM = p == 0;
        person.Lights = p % 9 == 1;
        if (p < 60)
            person.SetActingRole(ZEP::FromStdUTF8(CharacterName(p % kCharacters)), Principal(p), false);
    }
    for (int s = 0; s < kScenes; ++s)
        record.AppendScene(
            ZEP::FromStdUTF8("Act " + std::to_string(s / 5 + 1) + ", scene " + std::to_string(s % 5 + 1)));
    return record;
}

struct Service {
    testsupport::TempFolder state{"commitbench"};
    std::unique_ptr<testsupport::LocalService> service;

    Service()
    {
        service = std::make_unique<testsupport::LocalService>(
            state.Path("state"), std::vector<std::string>{"--test-hooks"}, QUILLORA_SERVICE_BINARY);
        httplib::Client client("127.0.0.1", service->Port());
        client.Post(std::string("/hooks/seed?email=") + kDirector + "&code=" + kDevice + "&name=Director", "",
                    "text/plain");
    }
};

Service& TheService()
{
    static Service service;
    return service;
}

// The director's program: the store with its request queue on the service.
struct Director {
    testsupport::TempFolder folder{"commitbench-director"};
    ZEP::testing::TestApp app;
    ZEP::String email = ZEP::FromStdUTF8(kDirector);
    ZEP::String device = ZEP::FromStdUTF8(kDevice);
    ProductionStore store{app, email, device};

    Director()
    {
        app.dataFolder = ZEP::FromStdUTF8(folder.Root());
        delete ZEP::HttpClient::InitialiseHttp();
        app.httpClient =
            app.CreateHttpClient(u"Quillora", ZEP::FromStdUTF8(TheService().service->Host()), false);
        app.soapQueue = app.CreateSoapQueue();
        delete app.soapQueue->StartRunning(app.httpClient);
        store.productWebAddress = u"http://quillora.example.org/";
    }
    ~Director() { app.ShutDownHttp(); }

    void Open(std::string const& name)
    {
        store.currentProduction = std::make_unique<ProductionRecord>(MakeProduction(name));
        store.SetProductionPaths(store.currentProduction->OriginalName);
        std::remove(ZEP::ToStdUTF8(store.committedXmlPath).c_str());
        delete store.WriteProductionXml();
    }

    bool Commit()
    {
        bool committed = false;
        ZEP::ErrorInfo* error = store.CommitProduction(committed);
        delete error;
        return committed;
    }
};

void BM_OursFirstCommit(benchmark::State& state)
{
    Director director;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        director.Open("Ours first " + std::to_string(run++));
        state.ResumeTiming();
        if (!director.Commit())
            state.SkipWithError("commit failed");
    }
}
BENCHMARK(BM_OursFirstCommit)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_OursOneChange(benchmark::State& state)
{
    Director director;
    director.Open("Ours change");
    director.Commit();
    bool added = false;
    for (auto _ : state) {
        state.PauseTiming();
        ProductionRecord& record = *director.store.currentProduction;
        if (added)
            record.Characters.Remove(static_cast<size_t>(record.Characters.Find(u"Extra")));
        else
            record.Characters.AddWithSort(u"Extra");
        added = !added;
        delete director.store.WriteProductionXml();
        state.ResumeTiming();
        if (!director.Commit())
            state.SkipWithError("commit failed");
    }
}
BENCHMARK(BM_OursOneChange)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// ---- the peer: the same requests from plain C++ through cpp-httplib

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string Join(std::vector<std::string> const& items, char const* separator)
{
    std::string joined;
    for (auto const& item : items)
        joined += (joined.empty() ? "" : separator) + item;
    return joined;
}

struct Peer {
    httplib::Client client{"127.0.0.1", TheService().service->Port()};

    // The reply's body; empty when the request failed or was refused.
    std::string Post(char const* endpoint, Fields fields)
    {
        httplib::MultipartFormDataItems items = {{"Rg", kDirector, "", ""}, {"DeviceID", kDevice, "", ""}};
        for (auto const& [name, value] : fields)
            if (!value.empty())
                items.push_back({name, value, "", ""});
        auto reply = client.Post(std::string("/") + endpoint, items);
        if (!reply || reply->status != 200 || reply->body.find("<Success>0</Success>") == std::string::npos)
            return std::string();
        return reply->body;
    }

    static std::string Between(std::string const& text, std::string const& open, std::string const& close,
                               size_t& from)
    {
        size_t const start = text.find(open, from);
        if (start == std::string::npos)
            return std::string();
        size_t const end = text.find(close, start + open.size());
        from = end;
        return text.substr(start + open.size(), end - start - open.size());
    }

    bool FirstCommit(std::string const& name)
    {
        size_t at = 0;
        std::string const code =
            Between(Post("php/productioncode.php", {{"OriginalName", name}}), "<ProductionCode>", "</", at);
        if (code.empty())
            return false;
        std::vector<std::string> characters, personnel, crew, acting, scenes;
        for (int c = 0; c < kCharacters; ++c)
            characters.push_back(CharacterName(c));
        for (int p = 0; p < kPersons; ++p) {
            personnel.push_back(PersonName(p) + "," + PersonEmail(p));
            crew.push_back(PersonName(p) + (p == 0 ? ",yes" : ",no") + ",no" + (p % 9 == 1 ? ",yes" : ",no") +
                           ",no,no");
            if (p < 60)
                acting.push_back(PersonName(p) + "," + CharacterName(p % kCharacters) +
                                 (Principal(p) ? ",p" : ",a"));
        }
        for (int s = 0; s < kScenes; ++s)
            scenes.push_back("Act " + std::to_string(s / 5 + 1) + ", scene " + std::to_string(s % 5 + 1));
        std::string const reply = Post("php/commitproduction.php",
                                       {{"OriginalName", name},
                                        {"Name", name},
                                        {"ProductionCode", code},
                                        {"Writer", "W. Shakespeare"},
                                        {"Book", "First Folio"},
                                        {"AddedCharacters", Join(characters, ",")},
                                        {"UpdatedPersonnel", Join(personnel, "]")},
                                        {"UpdatedCrewRoles", Join(crew, "]")},
                                        {"UpdatedActingRoles", Join(acting, "]")},
                                        {"UpdatedScenes", Join(scenes, ",")}});
        std::map<std::string, std::string> codes;
        for (size_t from = 0;;) {
            std::string const person = Between(reply, "Name=\"", "\"", from);
            if (person.empty())
                break;
            codes[person] = Between(reply, "Code=\"", "\"", from);
        }
        if (codes.size() != kPersons)
            return false;
        for (int p = 0; p < kPersons; ++p) {
            std::string const msg1 = "<br /> As a cast or crew member for this production, you are "
                                     "encouraged to use the Quillora app to "
                                     "massively help your pre-rehearsal preparation.\r\n";
            std::string const msg2 =
                "<br /> If you have not yet installed Quillora, you can download it from the web "
                "site. http://quillora.example.org/";
            std::string const msg3 =
                "<br /> The app is free to use and full instructions are provided in the app and "
                "on the web site. ... : " +
                code + " " + codes[PersonName(p)];
            if (Post("php/sendnotification.php",
                     {{"Name", PersonName(p)},
                      {"Msg1", msg1},
                      {"Msg2", msg2},
                      {"Msg3", msg3},
                      {"ProductionName", name}})
                    .empty())
                return false;
        }
        return true;
    }

    bool OneChange(std::string const& name, std::string const& code, bool add)
    {
        if (Post("php/commitproduction.php",
                 {{"OriginalName", name},
                  {"Name", name},
                  {"ProductionCode", code},
                  {"PreviousName", name},
                  {add ? "AddedCharacters" : "RemovedCharacters", "Extra"}})
                .empty())
            return false;
        std::string const msg1 = "There have been changes to the production: " + name + "\r\n";
        std::string const msg3 = std::string(add ? " Characters added: " : " Characters removed: ") +
            "Extra\r\nIMPORTANT: In the Quillora, More tab, press Change Job, then Update Job, to update the "
            "current "
            "acting job information before carrying out any extra work using the app\r\n";
        for (int p = 0; p < kPersons; ++p)
            if (Post("php/sendnotification.php",
                     {{"Name", PersonName(p)},
                      {"Msg1", msg1},
                      {"Msg2", ""},
                      {"Msg3", msg3},
                      {"ProductionName", name}})
                    .empty())
                return false;
        return true;
    }
};

void BM_PeerFirstCommit(benchmark::State& state)
{
    Peer peer;
    int run = 0;
    for (auto _ : state)
        if (!peer.FirstCommit("Peer first " + std::to_string(run++)))
            state.SkipWithError("peer commit failed");
}
BENCHMARK(BM_PeerFirstCommit)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_PeerOneChange(benchmark::State& state)
{
    Peer peer;
    if (!peer.FirstCommit("Peer change")) {
        state.SkipWithError("peer commit failed");
        return;
    }
    size_t at = 0;
    std::string const code = Peer::Between(
        peer.Post("php/productioncode.php", {{"OriginalName", "Peer change"}}), "<ProductionCode>", "</", at);
    bool add = true;
    for (auto _ : state) {
        if (!peer.OneChange("Peer change", code, add))
            state.SkipWithError("peer change failed");
        add = !add;
    }
}
BENCHMARK(BM_PeerOneChange)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// One e-mail request alone, to tell the request path's own share.
void BM_OursOneMail(benchmark::State& state)
{
    Director director;
    director.Open("Ours mail");
    director.Commit();
    for (auto _ : state)
        delete director.store.SendNotification(u"Person 100", u"Hello", ZEP::String(), ZEP::String());
}
BENCHMARK(BM_OursOneMail)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

void BM_PeerOneMail(benchmark::State& state)
{
    Peer peer;
    if (!peer.FirstCommit("Peer mail")) {
        state.SkipWithError("peer commit failed");
        return;
    }
    for (auto _ : state)
        peer.Post("php/sendnotification.php",
                  {{"Name", "Person 100"}, {"Msg1", "Hello"}, {"ProductionName", "Peer mail"}});
}
BENCHMARK(BM_PeerOneMail)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (Run const& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (char const* what : {"FirstCommit", "OneChange", "OneMail"}) {
        double const ours = reporter.times[std::string("BM_Ours") + what];
        double const peer = reporter.times[std::string("BM_Peer") + what];
        if (ours > 0 && peer > 0)
            std::printf("ratio %-11s ours / peer  %.2f  (ours %.1f ms, peer %.1f ms; goal under 200 ms)\n",
                        what, ours / peer, ours, peer);
    }
    benchmark::Shutdown();
    return 0;
}
