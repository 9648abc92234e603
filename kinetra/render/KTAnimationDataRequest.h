// The body of one live-preview request, and what it means: the animation text, or the URL of an image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/URLFetch.h"

namespace platform {
class Image;
}

class KTAnimationDataRequest {
public:
    std::vector<std::uint8_t>& dataCollection() { return data_; }
    // Appends the bytes; always succeeds.
    bool writeData(const void* bytes, std::size_t length);
    // The whole body as text, bytes outside ASCII replaced by '?'.
    std::string response() const;
    // The image at the URL the body names (http, https or data URLs only, within the limits); null when any
    // step fails.
    std::shared_ptr<platform::Image> image(const platform::URLFetch::Limits& limits) const;

private:
    std::vector<std::uint8_t> data_;
};
