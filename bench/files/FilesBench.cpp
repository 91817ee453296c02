// File throughput of the file classes beside the system calls and stdio, and folder listing
// beside readdir, against the count.
// Files go to a fresh folder under $QUILLORA_BENCH_DIR, else $TMPDIR, else /tmp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testsupport/TempFolder.h"
#include "zepgen/Directory.h"
#include "zepgen/Files.h"

namespace {

// 256 MiB (268,435,456 bytes) written or read in 64 KiB (65,536-byte) pieces, so each pass makes
// 4,096 calls, and the file size is an exact multiple of the piece.
constexpr size_t kFileBytes = size_t(256) << 20;
constexpr size_t kPiece = size_t(64) << 10;

// The bench's own folder, removed at exit.
struct BenchFolder : testsupport::TempFolder {
    BenchFolder()
        : testsupport::TempFolder("files-bench", Base())
    {
    }
    // An unset variable gives an empty string, so a std::string is never built from a null
    // pointer.
    static std::string Base()
    {
        char const* base = std::getenv("QUILLORA_BENCH_DIR");
        return base ? base : "";
    }
};

// One function-local static, so every benchmark shares the folder, and read.bin and the list
// folders made by one benchmark are reused by the later ones.
BenchFolder& Folder()
{
    static BenchFolder folder;
    return folder;
}

std::vector<char> const& Piece()
{
    // Filled once on first use. Because 131 is odd, i * 131 runs through all 256 byte values in
    // each 256-byte run, so the piece is not a run of one value.
    static std::vector<char> piece = [] {
        std::vector<char> p(kPiece);
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<char>(i * 131 + 7);
        return p;
    }();
    return piece;
}

// Every writer writes the same bytes to the same file, and every reader reads one file.
std::string WrittenFile() { return Folder().Root() + "/written.bin"; }
std::string ReadSource() { return Folder().Root() + "/read.bin"; }

// A null ErrorInfo means success. Any error is freed and the process aborts, so a failed run never
// reports a time.
void Fail(ZEP::ErrorInfo* error)
{
    if (!error)
        return;
    delete error;
    std::abort();
}

void WriteWithFileClasses(std::string const& path)
{
    ZEP::WriteableFile file(ZEP::FromStdUTF8(path), nullptr);
    Fail(file.Open(false));
    for (size_t done = 0; done < kFileBytes; done += kPiece)
        Fail(file.WritePrecise(Piece().data(), kPiece));
    Fail(file.Close());
}

void WriteWithSyscalls(std::string const& path)
{
    // O_TRUNC empties the file on each iteration. A short write aborts instead of retrying, so
    // every timed pass moves the full 256 MiB.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        std::abort();
    for (size_t done = 0; done < kFileBytes; done += kPiece)
        if (::write(fd, Piece().data(), kPiece) != static_cast<ssize_t>(kPiece))
            std::abort();
    ::close(fd);
}

// fwrite through a buffer of one piece, so that stdio passes on whole pieces as the others do.
void WriteWithStdio(std::string const& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::vector<char> buffer(kPiece);
    // setvbuf must precede any other use of the stream. The buffer is declared after the FILE and
    // closed before it goes out of scope, so it outlives the fclose that flushes it.
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    for (size_t done = 0; done < kFileBytes; done += kPiece)
        if (std::fwrite(Piece().data(), 1, kPiece, f) != kPiece)
            std::abort();
    std::fclose(f);
}

size_t ReadWithFileClasses(std::vector<char>& buffer)
{
    ZEP::ReadableFile file(ZEP::FromStdUTF8(ReadSource()), nullptr);
    Fail(file.Open());
    size_t total = 0;
    // ReadFile sets count to the bytes actually read. The call that reports eof still has its
    // count added before the loop ends.
    for (bool eof = false; !eof;) {
        size_t count = buffer.size();
        Fail(file.ReadFile(buffer.data(), count, eof));
        total += count;
    }
    return total;
}

size_t ReadWithSyscalls(std::vector<char>& buffer)
{
    int fd = ::open(ReadSource().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        std::abort();
    size_t total = 0;
    // The loop ends on 0 at end of file and on -1 after an error. An error leaves the total short,
    // and the caller's size check then aborts.
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
        total += static_cast<size_t>(n);
    ::close(fd);
    return total;
}

size_t ReadWithStdio(std::vector<char>& buffer)
{
    FILE* f = std::fopen(ReadSource().c_str(), "rb");
    if (!f)
        std::abort();
    size_t total = 0;
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;)
        total += n;
    std::fclose(f);
    return total;
}

// The writer is chosen as a template argument. The bytes reported are iterations × 256 MiB, so 3
// iterations report 805,306,368.
template <void (*Write)(std::string const&)> void BM_Write256MiB(benchmark::State& state)
{
    for (auto _ : state)
        Write(WrittenFile());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

template <size_t (*Read)(std::vector<char>&)> void BM_Read256MiB(benchmark::State& state)
{
    // The source is made with the syscall writer only if it is missing or unreadable. This happens
    // before the timed loop, so no reader's time includes making it.
    if (::access(ReadSource().c_str(), R_OK) != 0)
        WriteWithSyscalls(ReadSource());
    std::vector<char> buffer(kPiece);
    for (auto _ : state) {
        // A total other than 256 MiB means a truncated or wrong file, and the benchmark aborts.
        if (Read(buffer) != kFileBytes)
            std::abort();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

// A folder holding count empty files, made once per count.
std::string FolderOf(int64_t count)
{
    std::string folder = Folder().Root() + "/list" + std::to_string(count);
    // An existing folder is returned untouched, so both listing benchmarks and all repetitions of
    // one count list the same files.
    if (::access(folder.c_str(), F_OK) == 0)
        return folder;
    ::mkdir(folder.c_str(), 0777);
    for (int64_t i = 0; i < count; ++i) {
        // 7919 is prime and larger than every count used, so i * 7919 % count is a permutation of
        // 0..count-1 and the files are made out of name order. For example, with count 2500, i = 1
        // gives 419 and i = 2 gives 838.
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
        // The directory object is built inside the timed loop, so opening the folder is timed
        // along with the walk.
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
        // Any listing whose count differs from the files made aborts, whatever extra or missing
        // entries caused it.
        if (seen != state.range(0))
            std::abort();
    }
    // Feeds the oN complexity fit requested in ListingSizes.
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// The peer gives the same sorted listing of names, sizes and local times: readdir, fstatat
// and localtime_r over the same folder.
void BM_ListFolder_readdir(benchmark::State& state)
{
    struct Found {
        std::string name;
        uint64_t size;
        struct tm local;
        // Compares names only, which is all the sort needs.
        bool operator<(Found const& other) const { return name < other.name; }
    };
    std::string const folder = FolderOf(state.range(0));
    for (auto _ : state) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            std::abort();
        std::vector<Found> listing;
        while (struct dirent* entry = ::readdir(dir)) {
            struct stat st;
            // readdir also returns "." and "..". S_ISDIR drops them, leaving exactly the count
            // files. AT_SYMLINK_NOFOLLOW stats a link itself rather than its target.
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
                continue;
            Found found{entry->d_name, static_cast<uint64_t>(st.st_size), {}};
            // Only the whole seconds of the modification time are converted.
            time_t const when = st.st_mtim.tv_sec;
            ::localtime_r(&when, &found.local);
            listing.push_back(std::move(found));
        }
        ::closedir(dir);
        std::sort(listing.begin(), listing.end());
        if (static_cast<int64_t>(listing.size()) != state.range(0))
            std::abort();
        benchmark::DoNotOptimize(listing.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

// Medians of five runs; each writer and reader does the same work on the same file.
#define FILE_BENCH(name)                                                                                     \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
// Name replaces the name generated from the template instantiation in the report.
FILE_BENCH(BM_Write256MiB<WriteWithFileClasses>)->Name("Write256MiB/WriteableFile");
FILE_BENCH(BM_Write256MiB<WriteWithSyscalls>)->Name("Write256MiB/write");
FILE_BENCH(BM_Write256MiB<WriteWithStdio>)->Name("Write256MiB/fwrite64KiB");
FILE_BENCH(BM_Read256MiB<ReadWithFileClasses>)->Name("Read256MiB/ReadableFile");
FILE_BENCH(BM_Read256MiB<ReadWithSyscalls>)->Name("Read256MiB/read");
FILE_BENCH(BM_Read256MiB<ReadWithStdio>)->Name("Read256MiB/fread");
// Folders of 2,500 to 20,000 files, for the time per file and the growth with the count.
void ListingSizes(benchmark::internal::Benchmark* bench)
{
    // Each count doubles the last, giving four points for the linear fit.
    for (int count : {2500, 5000, 10000, 20000})
        bench->Arg(count);
    // Real time is measured rather than CPU time, so time spent waiting on the file system counts.
    bench->Unit(benchmark::kMillisecond)->UseRealTime()->Complexity(benchmark::oN);
}
BENCHMARK(BM_ListFolder)->Apply(ListingSizes);
BENCHMARK(BM_ListFolder_readdir)->Apply(ListingSizes);

BENCHMARK_MAIN();
