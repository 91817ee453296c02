// The store of a read document, and UTF-8 in and out of it.
#include "XMLStore.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/sanitizers/Sanitizers.h"

namespace ZEP {

namespace {

#ifdef QUILLORA_SANITIZED_HEAP
// Sanitizer builds set this to true, which makes kKept zero, so every block handed back to the
// pool is deleted at once.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Blocks of freed stores, kept by each thread for the next document it reads, so that a read
// after a read reuses memory the process already has instead of faulting in fresh pages.
// Sanitizer builds keep none, so that they still see every use of freed tags.
// Set once the thread's blocks are gone: documents freed later (static ones at exit) free
// their blocks at once.
thread_local bool spareGone = false;

// A per-thread pool of kBlock-sized blocks. XMLStore takes blocks from it while a document grows
// and gives them back when the store is destroyed.
class SpareBlocks {
public:
    // spareGone is set before the blocks are freed, so any store destroyed after this thread's
    // pool deletes its own blocks instead of calling Give on a dead object.
    ~SpareBlocks()
    {
        spareGone = true;
        for (char* block : blocks)
            delete[] block;
    }

    // Reuses the block given back most recently, and only allocates when the pool is empty.
    char* Take()
    {
        if (blocks.empty())
            return new char[XMLStore::kBlock];
        char* block = blocks.back();
        blocks.pop_back();
        return block;
    }

    // If the pool is full or push_back throws, the block is deleted. Give therefore never throws,
    // which lets the XMLStore destructor call it.
    void Give(char* block)
    {
        if (blocks.size() < kKept) {
            try {
                blocks.push_back(block);
                return;
            } catch (...) {
            }
        }
        delete[] block;
    }

private:
    // At most 32 MiB a thread.
    static constexpr size_t kKept = kSanitized ? 0 : (size_t(32) << 20) / XMLStore::kBlock;
    std::vector<char*> blocks;
};

thread_local SpareBlocks spare;

} // namespace

// Only the kPadding bytes after the text are zeroed here. The textSize bytes of text are left for
// the caller to fill.
XMLStore::XMLStore(size_t textSize)
    : bytes(new char[textSize + kPadding])
    , size(textSize)
{
    std::memset(bytes.get() + textSize, 0, kPadding);
}

// Only the kBlock-sized blocks go back to the pool. The oversized ones in large are freed by their
// owners along with the store.
XMLStore::~XMLStore()
{
    for (char* block : blocks) {
        if (spareGone)
            delete[] block;
        else
            spare.Give(block);
    }
}

// A request larger than kBlock gets its own allocation and leaves next and left alone, so the
// current block keeps serving small requests. Otherwise a fresh block starts with its first n
// bytes taken.
void* XMLStore::AllocateBlock(size_t n)
{
    // Blocks come from operator new, which aligns them for any type.
    if (n > kBlock) {
        large.emplace_back(new char[n]);
        return large.back().get();
    }
    // The reserve comes first so that push_back cannot throw after Take has handed over a block,
    // which would leak it.
    blocks.reserve(blocks.size() + 1);
    blocks.push_back(spareGone ? new char[kBlock] : spare.Take());
    next = blocks.back() + n;
    left = kBlock - n;
    return blocks.back();
}

namespace {

// True when a high surrogate at i is followed by a low surrogate at i+1 inside the n units. A lone
// surrogate fails this test and is encoded as three bytes.
bool PairAt(char16_t const* units, size_t i, size_t n)
{
    return units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF;
}

} // namespace

// Must agree byte for byte with EncodeUTF8. For example, U+00E9 counts 2, the pair D83D DE00
// counts 4, and an unpaired D83D counts 3.
size_t UTF8Size(String const& text)
{
    char16_t const* units = text.c_str();
    size_t const n = text.Len();
    size_t size = 0;
    for (size_t i = 0; i < n; ++i) {
        char16_t const u = units[i];
        if (u < 0x80) {
            size += 1;
        } else if (u < 0x800) {
            size += 2;
        } else if (PairAt(units, i, n)) {
            size += 4;
            ++i;
        } else {
            size += 3;
        }
    }
    return size;
}

// dst must have room for UTF8Size(text) bytes. The return value is one past the last byte written.
char* EncodeUTF8(String const& text, char* dst)
{
    char16_t const* units = text.c_str();
    size_t const n = text.Len();
    for (size_t i = 0; i < n; ++i) {
        uint32_t const u = units[i];
        if (u < 0x80) {
            *dst++ = static_cast<char>(u);
        } else if (u < 0x800) {
            *dst++ = static_cast<char>(0xC0 | (u >> 6));
            *dst++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (PairAt(units, i, n)) {
            // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as F0 9F
            // 98 80.
            uint32_t const code = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
            *dst++ = static_cast<char>(0xF0 | (code >> 18));
            *dst++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *dst++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *dst++ = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *dst++ = static_cast<char>(0xE0 | (u >> 12));
            *dst++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *dst++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return dst;
}

void AppendUTF8(String const& text, std::string& out)
{
    size_t const at = out.size();
    out.resize(at + UTF8Size(text));
    EncodeUTF8(text, &out[0] + at);
}

namespace {

// The next character of well-formed bytes as one or two units; p moves past it.
inline int NextUnits(unsigned char const*& p, char16_t units[2])
{
    // The input must be well formed, as IsPlainUTF8 checks; continuation bytes are read without
    // any bounds test. For code 0x1F600, the surrogate pair works out to D800 + 0x3D = D83D and
    // DC00 + 0x200 = DE00.
    unsigned const lead = p[0];
    if (lead < 0x80) {
        units[0] = static_cast<char16_t>(lead);
        p += 1;
        return 1;
    }
    if (lead < 0xE0) {
        units[0] = static_cast<char16_t>(((lead & 0x1F) << 6) | (p[1] & 0x3F));
        p += 2;
        return 1;
    }
    if (lead < 0xF0) {
        units[0] = static_cast<char16_t>(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        p += 3;
        return 1;
    }
    uint32_t const code =
        ((lead & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    p += 4;
    units[0] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    return 2;
}

} // namespace

String DecodeUTF8(char const* bytes, size_t n)
{
    String out;
    if (n == 0)
        return out;
    // Never more units than bytes.
    out.GetImp()->EnsureBufferCapacity(n + 1);
    char16_t* const first = out.GetImp()->GetBuf();
    char16_t* q = first;
    auto const* p = reinterpret_cast<unsigned char const*>(bytes);
    auto const* const end = p + n;
    while (p < end) {
        if (*p < 0x80) {
            *q++ = *p++;
            continue;
        }
        q += NextUnits(p, q);
    }
    // Shrinks the length to the number of units actually written, which is fewer than n whenever
    // multibyte sequences occur.
    out.GetImp()->Truncate(static_cast<size_t>(q - first));
    return out;
}

// Compares decoded units with text without building a String. The early exit holds because each
// unit takes at least one byte.
bool SameUnits(char const* bytes, size_t n, String const& text)
{
    size_t const units = text.Len();
    if (units > n)
        return false;
    char16_t const* t = text.c_str();
    auto const* p = reinterpret_cast<unsigned char const*>(bytes);
    auto const* const end = p + n;
    size_t i = 0;
    while (p < end) {
        // This test runs before t is read, so a text shorter than the bytes is never read past its
        // end.
        if (i == units)
            return false;
        if (*p < 0x80) {
            if (t[i++] != *p++)
                return false;
            continue;
        }
        char16_t got[2];
        int const k = NextUnits(p, got);
        for (int j = 0; j < k; ++j) {
            if (i == units || t[i++] != got[j])
                return false;
        }
    }
    return i == units;
}

// Counts one unit for each non-continuation byte, or two for a four-byte lead. For example, 61 C3
// A9 F0 9F 98 80 gives 1 + 1 + 2 = 4.
size_t CountUnits(char const* bytes, size_t n)
{
    size_t units = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned const b = static_cast<unsigned char>(bytes[i]);
        if ((b & 0xC0) != 0x80)
            units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Accepts only shortest-form UTF-8 up to U+10FFFF that contains no zero byte and no truncated
// sequence.
bool IsPlainUTF8(char const* bytes, size_t n)
{
    auto const* p = reinterpret_cast<unsigned char const*>(bytes);
    auto const* const end = p + n;
    auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    while (p < end) {
#ifdef __SSE2__
        // Sixteen bytes of ASCII without a zero at a time, then straight to the first other byte.
        __m128i const zero = _mm_setzero_si128();
        while (end - p >= 16) {
            __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
            // The bit for a byte is set if its high bit is set or it is zero. ctz then finds the
            // first such byte; with 0xC3 at offset 5, p advances by 5.
            unsigned const other =
                static_cast<unsigned>(_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
            if (other) {
                p += __builtin_ctz(other);
                break;
            }
            p += 16;
        }
        // The vector loop can land exactly on end.
        if (p == end)
            break;
#endif
        unsigned const lead = *p;
        size_t const left = static_cast<size_t>(end - p);
        if (lead == 0)
            return false;
        if (lead < 0x80) {
            p += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (left < 2 || !continuation(p[1]))
                return false;
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            // Neither overlong forms nor surrogates (ED A0..BF), which decoders read differently.
            if (left < 3 || !continuation(p[1]) || !continuation(p[2]) || (lead == 0xE0 && p[1] < 0xA0) ||
                (lead == 0xED && p[1] > 0x9F))
                return false;
            p += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            // F0 followed by a byte below 0x90 would be overlong, and F4 followed by a byte above
            // 0x8F would pass U+10FFFF.
            if (left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3]) ||
                (lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F))
                return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace ZEP
