// Tells tests whether they run in a sanitizer build, whose runtime writes reports of its own to
// standard error (so tests that expect an empty standard error skip there).
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSIK_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TESSIK_SANITIZER_BUILD 1
#endif
#endif
#ifndef TESSIK_SANITIZER_BUILD
#define TESSIK_SANITIZER_BUILD 0
#endif
