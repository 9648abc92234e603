// The painting canvas's file helpers: where a bundle resource lies, and a whole file read into memory as
// NUL-terminated text.
#pragma once

#include <memory>
#include <optional>
#include <string>

// The path of the bundle resource of exactly that name (extension included), or nothing when there is none.
std::optional<std::string> bundleResourcePath(const char* name);

// The file's bytes followed by one NUL byte (the NUL sits after the bytes actually read, however many the
// file's status promised). Null when the file cannot be opened or a read fails.
std::unique_ptr<char[]> readWholeFile(const char* path);
