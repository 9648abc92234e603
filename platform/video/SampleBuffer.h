// One media sample: either compressed data (a block of bytes, e.g. one H.264 frame of length-prefixed NAL
// units) or an uncompressed picture (an image buffer), with its format description, timing and sample
// attachments.
//
// Rules:
// - The data block is allocated when the buffer is made; its size never changes. mutableData() is for
//   filling a fresh buffer before it is shared; afterwards treat the data as read-only.
// - Sample attachments are a list of at most one dictionary of boolean flags (this type carries one
//   sample). They may be read and changed from any thread (internally locked), so a frame shared between
//   threads can still be marked display-immediately.
// - Encoders mark key frames with DependsOnOthers = false and other frames with NotSync = true.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/video/MediaTime.h"
#include "platform/video/PixelBuffer.h"
#include "platform/video/VideoFormatDescription.h"

namespace platform {

using SampleAttachments = std::map<std::string, bool>;

inline constexpr const char* kSampleAttachmentDisplayImmediately = "DisplayImmediately";
inline constexpr const char* kSampleAttachmentNotSync = "NotSync";
inline constexpr const char* kSampleAttachmentDependsOnOthers = "DependsOnOthers";

class SampleBuffer {
public:
    // No compressed frame comes near this; larger sizes are refused rather than attempted.
    static constexpr int64_t kMaxSampleSize = int64_t{1} << 30;

    // A compressed sample that takes over data (moved, not copied). Null (*status set) without a format.
    static std::shared_ptr<SampleBuffer> createWithData(FormatDescriptionRef format, std::vector<uint8_t> data,
                                                        const SampleTiming& timing, VideoStatus* status = nullptr);
    // A compressed sample whose size bytes are allocated now (contents zero), to be filled through
    // mutableData(). Null (*status set) without a format, for a negative size, above kMaxSampleSize or
    // when memory runs out.
    static std::shared_ptr<SampleBuffer> createWithSize(FormatDescriptionRef format, int64_t size,
                                                        const SampleTiming& timing, VideoStatus* status = nullptr);
    // An uncompressed picture; the format description is made from the image's size and pixel format.
    static std::shared_ptr<SampleBuffer> createForImageBuffer(PixelBufferRef image, const SampleTiming& timing,
                                                              VideoStatus* status = nullptr);

    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    const FormatDescriptionRef& formatDescription() const { return format_; }
    const PixelBufferRef& imageBuffer() const { return image_; }  // null for compressed samples

    const uint8_t* data() const { return data_.data(); }
    uint8_t* mutableData() { return data_.data(); }
    size_t totalSampleSize() const { return data_.size(); }
    bool isDataReady() const { return true; }

    const SampleTiming& timing() const { return timing_; }
    MediaTime presentationTimeStamp() const { return timing_.presentationTimeStamp; }
    MediaTime duration() const { return timing_.duration; }
    MediaTime decodeTimeStamp() const { return timing_.decodeTimeStamp; }

    // A copy of the attachments list; with createIfNecessary an empty dictionary is added when there is none.
    std::vector<SampleAttachments> sampleAttachmentsArray(bool createIfNecessary = false);
    // Sets one flag in the first dictionary (created on demand).
    void setSampleAttachment(const std::string& key, bool value);
    // Copies every flag of attachments into the first dictionary (created on demand).
    void mergeSampleAttachments(const SampleAttachments& attachments);
    // The flag's value; false when absent.
    bool sampleAttachment(const std::string& key) const;
    bool hasSampleAttachment(const std::string& key) const;

private:
    SampleBuffer() = default;

    FormatDescriptionRef format_;
    PixelBufferRef image_;
    std::vector<uint8_t> data_;
    SampleTiming timing_;
    mutable std::mutex mutex_;
    std::vector<SampleAttachments> attachments_;
};

using SampleBufferRef = std::shared_ptr<SampleBuffer>;

}  // namespace platform
