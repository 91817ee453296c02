// What a document keeps of its latest read: the text's UTF-8 bytes, which its tags' texts are
// ranges of, and the memory of the tags and arrays made from them. Also the UTF-8 forms that
// go in and come out of it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "zepgen/String.h"

namespace ZEP {

class XMLStore {
public:
    // Room for size bytes of text, followed by zero bytes that block-wise scans may read.
    explicit XMLStore(size_t size);
    ~XMLStore();
    XMLStore(XMLStore const&) = delete;
    XMLStore& operator=(XMLStore const&) = delete;

    static constexpr size_t kPadding = 32;

    char* Bytes() { return bytes.get(); }
    size_t Size() const { return size; }

    // Memory for n bytes, aligned for any tag or array, kept until the store goes.
    void* Allocate(size_t n)
    {
        constexpr size_t align = alignof(std::max_align_t);
        n = (n + align - 1) & ~(align - 1);
        if (n > left)
            return AllocateBlock(n);
        void* memory = next;
        next += n;
        left -= n;
        return memory;
    }
    template <typename T> T* AllocateArray(size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }

    // Until a tag of the store is changed, its tags hold only ranges of the bytes and arrays of
    // the store, so they need no freeing one by one.
    bool Unchanged() const { return !changed; }
    void NoteChange() { changed = true; }

    // Tags and arrays go in blocks of this size; a larger request gets a block of its own.
    static constexpr size_t kBlock = size_t(64) << 10;

private:
    // Allocate when the current block has no room for n (a multiple of the alignment).
    void* AllocateBlock(size_t n);

    std::unique_ptr<char[]> bytes;
    size_t size;
    std::vector<char*> blocks; // of kBlock bytes, kept for the next store of the thread
    std::vector<std::unique_ptr<char[]>> large;
    char* next = nullptr;
    size_t left = 0;
    bool changed = false;
};

// The UTF-8 form of the text: a pair of surrogates as one four-byte sequence, any other unit by
// itself (a lone surrogate as three bytes), so that DecodeUTF8 gives back exactly the units.
void AppendUTF8(String const& text, std::string& out);
// The bytes of that form, and writing them to dst (which gets the end of what was written).
size_t UTF8Size(String const& text);
char* EncodeUTF8(String const& text, char* dst);
// A String of the bytes, which hold the form AppendUTF8 writes or pass IsPlainUTF8.
String DecodeUTF8(char const* bytes, size_t n);
// Whether the units of the bytes equal the text.
bool SameUnits(char const* bytes, size_t n, String const& text);
// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms) without a zero
// byte, which every decoder reads alike.
bool IsPlainUTF8(char const* bytes, size_t n);
// The number of UTF-16 units of the bytes.
size_t CountUnits(char const* bytes, size_t n);

} // namespace ZEP
