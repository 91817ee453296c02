// File throughput of the file classes beside stdio, and folder listing against the count.
// Files go to a fresh folder under $QUILLORA_BENCH_DIR, else $TMPDIR, else /tmp.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testsupport/TempFolder.h"
#include "zepgen/Directory.h"
#include "zepgen/Files.h"

namespace {

constexpr size_t kFileBytes = size_t(256) << 20;
constexpr size_t kPiece = size_t(64) << 10;

// The bench's own folder, removed at exit.
struct BenchFolder : testsupport::TempFolder {
    BenchFolder()
        : testsupport::TempFolder("files-bench", Base())
    {
    }
    static std::string Base()
    {
        char const* base = std::getenv("QUILLORA_BENCH_DIR");
        return base ? base : "";
    }
};

BenchFolder& Folder()
{
    static BenchFolder folder;
    return folder;
}

std::vector<char> const& Piece()
{
    static std::vector<char> piece = [] {
        std::vector<char> p(kPiece);
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<char>(i * 131 + 7);
        return p;
    }();
    return piece;
}

std::string BigFile(char const* name) { return Folder().Root() + "/" + name; }

void WriteWithFileClasses(std::string const& path)
{
    ZEP::WriteableFile file(ZEP::FromStdUTF8(path), nullptr);
    if (ZEP::ErrorInfo* e = file.Open(false)) {
        delete e;
        std::abort();
    }
    for (size_t done = 0; done < kFileBytes; done += kPiece) {
        if (ZEP::ErrorInfo* e = file.WritePrecise(Piece().data(), kPiece)) {
            delete e;
            std::abort();
        }
    }
    delete file.Close();
}

void WriteWithStdio(std::string const& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    for (size_t done = 0; done < kFileBytes; done += kPiece) {
        if (std::fwrite(Piece().data(), 1, kPiece, f) != kPiece)
            std::abort();
    }
    std::fclose(f);
}

void BM_Write256MiB_WriteableFile(benchmark::State& state)
{
    for (auto _ : state)
        WriteWithFileClasses(BigFile("zep.bin"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

void BM_Write256MiB_fwrite(benchmark::State& state)
{
    for (auto _ : state)
        WriteWithStdio(BigFile("stdio.bin"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

void BM_Read256MiB_ReadableFile(benchmark::State& state)
{
    std::string path = BigFile("zep.bin");
    if (::access(path.c_str(), R_OK) != 0)
        WriteWithFileClasses(path);
    std::vector<char> buffer(kPiece);
    for (auto _ : state) {
        ZEP::ReadableFile file(ZEP::FromStdUTF8(path), nullptr);
        if (ZEP::ErrorInfo* e = file.Open()) {
            delete e;
            std::abort();
        }
        size_t total = 0;
        bool eof = false;
        while (!eof) {
            size_t count = kPiece;
            if (ZEP::ErrorInfo* e = file.ReadFile(buffer.data(), count, eof)) {
                delete e;
                std::abort();
            }
            total += count;
        }
        if (total != kFileBytes)
            std::abort();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

void BM_Read256MiB_fread(benchmark::State& state)
{
    std::string path = BigFile("stdio.bin");
    if (::access(path.c_str(), R_OK) != 0)
        WriteWithStdio(path);
    std::vector<char> buffer(kPiece);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            std::abort();
        size_t total = 0;
        size_t n;
        while ((n = std::fread(buffer.data(), 1, kPiece, f)) > 0)
            total += n;
        std::fclose(f);
        if (total != kFileBytes)
            std::abort();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

// A folder holding count empty files, made once per count.
std::string FolderOf(int64_t count)
{
    std::string folder = Folder().Root() + "/list" + std::to_string(count);
    if (::access(folder.c_str(), F_OK) == 0)
        return folder;
    ::mkdir(folder.c_str(), 0777);
    for (int64_t i = 0; i < count; ++i) {
        std::string name = folder + "/entry" + std::to_string(i * 7919 % count) + ".dat";
        int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0)
            std::abort();
        ::close(fd);
    }
    return folder;
}

void BM_ListFolder(benchmark::State& state)
{
    ZEP::String path = ZEP::FromStdUTF8(FolderOf(state.range(0)));
    for (auto _ : state) {
        ZEP::DiscDirectory dir(path, ZEP::Directory::ListFiles, u"*.*");
        ZEP::String name;
        ZEP::DirectoryFileTime time;
        ZEP::ULARGE_INTEGER size{};
        ZEP::ErrorInfo* error = nullptr;
        int64_t seen = 0;
        for (bool more = dir.FirstFile(name, time, size, error); more;
             more = dir.NextFile(name, time, size, error))
            ++seen;
        delete error;
        if (seen != state.range(0))
            std::abort();
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_Write256MiB_WriteableFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Write256MiB_fwrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Read256MiB_ReadableFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Read256MiB_fread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ListFolder)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
