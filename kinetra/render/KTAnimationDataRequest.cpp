/*
 * Turns a request body into text, a URL or a decoded picture. The URL route is the long one: the
 * body is reduced to an ASCII URL, fetched, given a share of the decode budget when there is one,
 * and decoded. One deadline, set before the fetch starts, covers the wait for room and the decode.
 * A failed step returns early with no image.
 */
#include "kinetra/render/KTAnimationDataRequest.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"
#include "platform/net/URLFetchCancel.h"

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

// Runs takeURL() on a copy, since that call empties its object; this body stays intact.
std::string KTAnimationDataRequest::url() const { return KTAnimationDataRequest(data_).takeURL(); }

std::string KTAnimationDataRequest::takeURL() {
    std::string url = std::move(data_);
    // A moved-from string has unspecified contents, so it is cleared to leave the body surely
    // empty.
    data_.clear();
    for (char& byte : url)
        if (static_cast<unsigned char>(byte) >= 0x80) byte = '?';
    while (!url.empty() && (url.back() == '\n' || url.back() == '\r' || url.back() == ' ')) url.pop_back();
    return url;
}

KTAnimationDataRequest::FetchedImage KTAnimationDataRequest::image(const platform::URLFetch::Limits& limits,
                                                                  const std::shared_ptr<KTImageDecodeBudget>& budget,
                                                                  const platform::URLFetchCancel* cancel) const {
    return imageAt(url(), limits, budget, cancel);
}

KTAnimationDataRequest::FetchedImage KTAnimationDataRequest::imageAt(std::string url, const platform::URLFetch::Limits& limits,
                                                                    const std::shared_ptr<KTImageDecodeBudget>& budget,
                                                                    const platform::URLFetchCancel* cancel) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                  std::chrono::duration<double>(std::max(0.0, limits.timeoutSeconds)));
    FetchedImage fetched;
    std::optional<platform::URLFetch::Bytes> bytes = platform::URLFetch::fetch(url, limits, cancel, &fetched.refusal);
    // Swapping with a temporary frees the buffer, where clear() may keep its capacity through the
    // decode.
    std::string().swap(url);
    if (!bytes || bytes->empty()) return fetched;
    // Data the decoder refuses before it allocates needs no room.
    const std::size_t needed = platform::Image::decodeBytes(bytes->data(), bytes->size());
    if (budget && needed > 0) {
        // Waits only for what the fetch left over: with a 10 s limit and a 4 s fetch, at most 6 s.
        fetched.lease = budget->take(needed, deadline, cancel);
        if (!fetched.lease) {
            platform::log("KTLivePreview: no room to decode an image of %zu MB in time; dropped", needed >> 20);
            return fetched;
        }
    }
    // A picture whose decode outlasts the fetch's time (a progressive JPEG of many scans walks the whole
    // picture in each) is stopped then, as is one whose receiver goes.
    const std::function<bool()> stop = [cancel, deadline] {
        return (cancel && cancel->cancelled()) || std::chrono::steady_clock::now() >= deadline;
    };
    fetched.image = platform::Image::decode(*bytes, 1, stop);
    // Without a picture the share goes back at once; otherwise it travels with the image to the
    // receiver.
    if (!fetched.image) fetched.lease.release();
    return fetched;
}
