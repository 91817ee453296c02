// Uploads and XML reading, each beside a reference doing the same work:
// - 40 MiB as ten 4 MiB multipart POSTs to a loopback server through the HTTP client, beside
//   the curl command line posting the very same bodies (one curl process, ten transfers);
// - reading a 2,000-person production file written by the XML writer, beside pugixml
//   parsing the same file.
// Compare bytes_per_second of each pair.
#include <benchmark/benchmark.h>

#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include <testsupport/LoopbackServer.h>
#include "zepxml/HttpClient.h"
#include "zepxml/XML.h"

extern char** environ;

namespace {

constexpr size_t kPieceBytes = 4u << 20;
constexpr int kPieces = 10;

int RemoveEntry(char const* path, struct stat const*, int, FTW*) { return ::remove(path); }

struct Folder {
    std::string path;
    Folder()
    {
        char const* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/xmlbench-XXXXXX";
        path = ::mkdtemp(&pattern[0]) ? pattern : "";
    }
    ~Folder() { ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }
    std::string File(std::string const& name) const { return path + "/" + name; }
};

struct UploadSetup {
    Folder folder;
    LoopbackServer server;
    std::vector<std::string> files; // the Base64 text the client uploads
    std::vector<std::string> bodies; // the exact bodies the client sends, for curl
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
            std::string const file = folder.File("piece" + std::to_string(i) + ".b64");
            std::ofstream(file, std::ios::binary) << text;
            files.push_back(file);

            Fill(builder, i);
            unsigned char const* buffer = nullptr;
            size_t length = 0;
            delete builder.GetRequestBuffer(ZEP::HttpClientImp::Boundary(), buffer, length);
            std::string const body = folder.File("body" + std::to_string(i) + ".bin");
            std::ofstream(body, std::ios::binary).write(reinterpret_cast<char const*>(buffer), length);
            delete[] buffer;
            bodies.push_back(body);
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

void BM_UploadCurlCommandLine(benchmark::State& state)
{
    UploadSetup& s = Uploads();
    std::string const url = "http://" + s.server.Host() + "/php/up.php";
    std::vector<std::string> args = {"curl"};
    for (int i = 0; i < kPieces; ++i) {
        if (i)
            args.push_back("--next");
        for (std::string a : {"-s", "-S", "-f", "-o", "/dev/null", "-A", "Quillora", "-H",
                              "Content-Type: multipart/form-data; boundary=gc0p4Jq0M2Yt08jU534c0p", "-H",
                              "Expect:", "--data-binary"})
            args.push_back(a);
        args.push_back("@" + s.bodies[i]);
        args.push_back(url);
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("curl could not be started");
            return;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.bodyBytes));
}
BENCHMARK(BM_UploadCurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();

// A production of a company of 2,000 with its characters, scenes and roles.
struct ProductionFile {
    Folder folder;
    std::string path = folder.File("production.xml");
    int64_t bytes = 0;

    ProductionFile()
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
        for (int p = 0; p < 2000; ++p) {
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

ProductionFile& Production()
{
    static ProductionFile file;
    return file;
}

void BM_ReadProductionXml(benchmark::State& state)
{
    ProductionFile& f = Production();
    ZEP::String const path = ZEP::FromStdUTF8(f.path);
    for (auto _ : state) {
        ZEP::XML doc;
        ZEP::ErrorInfo* error = doc.ReadFile(path);
        if (error || doc.TopTag()->FindNestedTag(u"Personnel")->NoOfNestedTags() != 2000) {
            state.SkipWithError("read failed");
            delete error;
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}
BENCHMARK(BM_ReadProductionXml)->Unit(benchmark::kMillisecond);

void BM_ReadProductionPugixml(benchmark::State& state)
{
    ProductionFile& f = Production();
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_parse_result result = doc.load_file(f.path.c_str());
        if (!result ||
            std::distance(doc.child("Production").child("Personnel").begin(),
                          doc.child("Production").child("Personnel").end()) != 2000) {
            state.SkipWithError("pugixml failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}
BENCHMARK(BM_ReadProductionPugixml)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
