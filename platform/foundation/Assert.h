// Assertions for programming errors only (never for bad input). A failure writes the source file, the
// function and the condition (or message) to standard error and aborts.
#pragma once

namespace platform {

[[noreturn]] void assertionFailed(const char* file, int line, const char* function, const char* text);

}  // namespace platform

// PF_ASSERT(cond): fails with the condition's text.
#define PF_ASSERT(cond) \
    ((cond) ? (void)0 : ::platform::assertionFailed(__FILE__, __LINE__, __func__, #cond))

// PF_ASSERT_MSG(cond, text): fails with the given text (a fixed message of the caller).
#define PF_ASSERT_MSG(cond, text) \
    ((cond) ? (void)0 : ::platform::assertionFailed(__FILE__, __LINE__, __func__, (text)))
