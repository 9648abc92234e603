/*
 * Moves a clip's compressed frames between memory and one temporary file. recodeMedia fills the
 * frame list, archiveToDisk writes the payloads end to end and records their sizes, and
 * reloadFromDisk cuts the file up by those sizes, giving each piece the format description and
 * attachments taken from frame 0. hold and letGo drive the reload and the flush through a count of
 * holders. The mutex is recursive because methods call one another while they already hold it.
 */
#include "app/video/DecodedVideoFrames.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/video/BGDecodeEncode.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"

using namespace platform;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// write may take fewer bytes than asked, so the loop moves on by what was accepted: of 10 bytes, a
// first write of 4 leaves 6 to go. An interrupted call is repeated; a result of 0 counts as
// failure, which keeps the loop from spinning.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// pread takes its position as an argument and leaves the descriptor's own position alone, so a
// reload needs no rewind after the writes. A result of 0 means the file ended before size bytes
// were read, and that is a failure.
bool readAll(int fd, uint8_t* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

}  // namespace

DecodedVideoFrames::~DecodedVideoFrames() { closeArchiveFD(); }

bool DecodedVideoFrames::recodeMedia(const std::string& resourceName, float frameDuration, Size renderSize,
                                     int32_t aveBitrate) {
    log("recodeMedia \"%s\"", resourceName.c_str());
    {
        Lock lock(mutex_);
        suffixResName_ = resourceName;
    }
    // The encode runs without the lock so a flush on another thread never waits for a whole clip.
    BGDecodeEncode::FrameArray encoded;
    const bool worked = BGDecodeEncode::recompressKeyframes(resourceName, frameDuration, renderSize, aveBitrate, encoded);
    // The frames and the flag change under one lock, so no other thread sees a decoded clip whose
    // frames have not arrived yet.
    Lock lock(mutex_);
    frames_ = std::move(encoded);
    decoded_ = worked;
    return worked;
}

bool DecodedVideoFrames::archiveToDisk() {
    Lock lock(mutex_);
    if (!decoded_) return true;
    // For a clip archived earlier this returns true without writing, so a repeated call just drops
    // the frames that a reload brought back.
    if (!archiveToDiskImpl()) {
        // A partly written file is given up here. The next attempt asserts that no archive is open
        // before it creates one.
        closeArchiveFD();
        return false;
    }
    frames_.clear();
    return true;
}

bool DecodedVideoFrames::archiveToDiskImpl() {
    Lock lock(mutex_);
    if (!decoded_) return false;
    if (archived_) return true;
    PF_ASSERT_MSG(!frames_.empty(), "frames is empty, already archived to disk?");
    // The description and attachments must be taken while frame 0 is still in memory: the file
    // holds bare payloads, and reloadFromDisk cannot build a sample buffer without them.
    if (!videoFromatDescriptionRef_) copyCoreMediaVideoFormatDescriptor(frames_[0]);

    std::vector<int32_t> sizes;
    sizes.reserve(frames_.size());
    for (const auto& frame : frames_) sizes.push_back(static_cast<int32_t>(frame->totalSampleSize()));
    // The sizes are already recorded when an earlier attempt failed during the write. The frames
    // stayed in memory then, so their sizes must still match.
    if (archivedBufferSizesSet_) {
        PF_ASSERT_MSG(archivedBufferSizes_ == sizes, "archivedBufferSizes");
    } else {
        archivedBufferSizes_ = sizes;
        archivedBufferSizesSet_ = true;
    }

    PF_ASSERT_MSG(!archiveFD_, "archiveFD already set");
    archiveFD_ = TempFile::create("DecodedVideoFrames", TempFile::Mode::Unlinked);
    if (!archiveFD_) return false;

    for (size_t i = 0; i < frames_.size(); ++i) {
        const int numBytesThisBuffer = archivedBufferSizes_[i];
        const int cmNumBytesThisBuffer = static_cast<int>(frames_[i]->totalSampleSize());
        PF_ASSERT(numBytesThisBuffer == cmNumBytesThisBuffer);
        if (!writeAll(archiveFD_->fd(), frames_[i]->data(), static_cast<size_t>(numBytesThisBuffer))) {
            log("DecodedVideoFrames: cannot write frame %zu of \"%s\" to the archive", i, suffixResName_.c_str());
            return false;
        }
    }
    // Set after the last payload is written, because flushToDisk takes this flag as proof that the
    // file can replace the frames in memory.
    archived_ = true;
    return true;
}

bool DecodedVideoFrames::flushToDisk() {
    Lock lock(mutex_);
    // Without an archive the frames in memory are the only copy, so they are kept.
    if (!decoded_ || !archived_) return false;
    frames_.clear();
    return true;
}

bool DecodedVideoFrames::reloadFromDisk() {
    Lock lock(mutex_);
    if (!archived_) return false;
    // The loop below appends, so running it over loaded frames would put them in the list twice.
    if (!frames_.empty()) return false;
    PF_ASSERT_MSG(videoFromatDescriptionRef_, "videoFromatDescriptionRef");
    PF_ASSERT_MSG(archiveFD_, "archiveFD");
    off_t offset = 0;
    // The running offset stands in for an index in the file: sizes 500, 300 and 200 are read at
    // offsets 0, 500 and 800. The order must be the one in which archiveToDiskImpl wrote them.
    for (const int32_t numBytes : archivedBufferSizes_) {
        SampleBufferRef sampleBuffer = createSampleBuffer(numBytes);
        if (!sampleBuffer) return false;
        if (!readAll(archiveFD_->fd(), sampleBuffer->mutableData(), static_cast<size_t>(numBytes), offset)) {
            log("DecodedVideoFrames: short read of frame %zu of \"%s\"", frames_.size(), suffixResName_.c_str());
            return false;
        }
        offset += numBytes;
        frames_.push_back(std::move(sampleBuffer));
    }
    return true;
}

void DecodedVideoFrames::hold() {
    Lock lock(mutex_);
    ++holders_;
    // The result is ignored on purpose of the states: false is normal for a second holder, who
    // finds the frames loaded, and for a clip not archived yet.
    reloadFromDisk();
}

void DecodedVideoFrames::letGo() {
    Lock lock(mutex_);
    // With two holders the first call takes the count from 2 to 1 and keeps the frames; the second
    // reaches 0 and flushes. A call at 0 changes nothing, so the count cannot go negative. A clip
    // that is not archived keeps its frames even at 0.
    if (holders_ > 0 && --holders_ == 0) flushToDisk();
}

std::shared_ptr<DecodedVideoFrames> DecodedVideoFrames::inMemory(std::vector<SampleBufferRef> frames) {
    auto clip = std::make_shared<DecodedVideoFrames>();
    // archived_ stays false, so hold and letGo leave these frames in place: both the reload and
    // the flush refuse.
    clip->decoded_ = true;
    clip->frames_ = std::move(frames);
    return clip;
}

std::vector<FramePair> DecodedVideoFrames::wrapFrame0Pairs() const {
    Lock lock(mutex_);
    std::vector<FramePair> pairs;
    pairs.reserve(frames_.size());
    for (const auto& frame : frames_) pairs.push_back(FramePair{frame, nullptr});
    return pairs;
}

std::vector<FramePair> DecodedVideoFrames::wrapFrame01Pairs() const {
    Lock lock(mutex_);
    return compatWrapFrame01Pairs(frames_);
}

std::vector<FramePair> DecodedVideoFrames::compatWrapFrame01Pairs(const std::vector<SampleBufferRef>& frames) {
    std::vector<FramePair> pairs;
    pairs.reserve(frames.size() / 2);
    // Five frames give the pairs [0, 1] and [2, 3], and frame 4 is left out. Testing i + 1 avoids
    // a subtraction that would wrap round for an empty list.
    for (size_t i = 0; i + 1 < frames.size(); i += 2) pairs.push_back(FramePair{frames[i], frames[i + 1]});
    return pairs;
}

void DecodedVideoFrames::copyCoreMediaVideoFormatDescriptor(const SampleBufferRef& sampleBuffer) {
    Lock lock(mutex_);
    videoFromatDescriptionRef_ = sampleBuffer->formatDescription();
    sampleBufferAttachments_ = sampleBuffer->sampleAttachmentsArray(true);
}

SampleBufferRef DecodedVideoFrames::createSampleBuffer(int32_t numBytes) {
    Lock lock(mutex_);
    PF_ASSERT_MSG(videoFromatDescriptionRef_,
                  "videoFromatDescriptionRef must be set by earlier call to copyCoreMediaVideoFormatDescriptor");
    // Each rebuilt frame gets this same timing whatever its place in the clip, so the order of
    // play rests on the position in frames_, not on the time stamps.
    const SampleTiming timing{MediaTime::make(600, kMediaTimescale600), MediaTime::make(0, kMediaTimescale600),
                              MediaTime::invalid()};
    VideoStatus status = kVideoOk;
    SampleBufferRef sampleBufferRef =
        SampleBuffer::createWithSize(videoFromatDescriptionRef_, numBytes, timing, &status);
    if (status != kVideoOk) {
        log("Error: %s", describeError(statusError(status)).c_str());
        return nullptr;
    }
    PF_ASSERT(sampleBufferRef);
    for (const auto& attachments : sampleBufferAttachments_) sampleBufferRef->mergeSampleAttachments(attachments);
    return sampleBufferRef;
}

void DecodedVideoFrames::closeArchiveFD() {
    Lock lock(mutex_);
    archiveFD_.reset();
}

int64_t DecodedVideoFrames::getNumCachedBytes() const {
    Lock lock(mutex_);
    int64_t total = 0;
    // Flushed frames are not in the list, so a flushed clip counts as 0 bytes.
    for (const auto& frame : frames_) total += static_cast<int64_t>(frame->totalSampleSize());
    return total;
}

std::vector<uint8_t> DecodedVideoFrames::sampleBufferToData(const SampleBufferRef& sampleBuffer) {
    return std::vector<uint8_t>(sampleBuffer->data(), sampleBuffer->data() + sampleBuffer->totalSampleSize());
}

std::string DecodedVideoFrames::description() const {
    Lock lock(mutex_);
    char text[120];
    std::snprintf(text, sizeof text, "DecodedVideoFrames: num frames %3d : decoded %d : archived %d",
                  static_cast<int>(frames_.size()), decoded_ ? 1 : 0, archived_ ? 1 : 0);
    return text;
}

bool DecodedVideoFrames::decoded() const {
    Lock lock(mutex_);
    return decoded_;
}

bool DecodedVideoFrames::archived() const {
    Lock lock(mutex_);
    return archived_;
}

std::vector<SampleBufferRef> DecodedVideoFrames::frames() const {
    Lock lock(mutex_);
    // The list is copied under the lock, so the caller can walk it while another thread flushes or
    // reloads the clip.
    return frames_;
}

std::string DecodedVideoFrames::suffixResName() const {
    Lock lock(mutex_);
    return suffixResName_;
}

FormatDescriptionRef DecodedVideoFrames::videoFromatDescriptionRef() const {
    Lock lock(mutex_);
    return videoFromatDescriptionRef_;
}

std::vector<SampleAttachments> DecodedVideoFrames::sampleBufferAttachments() const {
    Lock lock(mutex_);
    return sampleBufferAttachments_;
}

std::vector<int32_t> DecodedVideoFrames::archivedBufferSizes() const {
    Lock lock(mutex_);
    return archivedBufferSizes_;
}

bool DecodedVideoFrames::hasArchiveFD() const {
    Lock lock(mutex_);
    return archiveFD_.has_value();
}
