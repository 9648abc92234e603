// The archived clips a scene plays, kept in memory while the scene holds them. Taking a clip reloads its
// frames from the archive; when the holds go (the scene lets go of its clips as it leaves, or the clips were
// loaded for a scene that had already gone), each clip's frames go back to the archive unless another holder
// still plays it. Clips that were never archived stay as they are.
#pragma once

#include <memory>
#include <vector>

#include "app/video/DecodedVideoFrames.h"

class ClipHolds {
public:
    ClipHolds() = default;
    ~ClipHolds();
    ClipHolds(ClipHolds&& other) noexcept;
    ClipHolds& operator=(ClipHolds&& other) noexcept;
    ClipHolds(const ClipHolds&) = delete;
    ClipHolds& operator=(const ClipHolds&) = delete;

    // Holds the clip (a null clip is skipped) and returns it.
    const std::shared_ptr<DecodedVideoFrames>& take(const std::shared_ptr<DecodedVideoFrames>& clip);
    void letGo();

private:
    std::vector<std::shared_ptr<DecodedVideoFrames>> clips_;
};
