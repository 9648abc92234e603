// Scenes the Kinetra benchmarks share: the stored scene files, the anchor scene with each layer repeated, and a
// chain of parented layers made in memory.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KTKinetraAnimation;

namespace benchscenes {

// Each layer of the 1000-layer scene is one of the anchor scene's, repeated this many times.
constexpr int kCopies = 10;

// A scene file by name, from $BENCH_SCENES, by default /work/shared/bench-scenes.
std::string scenePath(const std::string& name);
std::string contentsOf(const std::string& path);
// Where the value of `"key":` starts at or after `from` (npos when absent).
size_t valueOf(const std::string& text, const std::string& key, size_t from = 0);
// The elements of the JSON array that starts at `open` ('['), as [begin, end) ranges.
std::vector<std::pair<size_t, size_t>> arrayElements(const std::string& text, size_t open);
// The scene with each layer of its top-level array (under `arrayKey`) repeated kCopies times in place; each copy
// gets a fresh `idKey` so that the players see distinct layers. Empty when the scene is not as expected.
std::string repeatedLayers(const std::string& scene, const std::string& arrayKey, const std::string& idKey);
// The anchor scene's 1000-layer form as a Kinetra file, written once to a temporary file that is removed at exit;
// empty when it could not be made.
std::string kinetraScene1000();
// A Kinetra document of `count` layers (120 frames at 60 fps, 512 × 512), each parented to the one before and all
// moving, so that every frame each layer composes its whole chain of parents.
std::string parentChainScene(int count);
// The player for a document's text, sized 512 × 512; null with the reason in `why`.
std::shared_ptr<KTKinetraAnimation> animationFromText(const std::string& text, std::string* why);

}  // namespace benchscenes
