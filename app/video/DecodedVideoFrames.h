// One re-encoded clip: its compressed H.264 key frames, kept in memory or spilled to an anonymous
// temporary file and reloaded on demand, and paired into frame pairs for the scenes.
//
// The archive file is created exclusively under a random name in the container's tmp folder and unlinked
// at once, so it has no name, cannot be opened again and disappears with its descriptor. It holds the
// payloads back to back, nothing else; sizes, format description and attachments stay in memory.
//
// States: new -> encoded or failed (recodeMedia); encoded -> archived and flushed (archiveToDisk);
// archived and loaded <-> archived and flushed (reloadFromDisk, flushToDisk; hold, last letGo).
//
// An object is used from several threads (the launch job archives on a worker, scenes reload on workers,
// a memory warning flushes on the main thread), so every operation takes the object's own lock. Frames
// and frame pairs handed out are immutable and may be read from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/TempFile.h"
#include "platform/graphics/Geometry.h"
#include "platform/video/SampleBuffer.h"

// [frame, null] from wrapFrame0Pairs (no overlay goes with the frame), or [colour frame, alpha frame]
// from wrapFrame01Pairs.
using FramePair = std::array<platform::SampleBufferRef, 2>;

class DecodedVideoFrames {
public:
    DecodedVideoFrames() = default;
    ~DecodedVideoFrames();
    DecodedVideoFrames(const DecodedVideoFrames&) = delete;
    DecodedVideoFrames& operator=(const DecodedVideoFrames&) = delete;

    // A decoded clip of these frames, held in memory and never archived (tests and benchmarks fill the
    // delegate's caches with it).
    static std::shared_ptr<DecodedVideoFrames> inMemory(std::vector<platform::SampleBufferRef> frames);

    // Re-encodes the clip into frames; decoded() becomes the result.
    bool recodeMedia(const std::string& resourceName, float frameDuration, platform::Size renderSize,
                     int32_t aveBitrate);
    // Writes the frames to the archive file and drops them from memory (true and nothing done when the
    // re-encode failed). On a failed write the frames stay and a later call tries a fresh file.
    bool archiveToDisk();
    // Drops the in-memory frames of an archived clip; false otherwise.
    bool flushToDisk();
    // Rebuilds the frames from the archive; false when not archived, when frames are in memory, or when
    // a frame cannot be made or read (the frames read so far stay).
    bool reloadFromDisk();
    // A player of the clip holds it (see ClipHolds): the frames are reloaded for it, and they go back to
    // the archive when the last holder lets go.
    void hold();
    void letGo();

    std::vector<FramePair> wrapFrame0Pairs() const;
    std::vector<FramePair> wrapFrame01Pairs() const;
    // Pairs [2k, 2k+1]; an odd last frame is dropped.
    static std::vector<FramePair> compatWrapFrame01Pairs(const std::vector<platform::SampleBufferRef>& frames);

    // The writing step of archiveToDisk.
    bool archiveToDiskImpl();
    // Takes the sample's format description and sample attachments (created when it has none).
    void copyCoreMediaVideoFormatDescriptor(const platform::SampleBufferRef& sampleBuffer);
    // An empty one-sample buffer of numBytes bytes with the stored format description, presentation time
    // 0/600, duration 600/600 and frame 0's attachments; null on failure (logged).
    platform::SampleBufferRef createSampleBuffer(int32_t numBytes);
    void closeArchiveFD();
    // Sum of the payload sizes of the frames in memory.
    int64_t getNumCachedBytes() const;
    static std::vector<uint8_t> sampleBufferToData(const platform::SampleBufferRef& sampleBuffer);
    std::string description() const;

    bool decoded() const;
    bool archived() const;
    std::vector<platform::SampleBufferRef> frames() const;  // empty while flushed
    std::string suffixResName() const;
    platform::FormatDescriptionRef videoFromatDescriptionRef() const;
    std::vector<platform::SampleAttachments> sampleBufferAttachments() const;
    std::vector<int32_t> archivedBufferSizes() const;
    bool hasArchiveFD() const;

private:
    mutable std::recursive_mutex mutex_;
    bool decoded_ = false;
    bool archived_ = false;
    std::vector<platform::SampleBufferRef> frames_;
    std::string suffixResName_;
    platform::FormatDescriptionRef videoFromatDescriptionRef_;
    std::vector<platform::SampleAttachments> sampleBufferAttachments_;
    std::optional<platform::TempFile> archiveFD_;
    std::vector<int32_t> archivedBufferSizes_;
    bool archivedBufferSizesSet_ = false;
    int holders_ = 0;
};
