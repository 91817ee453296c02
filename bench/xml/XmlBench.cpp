// XML reading and uploads, each beside a peer doing the same work in the same process:
// - reading a production file of 200, 2,000 and 20,000 persons written by the XML writer into
//   a tree, beside pugixml loading the same file into its tree;
// - 40 MiB as ten 4 MiB multipart POSTs to a loopback server through the HTTP client (which
//   builds each body from the form and the upload file), beside libcurl posting the very same
//   body bytes read from a file, one kept-alive connection each.
// - a service reply's bytes, as the transport hands them over, read into a tree by the path the
//   request object takes (XML::ReadUTF8), beside pugixml's load_buffer with its default options
//   over the same bytes: a flat reply and a nested one of 10 KB, 1 MB and 8 MB, in interleaved
//   rounds, the reads alone timed (making, walking and freeing the documents are not).
// Both sides run with the allocator settings the program sets (ZEP::SetProgramHeap, applied
// before main by bench/ProgramHeapSettings.cpp: blocks under 32 MiB come from the heap and up to
// 64 MiB freed at its top stay for the next use); neither side changes them on its own.
// The ratios (our time / peer time: 1 means as fast as the peer) are printed at the end.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "zepxml/HttpClient.h"
#include "zepxml/XML.h"
#include <testsupport/BenchRounds.h>
#include <testsupport/LoopbackServer.h>
#include <testsupport/TempFolder.h>

namespace {

constexpr size_t kPieceBytes = 4u << 20;
constexpr int kPieces = 10;

struct UploadSetup {
    testsupport::TempFolder folder{"xmlbench"};
    LoopbackServer server;
    std::vector<std::string> files; // the Base64 text the client uploads
    std::vector<std::string> bodies; // the exact bodies the client sends, for libcurl
    size_t bodyBytes = 0;

    UploadSetup()
    {
        delete ZEP::HttpClient::InitialiseHttp();
        server.server.Post("/php/up.php", [](httplib::Request const& req, httplib::Response& res) {
            res.set_content("<?xml version=\"1.0\"?>\r\n<R>\r\n<Got>" + std::to_string(req.body.size()) +
                                "</Got>\r\n</R>\r\n",
                            "text/xml");
        });
        server.Start();
        static char const alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        ZEP::HttpClient builder(u"Quillora", u"127.0.0.1:1", false, 30, 15);
        for (int i = 0; i < kPieces; ++i) {
            std::string text(kPieceBytes, 'A');
            uint32_t x = 2463534242u + i;
            for (size_t j = 0; j < text.size(); ++j) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                text[j] = alphabet[x & 63];
            }
            files.push_back(folder.Write("piece" + std::to_string(i) + ".b64", text));

            Fill(builder, i);
            unsigned char const* buffer = nullptr;
            size_t length = 0;
            delete builder.GetRequestBuffer(ZEP::HttpClientImp::Boundary(), buffer, length);
            bodies.push_back(folder.Write("body" + std::to_string(i) + ".bin",
                                          std::string(reinterpret_cast<char const*>(buffer), length)));
            delete[] buffer;
            bodyBytes += length;
        }
    }

    void Fill(ZEP::HttpClient& client, int i)
    {
        client.fieldNames.Add(u"ProductionCode");
        client.fieldValues.Add(u"P1234");
        client.fieldNames.Add(u"Piece");
        client.fieldValues.Add(ZEP::FromStdUTF8(std::to_string(i)));
        client.uploadFilePath = ZEP::FromStdUTF8(files[i]);
        client.uploadFieldName = u"userfile";
    }
};

UploadSetup& Uploads()
{
    static UploadSetup setup;
    return setup;
}

void BM_UploadHttpClient(benchmark::State& state)
{
    UploadSetup& s = Uploads();
    ZEP::HttpClient client(u"Quillora", ZEP::FromStdUTF8(s.server.Host()), false, 30, 15);
    for (auto _ : state) {
        for (int i = 0; i < kPieces; ++i) {
            s.Fill(client, i);
            ZEP::String reply;
            ZEP::ErrorInfo* error = client.Retrieve(u"php/up.php", reply);
            if (error) {
                state.SkipWithError(ZEP::ToStdUTF8(*error).c_str());
                delete error;
                return;
            }
            benchmark::DoNotOptimize(reply);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.bodyBytes));
}
BENCHMARK(BM_UploadHttpClient)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t ReadBody(char* buffer, size_t size, size_t count, void* file)
{
    return std::fread(buffer, 1, size * count, static_cast<FILE*>(file));
}

size_t KeepReply(char* data, size_t size, size_t count, void* reply)
{
    static_cast<std::string*>(reply)->append(data, size * count);
    return size * count;
}

void BM_UploadLibcurl(benchmark::State& state)
{
    UploadSetup& s = Uploads();
    std::string const url = "http://" + s.server.Host() + "/php/up.php";
    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    curl_slist* headers = nullptr;
    headers =
        curl_slist_append(headers, "Content-Type: multipart/form-data; boundary=gc0p4Jq0M2Yt08jU534c0p");
    headers = curl_slist_append(headers, "Expect:");
    std::string reply;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_USERAGENT, "Quillora");
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_READFUNCTION, &ReadBody);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &KeepReply);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(easy.get(), CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
    for (auto _ : state) {
        for (int i = 0; i < kPieces; ++i) {
            std::unique_ptr<FILE, int (*)(FILE*)> body(std::fopen(s.bodies[i].c_str(), "rb"), std::fclose);
            std::fseek(body.get(), 0, SEEK_END);
            curl_off_t const length = std::ftell(body.get());
            std::fseek(body.get(), 0, SEEK_SET);
            curl_easy_setopt(easy.get(), CURLOPT_READDATA, body.get());
            curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, length);
            reply.clear();
            CURLcode const rc = curl_easy_perform(easy.get());
            long status = 0;
            curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
            if (rc != CURLE_OK || status != 200) {
                state.SkipWithError("libcurl failed");
                curl_slist_free_all(headers);
                return;
            }
            benchmark::DoNotOptimize(reply);
        }
    }
    curl_slist_free_all(headers);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.bodyBytes));
}
BENCHMARK(BM_UploadLibcurl)->Unit(benchmark::kMillisecond)->UseRealTime();

// A production with its characters, scenes and a company of the given size.
struct ProductionFile {
    testsupport::TempFolder folder{"xmlbench"};
    std::string path = folder.Path("production.xml");
    int64_t bytes = 0;

    explicit ProductionFile(int persons)
    {
        ZEP::XML doc(u"Production", u"", u"Version", u"1");
        ZEP::XMLTag* top = doc.TopTag();
        top->AddAttr(u"Code", u"P0001234")->AddAttr(u"Director", u"D0000042");
        top->NestTag(u"Name", u"The Tempest");
        top->NestTag(u"Writer", u"A. Playwright");
        top->NestTag(u"Book", u"Collected Plays, second edition");
        ZEP::XMLTag* characters = top->NestTag(u"Characters");
        for (int c = 0; c < 40; ++c)
            characters->NestTag(u"Character", ZEP::FromStdUTF8("Character " + std::to_string(c)), u"Id",
                                ZEP::FromStdUTF8(std::to_string(c)));
        ZEP::XMLTag* scenes = top->NestTag(u"Scenes");
        for (int sc = 0; sc < 30; ++sc) {
            ZEP::XMLTag* scene =
                scenes->NestTag(u"Scene", u"", u"Number", ZEP::FromStdUTF8(std::to_string(sc + 1)));
            scene->NestTag(u"Title",
                           ZEP::FromStdUTF8("Act " + std::to_string(sc / 6 + 1) + ", scene " +
                                            std::to_string(sc % 6 + 1)));
            scene->NestTag(u"Location", u"On a ship at sea; then an island");
        }
        ZEP::XMLTag* personnel = top->NestTag(u"Personnel");
        char const* const roles[] = {"principal", "understudy", "alternate", "stage manager",
                                     "lights",    "sound",      "props"};
        for (int p = 0; p < persons; ++p) {
            std::string const n = std::to_string(p);
            ZEP::XMLTag* person = personnel->NestTag(u"Person", u"", u"Id", ZEP::FromStdUTF8(n));
            person->AddAttr(u"CrewCode", ZEP::FromStdUTF8("C" + std::to_string(100000 + p * 7)));
            person->NestTag(u"FirstName", ZEP::FromStdUTF8("Firstname" + n));
            person->NestTag(u"LastName", ZEP::FromStdUTF8("Lastname " + n));
            person->NestTag(u"Email", ZEP::FromStdUTF8("person" + n + "@company.example.org"));
            person->NestTag(u"Invited", u"yes");
            person->NestTag(u"Accepted", p % 3 ? u"yes" : u"no");
            person->NestTag(u"Joined", u"2026/11/02 19:30:00");
            ZEP::XMLTag* assigned = person->NestTag(u"Roles");
            assigned->NestTag(u"Role", ZEP::FromStdUTF8(roles[p % 7]), u"Character",
                              ZEP::FromStdUTF8(std::to_string(p % 40)));
            if (p % 4 == 0)
                assigned->NestTag(u"Role", u"understudy", u"Character",
                                  ZEP::FromStdUTF8(std::to_string((p + 1) % 40)));
            person->NestTag(u"Notes", u"Available on weekday evenings and Saturday mornings");
        }
        delete doc.Write(ZEP::FromStdUTF8(path));
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        bytes = static_cast<int64_t>(in.tellg());
    }
};

ProductionFile& Production(int persons)
{
    static std::map<int, std::unique_ptr<ProductionFile>> files;
    std::unique_ptr<ProductionFile>& file = files[persons];
    if (!file)
        file = std::make_unique<ProductionFile>(persons);
    return *file;
}

void CountPersons(benchmark::State& state, ProductionFile const& f, int persons)
{
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["time_per_person"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * persons,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_ReadProductionXml(benchmark::State& state)
{
    int const persons = static_cast<int>(state.range(0));
    ProductionFile& f = Production(persons);
    ZEP::String const path = ZEP::FromStdUTF8(f.path);
    for (auto _ : state) {
        ZEP::XML doc;
        ZEP::ErrorInfo* error = doc.ReadFile(path);
        if (error ||
            doc.TopTag()->FindNestedTag(u"Personnel")->NoOfNestedTags() != static_cast<size_t>(persons)) {
            state.SkipWithError("read failed");
            delete error;
            return;
        }
    }
    CountPersons(state, f, persons);
}
BENCHMARK(BM_ReadProductionXml)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ReadProductionPugixml(benchmark::State& state)
{
    int const persons = static_cast<int>(state.range(0));
    ProductionFile& f = Production(persons);
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_parse_result result = doc.load_file(f.path.c_str());
        pugi::xml_node personnel = doc.child("Production").child("Personnel");
        if (!result || std::distance(personnel.begin(), personnel.end()) != persons) {
            state.SkipWithError("pugixml failed");
            return;
        }
    }
    CountPersons(state, f, persons);
}
BENCHMARK(BM_ReadProductionPugixml)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A service reply of about the given size: flat, one item a line under the top tag, or nested,
// persons with their roles and recordings five levels deep.
std::string Reply(size_t bytes, bool nested)
{
    std::string text = "<?xml version=\"1.0\"?>\r\n<Reply>\r\n\t<Success>0</Success>\r\n";
    for (size_t i = 0; text.size() < bytes; ++i) {
        std::string const n = std::to_string(i);
        if (!nested) {
            text += "\t<Item Id=\"" + n + "\" Kind=\"take\">Zo\xc3\xab O'Brien, scene " + n + "</Item>\r\n";
            continue;
        }
        text += "\t<Person Id=\"" + n + "\">\r\n\t\t<Name>Lady Macbeth " + n +
            "</Name>\r\n\t\t<Roles>\r\n\t\t\t<Role Character=\"" + n +
            "\">\r\n\t\t\t\t<Takes>\r\n\t\t\t\t\t<Take Line=\"1\">ok</Take>\r\n"
            "\t\t\t\t\t<Take Line=\"2\" "
            "/>\r\n\t\t\t\t</Takes>\r\n\t\t\t</Role>\r\n\t\t</Roles>\r\n\t</Person>\r\n";
    }
    return text + "</Reply>\r\n";
}

// Tags in a tree: every element once, whichever reader made it.
size_t CountTags(ZEP::XMLTag const* tag)
{
    size_t n = 0;
    std::vector<ZEP::XMLTag const*> work{tag};
    while (!work.empty()) {
        ZEP::XMLTag const* t = work.back();
        work.pop_back();
        ++n;
        for (size_t i = 0; i < t->NoOfNestedTags(); ++i)
            work.push_back(t->GetNestedTag(i));
    }
    return n;
}

size_t CountTags(pugi::xml_node node)
{
    size_t n = 0;
    std::vector<pugi::xml_node> work{node};
    while (!work.empty()) {
        pugi::xml_node const t = work.back();
        work.pop_back();
        ++n;
        for (pugi::xml_node child = t.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element)
                work.push_back(child);
    }
    return n;
}

// Reply bytes to a tree, ours and pugixml's, in rounds that alternate which goes first; each
// side of a round reads the reply often enough to take a measurable time. Only the reads are
// timed: each document is made before its read and walked (to check that both trees hold the
// same tags) and freed after it, outside the timing, on both sides. Prints the medians.
void CompareReplyReading()
{
    using Clock = std::chrono::steady_clock;
    int const rounds = 7;
    for (bool nested : {false, true}) {
        for (size_t size : {size_t(10) << 10, size_t(1) << 20, size_t(8) << 20}) {
            std::string const reply = Reply(size, nested);
            int const repeat = static_cast<int>(std::max<size_t>(1, (size_t(32) << 20) / reply.size()));
            size_t oursTags = 0, peerTags = 0;
            auto ours = [&] {
                Clock::duration spent{};
                for (int i = 0; i < repeat; ++i) {
                    ZEP::XML doc;
                    Clock::time_point const start = Clock::now();
                    std::unique_ptr<ZEP::ErrorInfo> error(doc.ReadUTF8(reply.data(), reply.size()));
                    spent += Clock::now() - start;
                    oursTags = error ? 0 : CountTags(doc.TopTag());
                }
                return std::chrono::duration<double>(spent).count();
            };
            auto peer = [&] {
                Clock::duration spent{};
                for (int i = 0; i < repeat; ++i) {
                    pugi::xml_document doc;
                    Clock::time_point const start = Clock::now();
                    bool const read = doc.load_buffer(reply.data(), reply.size());
                    spent += Clock::now() - start;
                    peerTags = read ? CountTags(doc.document_element()) : 0;
                }
                return std::chrono::duration<double>(spent).count();
            };
            testsupport::RoundMedians m = testsupport::InterleavedTimedRounds(rounds, ours, peer);
            std::string const what = std::string("reply bytes to tree, ") + (nested ? "nested" : "flat");
            std::string const bytes = std::to_string(reply.size() >> 10) + " KB";
            if (oursTags == 0 || oursTags != peerTags) {
                std::printf("%s %s: trees differ (ours %zu tags, pugixml %zu)\n", what.c_str(), bytes.c_str(),
                            oursTags, peerTags);
                continue;
            }
            m.ours /= repeat;
            m.peer /= repeat;
            testsupport::PrintRatio(what.c_str(), bytes.c_str(), m, rounds);
        }
    }
}

// Prints the usual table and keeps each run's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (Run const& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
        }
    }

    // Our time / peer time, from the median of each one's repetitions.
    void PrintRatio(std::string const& what, std::string const& ours, std::string const& peer)
    {
        double const a = Median(ours), b = Median(peer);
        if (a > 0 && b > 0)
            std::printf("ratio %-44s %.2f  (ours %.3f, peer %.3f)\n", what.c_str(), a / b, a, b);
    }

private:
    double Median(std::string const& name)
    {
        auto const found = times.find(name);
        if (found == times.end())
            return 0;
        std::vector<double> t = found->second;
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }

    std::map<std::string, std::vector<double>> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("upload, HttpClient vs libcurl", "BM_UploadHttpClient/real_time",
                        "BM_UploadLibcurl/real_time");
    for (char const* persons : {"200", "2000", "20000"})
        reporter.PrintRatio(std::string("XML read ") + persons + " persons, ours vs pugixml",
                            std::string("BM_ReadProductionXml/") + persons,
                            std::string("BM_ReadProductionPugixml/") + persons);
    CompareReplyReading();
    benchmark::Shutdown();
    return 0;
}
