// The body of one live-preview request, and what it means: the animation text, or the URL of an image.
// It holds the body as given (moved in, never copied).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "kinetra/render/KTImageDecodeBudget.h"
#include "platform/net/URLFetch.h"

namespace platform {
class Image;
class URLFetchCancel;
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
    // The same, made of the body in place (a data URL of tens of megabytes is never copied): the body is used up.
    std::string takeURL();
    // What image() found: the image with its share of the decode budget (to be let go once the image is in
    // place), or why the URL's host was not asked.
    struct FetchedImage {
        std::shared_ptr<platform::Image> image;
        KTImageDecodeBudget::Lease lease;
        std::string refusal;
    };
    // The image at the URL the body names (http, https or data URLs only, within the limits); no image when any
    // step fails. The fetch, the wait for room and the decode end together within the fetch's time: with a
    // budget, the decode first takes its share, waiting for room until that time runs out, and a decode still
    // running then stops at its next row (a progressive JPEG's scans included). The token cancels all three.
    FetchedImage image(const platform::URLFetch::Limits& limits, const std::shared_ptr<KTImageDecodeBudget>& budget = nullptr,
                       const platform::URLFetchCancel* cancel = nullptr) const;
    // The same for a URL handed over: it is freed once fetched, before the decode.
    static FetchedImage imageAt(std::string url, const platform::URLFetch::Limits& limits,
                                const std::shared_ptr<KTImageDecodeBudget>& budget = nullptr,
                                const platform::URLFetchCancel* cancel = nullptr);

private:
    std::string data_;
};
