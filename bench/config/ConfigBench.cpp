// Configuration reads and writes through AppConfig over the settings registry.
// Reads are served from memory while the store file is unchanged; writes rewrite the file.
// Peer of a write: the same bytes written to a new file with write(2), synced and renamed over
// the old one, which is the least a write that survives a crash does.
#include "zeputil/AppConfig.h"

#include <benchmark/benchmark.h>

#include "testsupport/TempFolder.h"

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::unique_ptr<testsupport::TempFolder> folder;

ZEP::AppConfig& Store()
{
    static std::unique_ptr<ZEP::AppConfig> store = [] {
        folder = std::make_unique<testsupport::TempFolder>("config_bench");
        ::setenv("QUILLORA_REGISTRY_USER_DIR", folder->Root().c_str(), 1);
        auto s = std::make_unique<ZEP::AppConfig>(u"Quillora", u"Quillora", u"", false);
        delete s->CheckExists(false);
        // A store of a realistic size: two sections of 25 entries.
        for (int i = 0; i < 25; ++i) {
            ZEP::String entry(u"Entry");
            entry << i;
            delete s->WriteProfileStr(u"Application", entry, u"some value of a setting");
            delete s->WriteProfileStr(u"UserDetails", entry, u"another value");
        }
        delete s->WriteProfileStr(u"Application", u"LastViewed", u"Job");
        return s;
    }();
    return *store;
}

void BM_GetString(benchmark::State& state)
{
    ZEP::AppConfig& store = Store();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.GetString(u"Application", u"LastViewed", u"Production"));
}
BENCHMARK(BM_GetString)->Iterations(10000);

void BM_GetReadOnlyString(benchmark::State& state)
{
    ZEP::AppConfig& store = Store();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.GetReadOnlyString(u"UserDetails", u"Entry7"));
}
BENCHMARK(BM_GetReadOnlyString)->Iterations(10000);

void BM_TestProfileToggle(benchmark::State& state)
{
    ZEP::AppConfig& store = Store();
    ZEP::String value;
    for (auto _ : state)
        delete store.TestProfileToggle(u"Application", u"LastViewed", value, u"Production", u"Job", u"Job");
}
BENCHMARK(BM_TestProfileToggle)->Iterations(10000);

void BM_WriteProfileStr(benchmark::State& state)
{
    ZEP::AppConfig& store = Store();
    int i = 0;
    for (auto _ : state) {
        ZEP::String value(u"value ");
        value << i++;
        delete store.WriteProfileStr(u"Application", u"Counter", value);
    }
}
BENCHMARK(BM_WriteProfileStr)->Iterations(1000);

// A read right after each write: the write itself keeps the cache current.
void BM_WriteThenRead(benchmark::State& state)
{
    ZEP::AppConfig& store = Store();
    int i = 0;
    for (auto _ : state) {
        ZEP::String value;
        value << i++;
        delete store.WriteProfileStr(u"Application", u"Counter", value);
        benchmark::DoNotOptimize(store.GetReadOnlyString(u"Application", u"Counter"));
    }
}
BENCHMARK(BM_WriteThenRead)->Iterations(1000);

void BM_PeerWriteFile(benchmark::State& state)
{
    Store();
    std::string const text = testsupport::ReadFile(folder->Path("registry.txt"));
    std::string const path = folder->Path("peer.txt"), temporary = path + ".tmp";
    for (auto _ : state) {
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fsync(fd) == 0;
        ok = fd >= 0 && ::close(fd) == 0 && ok && ::rename(temporary.c_str(), path.c_str()) == 0;
        if (!ok)
            state.SkipWithError("the peer could not write its file");
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_PeerWriteFile)->Iterations(1000);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    folder.reset();
    return 0;
}
