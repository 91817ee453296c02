// MD5 and Base64 throughput on 64 MiB, each beside OpenSSL's counterpart.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstdio>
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

BENCHMARK_MAIN();
