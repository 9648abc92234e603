#include "kinetra/render/KTAnimationDataRequest.h"

#include "platform/graphics/Image.h"

bool KTAnimationDataRequest::writeData(const void* bytes, std::size_t length) {
    data_.append(static_cast<const char*>(bytes), length);
    return true;
}

std::string KTAnimationDataRequest::textOf(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char byte : bytes) text += static_cast<unsigned char>(byte) < 0x80 ? byte : '?';
    return text;
}

std::string KTAnimationDataRequest::url() const {
    std::string url = response();
    while (!url.empty() && (url.back() == '\n' || url.back() == '\r' || url.back() == ' ')) url.pop_back();
    return url;
}

std::shared_ptr<platform::Image> KTAnimationDataRequest::image(const platform::URLFetch::Limits& limits) const {
    std::optional<platform::URLFetch::Bytes> bytes = platform::URLFetch::fetch(url(), limits);
    if (!bytes || bytes->empty()) return nullptr;
    return platform::Image::decode(*bytes);
}
