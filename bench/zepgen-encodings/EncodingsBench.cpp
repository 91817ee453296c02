// MD5 and Base64 throughput on 64 MiB, each beside OpenSSL's counterpart, and UTF-8 writing
// and reading of a 16 Mi-unit text beside iconv.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zepgen/Encodings.h"

namespace {

constexpr unsigned kSize = 64u << 20;

std::vector<unsigned char> const& Data()
{
    static std::vector<unsigned char> const data = [] {
        std::vector<unsigned char> d(kSize);
        std::mt19937 rng(42);
        for (auto& b : d)
            b = static_cast<unsigned char>(rng());
        return d;
    }();
    return data;
}

// The Base64 text of Data(), NUL-terminated.
std::string const& Text()
{
    static std::string const text = [] {
        std::vector<char> out(ZEP::CalculateRequiredEncodeOutputBufferSize(kSize));
        ZEP::Base64EncodeBuffer(reinterpret_cast<char const*>(Data().data()), kSize, out.data());
        return std::string(out.data());
    }();
    return text;
}

void Md5_Quillora(benchmark::State& state)
{
    auto const& data = Data();
    ZEP::Encrypter md5;
    for (auto _ : state) {
        std::unique_ptr<char[]> digest(md5.md5_deletable(data.data(), data.size()));
        benchmark::DoNotOptimize(digest.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void Md5_OpenSSL(benchmark::State& state)
{
    auto const& data = Data();
    unsigned char digest[MD5_DIGEST_LENGTH];
    for (auto _ : state) {
        // The same result as the other: the digest as a new text of hexadecimal digits.
        MD5(data.data(), data.size(), digest);
        std::unique_ptr<char[]> text(new char[2 * MD5_DIGEST_LENGTH + 1]);
        for (int i = 0; i < MD5_DIGEST_LENGTH; ++i)
            std::snprintf(text.get() + 2 * i, 3, "%2.2x", digest[i]);
        benchmark::DoNotOptimize(text.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void Base64Encode_Quillora(benchmark::State& state)
{
    auto const& data = Data();
    std::vector<char> out(ZEP::CalculateRequiredEncodeOutputBufferSize(kSize));
    for (auto _ : state) {
        ZEP::Base64EncodeBuffer(reinterpret_cast<char const*>(data.data()), kSize, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void Base64Encode_OpenSSL(benchmark::State& state)
{
    auto const& data = Data();
    std::vector<unsigned char> out(4 * ((kSize + 2) / 3) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), data.data(), static_cast<int>(kSize)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void Base64Decode_Quillora(benchmark::State& state)
{
    auto const& text = Text();
    std::vector<char> out(ZEP::CalculateRequiredDecodeOutputBufferSize(text.c_str()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZEP::Base64DecodeBuffer(text.c_str(), out.data()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void Base64Decode_OpenSSL(benchmark::State& state)
{
    auto const& text = Text();
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(
            out.data(), reinterpret_cast<unsigned char const*>(text.data()), static_cast<int>(text.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

// A text of 16 Mi UTF-16 units: mostly ASCII, with accented letters, a euro sign and a
// character beyond U+FFFF in every line, as in the program's pages and files.
ZEP::String const& Utf16Text()
{
    static ZEP::String const text = [] {
        std::u16string units;
        std::u16string const line =
            u"Caf\u00e9 \u20ac 12,50 \U0001F3AD Sc\u00e8ne 3: the line as spoken.\r\n";
        while (units.size() < (16u << 20))
            units += line;
        return ZEP::String(units.c_str());
    }();
    return text;
}

std::string const& Utf8Text()
{
    static std::string const text = ZEP::ToStdUTF8(Utf16Text());
    return text;
}

// One iconv conversion of a whole buffer; the output holds at least what the conversion needs.
size_t Iconv(char const* to, char const* from, char const* in, size_t inBytes, char* out, size_t outBytes)
{
    iconv_t const cd = ::iconv_open(to, from);
    char* input = const_cast<char*>(in);
    char* output = out;
    size_t left = outBytes;
    if (cd == reinterpret_cast<iconv_t>(-1) || ::iconv(cd, &input, &inBytes, &output, &left) == size_t(-1))
        std::abort();
    ::iconv_close(cd);
    return outBytes - left;
}

void Utf8Encode_Quillora(benchmark::State& state)
{
    auto const& text = Utf16Text();
    std::vector<char> out(ZEP::EncodeToUTF8(text, nullptr, false));
    for (auto _ : state)
        benchmark::DoNotOptimize(ZEP::EncodeToUTF8(text, out.data(), false));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Utf8Text().size()));
}

void Utf8Encode_iconv(benchmark::State& state)
{
    auto const& text = Utf16Text();
    std::vector<char> out(Utf8Text().size() + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(Iconv("UTF-8", "UTF-16LE", reinterpret_cast<char const*>(text.c_str()),
                                       text.Len() * sizeof(char16_t), out.data(), out.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Utf8Text().size()));
}

void Utf8Decode_Quillora(benchmark::State& state)
{
    auto const& text = Utf8Text();
    for (auto _ : state) {
        ZEP::String const decoded = ZEP::DecodeFromUTF8(text.c_str(), false);
        benchmark::DoNotOptimize(decoded.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The peer also makes a String of the result, as the decoder gives one.
void Utf8Decode_iconv(benchmark::State& state)
{
    auto const& text = Utf8Text();
    std::vector<char16_t> out(text.size() + 1);
    for (auto _ : state) {
        size_t const bytes = Iconv("UTF-16LE", "UTF-8", text.data(), text.size(),
                                   reinterpret_cast<char*>(out.data()), text.size() * sizeof(char16_t));
        out[bytes / sizeof(char16_t)] = 0;
        ZEP::String const decoded(out.data());
        benchmark::DoNotOptimize(decoded.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

} // namespace

// Medians of five runs; each pair works on the same 64 MiB and gives the same result.
#define ENCODING_BENCH(name)                                                                                 \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
ENCODING_BENCH(Md5_Quillora);
ENCODING_BENCH(Md5_OpenSSL);
ENCODING_BENCH(Base64Encode_Quillora);
ENCODING_BENCH(Base64Encode_OpenSSL);
ENCODING_BENCH(Base64Decode_Quillora);
ENCODING_BENCH(Base64Decode_OpenSSL);
ENCODING_BENCH(Utf8Encode_Quillora);
ENCODING_BENCH(Utf8Encode_iconv);
ENCODING_BENCH(Utf8Decode_Quillora);
ENCODING_BENCH(Utf8Decode_iconv);

BENCHMARK_MAIN();
