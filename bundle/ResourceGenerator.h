// Makes the file of one manifest entry inside the bundle folder. Every file is written under a temporary
// name beside its place and renamed over it at the end, so an interrupted run never leaves a half file
// under a resource's name.
//
// Kinds (keys in bundle/manifest.txt's header):
// - movie, asset: H.264 in MP4 (MovieWriter), the kitten drawn frame by frame with the name written on it.
//   Assets go to DataAssets/<name>.
// - eyecrop: 2 × pairs frames alternating colour and alpha: pair b shows the pupil at position b.
// - codes=yes (movie, asset, eyecrop): each frame also shows its index (a pair's on eye crops) as a patch.
// - image: PNG (or JPEG for a ".jpg" name) showing the name or "text" ("ground=clear": nothing but the zones
//   named next, on a transparent picture); with "zones=MAP" the zones of that
//   zone map are drawn over it.
// - zonemap: PNG in exact flat colours, zones painted in order over the background, no antialiasing.
// - sound: mp3 tone (ToneWriter), pitch from the name unless "pitch" is given.
// - font: a copy of "source".
// - text: a copy of "source" (a text file such as a shader); a relative path is taken from sourceDir, the
//   folder of the main manifest.
// - image with "art=dot|paw|pawtilted": a brush picture (white on transparent) instead of a card.
// - kna: an animation document of one egg (KnaWriter) falling onto "to" in a composition of "size"; the
//   colour follows from the egg number the name starts with.
// - string: one entry of the property-list table "<table>.plist" (generateTable writes the whole table).
#pragma once

#include <string>
#include <vector>

#include "bundle/Manifest.h"

namespace bundle {

class ResourceGenerator {
public:
    // Any kind but String; zoneSource is the zone map an image's "zones=" names. False with a message in *error.
    static bool generate(const ManifestEntry& entry, const std::string& bundleDir, std::string* error = nullptr,
                         const ManifestEntry* zoneSource = nullptr, const std::string& sourceDir = "");
    // Where the file of a "source=" key lies: absolute paths as they are, relative ones under sourceDir.
    static std::string sourcePath(const ManifestEntry& entry, const std::string& sourceDir);
    // All String entries of one table (same relativePath), written as one dictionary in manifest order.
    static bool generateTable(const std::vector<const ManifestEntry*>& entries, const std::string& bundleDir,
                              std::string* error = nullptr);

    ResourceGenerator() = delete;
};

}  // namespace bundle
