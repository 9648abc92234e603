// An error with a domain, a code and a message, handed back through optional out-parameters:
// `Result f(..., Error* error = nullptr)` returns the failure value and fills *error when given.
#pragma once

#include <string>

namespace platform {

struct Error {
    std::string domain;
    long code = 0;
    std::string message;

    bool isSet() const { return !domain.empty() || code != 0 || !message.empty(); }
};

// Fills *out when the caller asked for the error.
inline void setError(Error* out, std::string domain, long code, std::string message) {
    if (out) *out = Error{std::move(domain), code, std::move(message)};
}

}  // namespace platform
