/*
 * Builds samples that carry either compressed bytes or a picture, together with a format
 * description and timing, and manages their attachments. Each factory fills in the sample before
 * returning it and reports the outcome through the optional status; createWithSize() only prepares
 * a buffer and leaves the rest to createWithData(). The attachment methods share one mutex, and
 * those that set or look up a key work on the first entry of the list.
 */
#include "platform/video/SampleBuffer.h"

#include <new>

#include "platform/foundation/Log.h"

namespace platform {
namespace {

std::shared_ptr<SampleBuffer> failed(VideoStatus* status, VideoStatus s) {
    if (status) *status = s;
    return nullptr;
}

}  // namespace

std::shared_ptr<SampleBuffer> SampleBuffer::createWithData(FormatDescriptionRef format, std::vector<uint8_t> data,
                                                           const SampleTiming& timing, VideoStatus* status) {
    if (!format) return failed(status, kVideoParameterError);
    std::shared_ptr<SampleBuffer> sample(new SampleBuffer());
    sample->format_ = std::move(format);
    sample->data_ = std::move(data);
    sample->timing_ = timing;
    if (status) *status = kVideoOk;
    return sample;
}

std::shared_ptr<SampleBuffer> SampleBuffer::createWithSize(FormatDescriptionRef format, int64_t size,
                                                           const SampleTiming& timing, VideoStatus* status) {
    if (!format || size < 0) return failed(status, kVideoParameterError);
    // Going over the limit gives the same status as running out of memory, whereas a negative size
    // is a parameter error. A size of 0 is accepted and gives an empty sample.
    if (size > kMaxSampleSize) {
        log("SampleBuffer: %lld bytes is more than one sample may hold", static_cast<long long>(size));
        return failed(status, kVideoAllocationFailed);
    }
    std::vector<uint8_t> data;
    try {
        // resize() fills the new bytes with zeros. It throws when memory runs out, and the handler
        // turns that into a status and a null result.
        data.resize(static_cast<size_t>(size));
    } catch (const std::exception&) {
        log("SampleBuffer: cannot allocate %lld bytes", static_cast<long long>(size));
        return failed(status, kVideoAllocationFailed);
    }
    return createWithData(std::move(format), std::move(data), timing, status);
}

std::shared_ptr<SampleBuffer> SampleBuffer::createForImageBuffer(PixelBufferRef image, const SampleTiming& timing,
                                                                 VideoStatus* status) {
    if (!image) return failed(status, kVideoParameterError);
    std::shared_ptr<SampleBuffer> sample(new SampleBuffer());
    // The description must be made first, because the next line moves image away and leaves it
    // null.
    sample->format_ = VideoFormatDescription::createForImage(image->width(), image->height(), image->pixelFormat());
    sample->image_ = std::move(image);
    sample->timing_ = timing;
    if (status) *status = kVideoOk;
    return sample;
}

// Returns a copy taken under the lock, so editing the result does not change the sample; use the
// setters for that. With createIfNecessary an empty list first gains one empty entry, which stays
// in the sample.
std::vector<SampleAttachments> SampleBuffer::sampleAttachmentsArray(bool createIfNecessary) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (createIfNecessary && attachments_.empty()) attachments_.emplace_back();
    return attachments_;
}

void SampleBuffer::setSampleAttachment(const std::string& key, bool value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (attachments_.empty()) attachments_.emplace_back();
    attachments_.front()[key] = value;
}

// Overwrites the given keys and leaves the others as they are. The whole merge happens under one
// lock, so the other attachment methods see none of it or all of it.
void SampleBuffer::mergeSampleAttachments(const SampleAttachments& attachments) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (attachments_.empty()) attachments_.emplace_back();
    for (const auto& [key, value] : attachments) attachments_.front()[key] = value;
}

// A missing key and a stored false both give false; hasSampleAttachment() tells them apart.
bool SampleBuffer::sampleAttachment(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (attachments_.empty()) return false;
    auto it = attachments_.front().find(key);
    return it != attachments_.front().end() && it->second;
}

bool SampleBuffer::hasSampleAttachment(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !attachments_.empty() && attachments_.front().count(key) > 0;
}

}  // namespace platform
