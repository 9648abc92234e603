// make-bundle's record of what it generated: one line "<hash> <path>" per file, kept in the bundle folder as
// ".make-bundle-index". A file is up to date when it exists and its recorded hash equals the hash of the
// manifest line (and generator version) that makes it, so adding or changing a line regenerates only that
// resource, and a file whose line went away can be removed.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bundle {

class BuildCache {
public:
    static constexpr const char* kIndexName = ".make-bundle-index";

    // Reads the index of the bundle folder; a missing or unreadable index is empty.
    explicit BuildCache(std::string bundleDir);

    bool isUpToDate(const std::string& relativePath, uint64_t hash) const;
    void record(const std::string& relativePath, uint64_t hash);
    // Recorded files that are not in `current`; forgets them.
    std::vector<std::string> takeStale(const std::set<std::string>& current);
    // Writes the index (atomically). False when it cannot be written.
    bool save() const;

private:
    std::string bundleDir_;
    std::map<std::string, uint64_t> hashes_;
};

}  // namespace bundle
