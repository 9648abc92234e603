// Whole-file reads and atomic whole-file writes.
//
// write() rules: the bytes go to a new temporary file in the target's own folder, created exclusively
// under an unpredictable name; every byte is written and flushed to disk (fsync),
// then the file is renamed over the target and the folder is flushed, so after a crash at any moment the
// target holds either its old content or the new one, whole. On any failure the temporary file is
// removed, the target is untouched, one line is logged and false is returned.
// Modes: a new file gets the mode any new file gets (0666 less the umask); a file replaced keeps its mode.
// create() writes the same way but never replaces: the file is made only where no entry of that name is
// (a file, a link, even a dangling one, or a folder), else it fails with EEXIST, unlogged, and the
// existing entry is untouched.
// Temporary files are named ".<name>.<6 random letters or digits>.purrwick-partial": a name no other
// program's files have, so removeLeftovers can tell the game's own leftovers from anyone else's files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace platform {

class AtomicFile {
public:
    static constexpr const char* kErrorDomain = "AtomicFile";

    static bool write(const std::string& path, std::string_view bytes, Error* error = nullptr);
    static bool create(const std::string& path, std::string_view bytes, Error* error = nullptr);

    // Removes from folder the temporary files of writes that a crash or a kill cut short (regular files
    // only), unless folder is a symbolic link (AppContainer::removeFilesIn). Only for the folder's one
    // writer, while none of its writes is under way.
    static void removeLeftovers(const std::string& folder);

    // The whole content of a regular file, or nullopt (with the reason) when it is missing, unreadable,
    // not a regular file or larger than maxBytes. It never waits: a FIFO or a device fails at once.
    static std::optional<std::string> read(const std::string& path, size_t maxBytes, Error* error = nullptr);
};

}  // namespace platform
