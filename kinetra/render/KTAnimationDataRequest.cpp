#include "kinetra/render/KTAnimationDataRequest.h"

#include "platform/graphics/Image.h"

bool KTAnimationDataRequest::writeData(const void* bytes, std::size_t length) {
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    data_.insert(data_.end(), begin, begin + length);
    return true;
}

std::string KTAnimationDataRequest::response() const {
    std::string text;
    text.reserve(data_.size());
    for (std::uint8_t byte : data_) text += byte < 0x80 ? static_cast<char>(byte) : '?';
    return text;
}

std::shared_ptr<platform::Image> KTAnimationDataRequest::image(const platform::URLFetch::Limits& limits) const {
    std::string url = response();
    // The tool may end the URL with a line break.
    while (!url.empty() && (url.back() == '\n' || url.back() == '\r' || url.back() == ' ')) url.pop_back();
    std::optional<platform::URLFetch::Bytes> bytes = platform::URLFetch::fetch(url, limits);
    if (!bytes || bytes->empty()) return nullptr;
    return platform::Image::decode(*bytes);
}
