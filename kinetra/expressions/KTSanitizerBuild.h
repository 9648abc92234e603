// KINETRA_SANITIZED is defined in builds with the address sanitizer (GCC's and Clang's ways of saying so).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KINETRA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KINETRA_SANITIZED 1
#endif
#endif
