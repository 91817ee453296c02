// Which sanitizers the code is built with, as GCC (__SANITIZE_*__) and clang (__has_feature) each
// tell it: QUILLORA_ADDRESS_SANITIZER, QUILLORA_THREAD_SANITIZER, QUILLORA_MEMORY_SANITIZER;
// QUILLORA_LEAK_CHECKS where leaks are checked (the address sanitizer, or the leak checker alone);
// QUILLORA_SANITIZED_HEAP where a sanitizer's allocator stands in for the plain one.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QUILLORA_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define QUILLORA_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLORA_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define QUILLORA_THREAD_SANITIZER 1
#endif
#if __has_feature(memory_sanitizer)
#define QUILLORA_MEMORY_SANITIZER 1
#endif
#if __has_feature(leak_sanitizer)
#define QUILLORA_LEAK_CHECKS 1
#endif
#endif

#if defined(QUILLORA_ADDRESS_SANITIZER)
#define QUILLORA_LEAK_CHECKS 1
#endif
#if defined(QUILLORA_ADDRESS_SANITIZER) || defined(QUILLORA_THREAD_SANITIZER) ||                             \
    defined(QUILLORA_MEMORY_SANITIZER)
#define QUILLORA_SANITIZED_HEAP 1
#endif
