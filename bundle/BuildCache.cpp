/*
 * Loads a map from relative path to hash out of a text index in the bundle folder, answers from
 * it, and writes it back whole. The constructor reads the index once; record and takeStale then
 * change just the map in memory, so their effect reaches the disk only through save.
 */
#include "bundle/BuildCache.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace bundle {

namespace fs = std::filesystem;

BuildCache::BuildCache(std::string bundleDir) : bundleDir_(std::move(bundleDir)) {
    std::ifstream in(bundleDir_ + "/" + kIndexName);
    std::string line;
    while (std::getline(in, line)) {
        // The split is at the first space, so a path may hold spaces itself. Lines that don't fit
        // the form are skipped.
        auto space = line.find(' ');
        if (space == std::string::npos || space + 1 >= line.size()) continue;
        uint64_t hash = 0;
        if (std::sscanf(line.substr(0, space).c_str(), "%" SCNx64, &hash) != 1) continue;
        hashes_[line.substr(space + 1)] = hash;
    }
}

bool BuildCache::isUpToDate(const std::string& relativePath, uint64_t hash) const {
    auto it = hashes_.find(relativePath);
    std::error_code ec;
    return it != hashes_.end() && it->second == hash && fs::is_regular_file(bundleDir_ + "/" + relativePath, ec);
}

void BuildCache::record(const std::string& relativePath, uint64_t hash) { hashes_[relativePath] = hash; }

std::vector<std::string> BuildCache::takeStale(const std::set<std::string>& current) {
    std::vector<std::string> stale;
    for (auto it = hashes_.begin(); it != hashes_.end();) {
        if (current.count(it->first)) {
            ++it;
        } else {
            stale.push_back(it->first);
            it = hashes_.erase(it);
        }
    }
    return stale;
}

bool BuildCache::save() const {
    const std::string path = bundleDir_ + "/" + kIndexName;
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& [file, hash] : hashes_) {
            // Sixteen hex digits and the terminating zero.
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016" PRIx64, hash);
            out << hex << ' ' << file << '\n';
        }
        if (!out) return false;
    }
    std::error_code ec;
    // The rename replaces the old index in one step, so a write that failed above leaves it as it
    // was.
    fs::rename(temp, path, ec);
    return !ec;
}

}  // namespace bundle
