// MD5 and Base64 throughput on 64 MiB, each beside OpenSSL's counterpart, and UTF-8 writing
// and reading of a 16 Mi-unit text beside iconv; each pair in interleaved rounds (the side going
// first turning each round), medians of 9 and ours ÷ peer.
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

#include "testsupport/BenchRounds.h"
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

void Md5_Quillora()
{
    std::unique_ptr<char[]> digest(ZEP::Encrypter().md5_deletable(Data().data(), Data().size()));
    benchmark::DoNotOptimize(digest.get());
}

// The same result as ours: the digest as a new text of hexadecimal digits.
void Md5_OpenSSL()
{
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(Data().data(), Data().size(), digest);
    std::unique_ptr<char[]> text(new char[2 * MD5_DIGEST_LENGTH + 1]);
    for (int i = 0; i < MD5_DIGEST_LENGTH; ++i)
        std::snprintf(text.get() + 2 * i, 3, "%2.2x", digest[i]);
    benchmark::DoNotOptimize(text.get());
}

std::vector<char>& EncodedOut()
{
    static std::vector<char> out(ZEP::CalculateRequiredEncodeOutputBufferSize(kSize));
    return out;
}

void Base64Encode_Quillora()
{
    ZEP::Base64EncodeBuffer(reinterpret_cast<char const*>(Data().data()), kSize, EncodedOut().data());
    benchmark::DoNotOptimize(EncodedOut().data());
}

void Base64Encode_OpenSSL()
{
    benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(EncodedOut().data()),
                                             Data().data(), static_cast<int>(kSize)));
}

std::vector<char>& DecodedOut()
{
    static std::vector<char> out(ZEP::CalculateRequiredDecodeOutputBufferSize(Text().c_str()) + 3);
    return out;
}

void Base64Decode_Quillora()
{
    benchmark::DoNotOptimize(ZEP::Base64DecodeBuffer(Text().c_str(), DecodedOut().data()));
}

void Base64Decode_OpenSSL()
{
    benchmark::DoNotOptimize(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(DecodedOut().data()),
                                             reinterpret_cast<unsigned char const*>(Text().data()),
                                             static_cast<int>(Text().size())));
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

std::vector<char>& Utf8Out()
{
    static std::vector<char> out(Utf8Text().size() + 1);
    return out;
}

void Utf8Encode_Quillora()
{
    benchmark::DoNotOptimize(ZEP::EncodeToUTF8(Utf16Text(), Utf8Out().data(), false));
}

void Utf8Encode_iconv()
{
    ZEP::String const& text = Utf16Text();
    benchmark::DoNotOptimize(Iconv("UTF-8", "UTF-16LE", reinterpret_cast<char const*>(text.c_str()),
                                   text.Len() * sizeof(char16_t), Utf8Out().data(), Utf8Out().size()));
}

void Utf8Decode_Quillora()
{
    ZEP::String const decoded = ZEP::DecodeFromUTF8(Utf8Text().c_str(), false);
    benchmark::DoNotOptimize(decoded.c_str());
}

// The peer also makes a String of the result, as the decoder gives one.
void Utf8Decode_iconv()
{
    std::string const& text = Utf8Text();
    static std::vector<char16_t> out(text.size() + 1);
    size_t const bytes = Iconv("UTF-16LE", "UTF-8", text.data(), text.size(),
                               reinterpret_cast<char*>(out.data()), text.size() * sizeof(char16_t));
    out[bytes / sizeof(char16_t)] = 0;
    ZEP::String const decoded(out.data());
    benchmark::DoNotOptimize(decoded.c_str());
}

} // namespace

int main()
{
    // Everything made before the timing.
    Text();
    Utf8Text();
    EncodedOut();
    DecodedOut();
    Utf8Out();
    int const rounds = 9;
    struct Pair {
        char const* what;
        char const* size;
        void (*ours)();
        void (*peer)();
    } const pairs[] = {
        {"MD5 vs OpenSSL MD5", "64 MiB", Md5_Quillora, Md5_OpenSSL},
        {"Base64 encode vs EVP_EncodeBlock", "64 MiB", Base64Encode_Quillora, Base64Encode_OpenSSL},
        {"Base64 decode vs EVP_DecodeBlock", "64 MiB", Base64Decode_Quillora, Base64Decode_OpenSSL},
        {"UTF-8 write vs iconv", "16 Mi units", Utf8Encode_Quillora, Utf8Encode_iconv},
        {"UTF-8 read vs iconv", "16 Mi units", Utf8Decode_Quillora, Utf8Decode_iconv},
    };
    for (Pair const& pair : pairs) {
        pair.ours();
        pair.peer();
        testsupport::PrintRatio(pair.what, pair.size,
                                testsupport::InterleavedRounds(rounds, pair.ours, pair.peer), rounds);
    }
    return 0;
}
