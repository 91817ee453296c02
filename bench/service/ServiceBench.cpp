// The local web service under load, each case beside a fair peer in the same process: libcurl
// posts the very same bodies (built by the program's HTTP client) over one kept-alive
// connection per client to the service and to a bare HTTP server that only reads them.
// - 1,000 sequential small requests (read_username);
// - a 40 MiB recording upload in ten 4 MiB pieces from one client;
// - 20 clients at once, 50 small requests each.
// The ratios (peer time / service time: 1 means as fast as the peer) are printed at the end.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/HttpFront.h"
#include "service/Multipart.h"
#include "service/Service.h"
#include "zepxml/HttpClient.h"
#include <testsupport/LoopbackServer.h>
#include <testsupport/ProgramBody.h>
#include <testsupport/TempFolder.h>

namespace {

constexpr size_t kPieceBytes = 4u << 20;
constexpr int kPieces = 10;
constexpr int kSmallRequests = 1000;
constexpr int kClients = 20;
constexpr int kRequestsPerClient = 50;
char const* const kContentType = "Content-Type: multipart/form-data; boundary=gc0p4Jq0M2Yt08jU534c0p";

using Fields = std::vector<std::pair<std::string, std::string>>;

using testsupport::ProgramBody;

service::Form MakeForm(Fields const& fields)
{
    service::Form form;
    for (auto const& [name, value] : fields)
        form.AddField(name, value);
    return form;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// One client: a curl handle that keeps its connection.
class Poster {
public:
    Poster()
        : curl(curl_easy_init())
    {
        headers = curl_slist_append(nullptr, kContentType);
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    }
    ~Poster()
    {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
    bool Post(std::string const& url, std::string const& body)
    {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        long status = 0;
        return curl_easy_perform(curl) == CURLE_OK &&
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }

private:
    CURL* curl;
    curl_slist* headers;
};

struct Setup {
    testsupport::TempFolder folder{"servicebench"};
    std::unique_ptr<service::Service> service;
    std::unique_ptr<service::HttpFront> front;
    std::thread serving;
    LoopbackServer peer;
    int servicePort = 0;
    std::string smallBody;
    std::vector<std::string> pieceBodies;

    Setup()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        delete ZEP::HttpClient::InitialiseHttp();
        service = std::make_unique<service::Service>(service::ServiceSettings{folder.Path("state"), "", {}});
        service::FrontSettings settings;
        settings.port = 0;
        front = std::make_unique<service::HttpFront>(*service, settings);
        servicePort = front->Bind();
        serving = std::thread([this] { front->Serve(); });

        peer.server.new_task_queue = [] { return new httplib::ThreadPool(32); };
        peer.server.Post(R"(/php/([a-z_]+)\.php)", [](httplib::Request const& req, httplib::Response& res) {
            res.set_content("<?xml version=\"1.0\"?>\r\n<R>\r\n\t<Got>" + std::to_string(req.body.size()) +
                                "</Got>\r\n\t<Success>0</Success>\r\n</R>\r\n",
                            "text/xml");
        });
        peer.server.set_payload_max_length(64u << 20);
        peer.Start();

        // A director, a production and its principal, made through the endpoints themselves.
        auto area = service::Area::Production;
        service->SeedAccount(area, "dir@example.com", "11111111", "Director");
        service->SeedAccount(area, "ann@example.com", "22222222", "Ann");
        service->Handle(area, "commitproduction",
                        MakeForm({{"Rg", "dir@example.com"},
                                  {"DeviceID", "11111111"},
                                  {"OriginalName", "Hamlet"},
                                  {"Name", "Hamlet"},
                                  {"AddedCharacters", "Hamlet"},
                                  {"UpdatedPersonnel", "Ann,ann@example.com"},
                                  {"UpdatedActingRoles", "Ann,Hamlet,p"}}));
        std::string const codeReply = *service->Handle(
            area, "productioncode",
            MakeForm({{"Rg", "dir@example.com"}, {"DeviceID", "11111111"}, {"OriginalName", "Hamlet"}}));
        std::string const commitReply = *service->Handle(area, "commitproduction",
                                                         MakeForm({{"Rg", "dir@example.com"},
                                                                   {"DeviceID", "11111111"},
                                                                   {"OriginalName", "Hamlet"},
                                                                   {"Name", "Hamlet"}}));
        auto between = [](std::string const& text, std::string const& from, std::string const& to) {
            size_t const at = text.find(from) + from.size();
            return text.substr(at, text.find(to, at) - at);
        };
        std::string const production = between(codeReply, "<ProductionCode>", "<");
        std::string const crew = between(commitReply, "Code=\"", "\"");
        service->Handle(area, "acceptinvite",
                        MakeForm({{"Rg", "ann@example.com"},
                                  {"DeviceID", "22222222"},
                                  {"ProductionCode", production},
                                  {"CrewCode", crew}}));

        smallBody = ProgramBody({{"Email", "ann@example.com"}, {"DeviceID", "22222222"}});
        static char const alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < kPieces; ++i) {
            std::string text(kPieceBytes, 'A');
            uint32_t x = 2463534242u + static_cast<uint32_t>(i);
            for (char& c : text) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = alphabet[x & 63];
            }
            std::string const path = folder.Write("piece.b64", text);
            pieceBodies.push_back(ProgramBody({{"Rg", "ann@example.com"},
                                               {"ID", "22222222"},
                                               {"DatSize", std::to_string(text.size())},
                                               {"DatName", production + "_Hamlet"},
                                               {"TotalDats", std::to_string(kPieces)},
                                               {"DatLabel", std::to_string(i + 1)},
                                               {"ProductionName", "Hamlet"},
                                               {"ProductionCode", production},
                                               {"Character", "Hamlet"},
                                               {"Msg1", "A recording is newly available."},
                                               {"Msg2", " Collect it."}},
                                              path));
        }
    }
    ~Setup()
    {
        front->Stop();
        serving.join();
    }

    std::string Url(bool toPeer, char const* endpoint) const
    {
        return "http://127.0.0.1:" + std::to_string(toPeer ? peer.Port() : servicePort) + "/php/" + endpoint +
            ".php";
    }
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

// Seconds and iterations of each case, for the ratios of the means at the end.
std::map<std::string, std::pair<double, int>>& Seconds()
{
    static std::map<std::string, std::pair<double, int>> seconds;
    return seconds;
}

void Record(benchmark::State& state, std::string const& name, double seconds)
{
    state.SetIterationTime(seconds);
    Seconds()[name].first += seconds;
    Seconds()[name].second += 1;
}

void SmallRequests(benchmark::State& state, bool toPeer)
{
    Setup& setup = Shared();
    Poster poster;
    std::string const url = setup.Url(toPeer, "read_username");
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSmallRequests; ++i)
            if (!poster.Post(url, setup.smallBody)) {
                state.SkipWithError("a request failed");
                return;
            }
        Record(state, std::string("small/") + (toPeer ? "peer" : "service"),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kSmallRequests);
}

void Upload(benchmark::State& state, bool toPeer)
{
    Setup& setup = Shared();
    Poster poster;
    std::string const url = setup.Url(toPeer, "recordings");
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        for (auto const& body : setup.pieceBodies)
            if (!poster.Post(url, body)) {
                state.SkipWithError("a piece failed");
                return;
            }
        Record(state, std::string("upload/") + (toPeer ? "peer" : "service"),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPieces * kPieceBytes));
}

void ManyClients(benchmark::State& state, bool toPeer)
{
    Setup& setup = Shared();
    std::string const url = setup.Url(toPeer, "read_username");
    for (auto _ : state) {
        std::atomic<int> failures{0};
        auto const start = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&] {
                Poster poster;
                for (int i = 0; i < kRequestsPerClient; ++i)
                    if (!poster.Post(url, setup.smallBody))
                        ++failures;
            });
        for (auto& client : clients)
            client.join();
        if (failures) {
            state.SkipWithError("requests failed");
            return;
        }
        Record(state, std::string("clients/") + (toPeer ? "peer" : "service"),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient);
}

void BM_SmallRequestsService(benchmark::State& state) { SmallRequests(state, false); }
void BM_SmallRequestsPeer(benchmark::State& state) { SmallRequests(state, true); }
void BM_Upload40MiBService(benchmark::State& state) { Upload(state, false); }
void BM_Upload40MiBPeer(benchmark::State& state) { Upload(state, true); }
void BM_TwentyClientsService(benchmark::State& state) { ManyClients(state, false); }
void BM_TwentyClientsPeer(benchmark::State& state) { ManyClients(state, true); }

BENCHMARK(BM_SmallRequestsService)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallRequestsPeer)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload40MiBService)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload40MiBPeer)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwentyClientsService)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwentyClientsPeer)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nRatios (peer time / service time; the upload goal is at least 0.7):\n");
    for (char const* name : {"small", "upload", "clients"}) {
        auto const service = Seconds().find(std::string(name) + "/service");
        auto const peer = Seconds().find(std::string(name) + "/peer");
        if (service == Seconds().end() || peer == Seconds().end())
            continue;
        double const serviceMean = service->second.first / service->second.second;
        double const peerMean = peer->second.first / peer->second.second;
        std::printf("  %-8s %.2f\n", name, peerMean / serviceMean);
    }
    return 0;
}
