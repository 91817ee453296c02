// Base64 (standard alphabet, '=' padding) of byte blocks.
#include "zepgen/Encodings.h"

#include <cstring>
#include <limits>

namespace ZEP {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr uint32_t invalid = 0x01000000u;

// Decoding tables: the 6-bit value of a character placed at its bit position in a 24-bit
// group, or a bit above the group for a character that is not in the alphabet ('=' included).
struct DecodeTables {
    uint32_t at[4][256]{};
    constexpr DecodeTables()
    {
        for (int t = 0; t < 4; ++t)
            for (int c = 0; c < 256; ++c)
                at[t][c] = invalid;
        for (uint32_t i = 0; i < 64; ++i) {
            auto const c = static_cast<unsigned char>(alphabet[i]);
            at[0][c] = i << 18;
            at[1][c] = i << 12;
            at[2][c] = i << 6;
            at[3][c] = i;
        }
    }
};

constexpr DecodeTables decode{};

// Each 12-bit value as its two characters, for encoding two characters per lookup.
struct PairTable {
    char pair[4096][2]{};
    constexpr PairTable()
    {
        for (int i = 0; i < 4096; ++i) {
            pair[i][0] = alphabet[i >> 6];
            pair[i][1] = alphabet[i & 63];
        }
    }
};

constexpr PairTable pairs{};

inline bool IsGroupChar(unsigned char c) { return decode.at[3][c] != invalid || c == '='; }

inline uint32_t Value(unsigned char c) { return c == '=' ? 0 : decode.at[3][c]; }

// Bytes a complete group of four characters yields.
inline unsigned GroupBytes(unsigned char third, unsigned char fourth)
{
    if (fourth == '=')
        return third == '=' ? 1 : 2;
    return 3;
}

uint64_t EncodedLength(uint64_t n) { return 4 * ((n + 2) / 3); }

uint64_t RequiredEncodeSize(uint64_t n)
{
    uint64_t const len = EncodedLength(n);
    return len + 1 + 2 * (len / 76);
}

} // namespace

unsigned int CalculateRequiredEncodeOutputBufferSize(unsigned int n)
{
    uint64_t const size = RequiredEncodeSize(n);
    if (size > std::numeric_limits<unsigned int>::max())
        return std::numeric_limits<unsigned int>::max();
    return static_cast<unsigned int>(size);
}

void Base64EncodeBuffer(char const* in, unsigned int n, char* out)
{
    uint64_t const required = RequiredEncodeSize(n);
    if (required > std::numeric_limits<unsigned int>::max()) {
        // The size the caller could have asked for does not hold the text.
        out[0] = '\0';
        return;
    }
    auto const* src = reinterpret_cast<unsigned char const*>(in);
    char* dst = out;
    size_t i = 0;
    for (; i + 3 <= n; i += 3, dst += 4) {
        uint32_t const v = (uint32_t(src[i]) << 16) | (uint32_t(src[i + 1]) << 8) | src[i + 2];
        std::memcpy(dst, pairs.pair[v >> 12], 2);
        std::memcpy(dst + 2, pairs.pair[v & 0xFFF], 2);
    }
    size_t const rest = n - i;
    if (rest) {
        uint32_t v = uint32_t(src[i]) << 16;
        if (rest == 2)
            v |= uint32_t(src[i + 1]) << 8;
        dst[0] = alphabet[(v >> 18) & 63];
        dst[1] = alphabet[(v >> 12) & 63];
        dst[2] = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        dst[3] = '=';
        dst += 4;
    }
    // The rest of the required size is zero, the NUL included.
    std::memset(dst, 0, static_cast<size_t>(required) - static_cast<size_t>(dst - out));
}

unsigned int CalculateRequiredDecodeOutputBufferSize(char const* text)
{
    size_t const length = std::strlen(text);
    uint64_t formula = uint64_t(length / 4) * 3;
    if (length >= 2 && text[length - 1] == '=' && text[length - 2] == '=')
        formula = formula >= 2 ? formula - 2 : 0;
    else if (length >= 1 && text[length - 1] == '=')
        formula = formula >= 1 ? formula - 1 : 0;

    // The formula holds for well-formed groups; a text with misplaced padding may decode to
    // more, and the size must never be less than what the decoder writes.
    uint64_t exact = 0;
    unsigned char group[4];
    int k = 0;
    for (auto const* p = reinterpret_cast<unsigned char const*>(text); *p; ++p) {
        if (!IsGroupChar(*p))
            continue;
        group[k++] = *p;
        if (k == 4) {
            exact += GroupBytes(group[2], group[3]);
            k = 0;
        }
    }
    uint64_t const size = formula > exact ? formula : exact;
    if (size > std::numeric_limits<unsigned int>::max())
        return std::numeric_limits<unsigned int>::max();
    return static_cast<unsigned int>(size);
}

unsigned int Base64DecodeBuffer(char const* text, char* out)
{
    auto const* p = reinterpret_cast<unsigned char const*>(text);
    auto const* const end = p + std::strlen(text);
    auto* dst = reinterpret_cast<unsigned char*>(out);
    unsigned char group[4];
    int k = 0;
    while (p < end) {
        // Whole groups of alphabet characters, four at a time.
        if (k == 0) {
            while (end - p >= 4) {
                uint32_t const v =
                    decode.at[0][p[0]] | decode.at[1][p[1]] | decode.at[2][p[2]] | decode.at[3][p[3]];
                if (v & invalid)
                    break;
                dst[0] = static_cast<unsigned char>(v >> 16);
                dst[1] = static_cast<unsigned char>(v >> 8);
                dst[2] = static_cast<unsigned char>(v);
                dst += 3;
                p += 4;
            }
            if (p == end)
                break;
        }
        // One character at a time through padding and characters that are skipped.
        unsigned char const c = *p++;
        if (!IsGroupChar(c))
            continue;
        group[k++] = c;
        if (k == 4) {
            uint32_t const v =
                (Value(group[0]) << 18) | (Value(group[1]) << 12) | (Value(group[2]) << 6) | Value(group[3]);
            unsigned const count = GroupBytes(group[2], group[3]);
            dst[0] = static_cast<unsigned char>(v >> 16);
            if (count > 1)
                dst[1] = static_cast<unsigned char>(v >> 8);
            if (count > 2)
                dst[2] = static_cast<unsigned char>(v);
            dst += count;
            k = 0;
        }
    }
    return static_cast<unsigned int>(reinterpret_cast<char*>(dst) - out);
}

} // namespace ZEP
