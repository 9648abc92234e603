// The body of one live-preview request, and what it means: the animation text, or the URL of an image.
// It holds the body as given (moved in, never copied).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/net/URLFetch.h"

namespace platform {
class Image;
}

class KTAnimationDataRequest {
public:
    KTAnimationDataRequest() = default;
    explicit KTAnimationDataRequest(std::string body) : data_(std::move(body)) {}

    std::string& dataCollection() { return data_; }
    const std::string& data() const { return data_; }
    // Appends the bytes; always succeeds.
    bool writeData(const void* bytes, std::size_t length);
    // The whole body as text, bytes outside ASCII replaced by '?'.
    std::string response() const { return textOf(data_); }
    static std::string textOf(const std::string& bytes);
    // The body as a URL: the text without the line break the tool may end it with.
    std::string url() const;
    // The image at the URL the body names (http, https or data URLs only, within the limits); null when any
    // step fails.
    std::shared_ptr<platform::Image> image(const platform::URLFetch::Limits& limits) const;

private:
    std::string data_;
};
