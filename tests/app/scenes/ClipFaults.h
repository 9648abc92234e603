// The ways a clip cannot play, made for real: its movie cannot be written (this process's files are capped
// below every clip, as on a full disk; the record still fits), its data asset is missing from the bundle,
// its asset holds no movie, or its movie's frames are damaged so that it fails while it plays.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/ClipPlayer.h"
#include "platform/foundation/AppContainer.h"
#include "tests/platform/foundation/FileSizeLimit.h"

enum class ClipFault { WriteFails, Missing, Corrupt, Damaged };

inline constexpr ClipFault kClipFaults[] = {ClipFault::WriteFails, ClipFault::Missing, ClipFault::Corrupt,
                                            ClipFault::Damaged};

inline const char* nameOf(ClipFault fault) {
    switch (fault) {
        case ClipFault::WriteFails: return "its movie cannot be written";
        case ClipFault::Missing: return "its asset is missing";
        case ClipFault::Corrupt: return "its asset is no movie";
        case ClipFault::Damaged: return "its movie's frames are damaged";
    }
    return "";
}

// While it lives the container's bundle is a copy of the generated one (links) in which the data assets
// whose names start with one of `prefixes` have the fault; WriteFails caps every file the process writes
// instead, so every clip fails.
class ClipFaults {
public:
    static constexpr rlim_t kWriteCap = 3000;  // below every clip, above the saved record

    ClipFaults(const std::string& folder, ClipFault fault, const std::vector<std::string>& prefixes = {}) {
        namespace fs = std::filesystem;
        if (fault == ClipFault::WriteFails) {
            cap_ = std::make_unique<FileSizeLimit>(kWriteCap);
            return;
        }
        const fs::path source = PURRWICK_BUNDLE_DIR;
        bundle_ = fs::path(folder) / "faulty-bundle";
        const fs::path& bundle = bundle_;
        fs::remove_all(bundle);
        fs::create_directories(bundle / "DataAssets");
        for (const auto& entry : fs::directory_iterator(source))
            if (entry.path().filename() != "DataAssets")
                fs::create_symlink(entry.path(), bundle / entry.path().filename());
        for (const auto& entry : fs::directory_iterator(source / "DataAssets")) {
            const std::string name = entry.path().filename().string();
            const fs::path target = bundle / "DataAssets" / name;
            const bool faulty = std::any_of(prefixes.begin(), prefixes.end(),
                                            [&](const std::string& p) { return name.rfind(p, 0) == 0; });
            if (!faulty) {
                fs::create_symlink(entry.path(), target);
            } else if (fault == ClipFault::Corrupt) {
                std::ofstream(target, std::ios::binary) << std::string(4096, 'x');
            } else if (fault == ClipFault::Damaged) {
                std::ofstream(target, std::ios::binary) << damaged(entry.path().string());
            }
        }
        platform::AppContainer::setBundlePath(bundle.string());
    }
    ~ClipFaults() {
        if (cap_) return;
        platform::AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
        std::error_code ec;
        std::filesystem::remove_all(bundle_, ec);
    }
    ClipFaults(const ClipFaults&) = delete;
    ClipFaults& operator=(const ClipFaults&) = delete;

    // The bundle to launch with, for a test that launches after making the faults.
    std::string bundle() const { return cap_ ? std::string(PURRWICK_BUNDLE_DIR) : bundle_.string(); }

private:
    // The movie with the frames' data scrambled from its second frame on; the index stays whole, so it
    // loads and fails only when a frame cannot be decoded.
    static std::string damaged(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t type = bytes.find("mdat");
        if (type == std::string::npos || type < 4) return bytes;
        const auto u = [&](size_t i) { return size_t(static_cast<unsigned char>(bytes[i])); };
        const size_t size = u(type - 4) << 24 | u(type - 3) << 16 | u(type - 2) << 8 | u(type - 1);
        const size_t end = std::min(bytes.size(), type - 4 + size);
        for (size_t i = type + 4 + (end - type) / 8; i < end; ++i) bytes[i] = char(bytes[i] ^ 0x5A);
        return bytes;
    }

    std::unique_ptr<FileSizeLimit> cap_;
    std::filesystem::path bundle_;
};
