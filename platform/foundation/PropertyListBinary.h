// Reading the binary property-list form ("bplist00"), which other property-list programs may write.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace platform {

// True when the bytes start with the binary form's magic.
bool isBinaryPropertyList(std::string_view bytes);

// The value, or nullopt with the reason in *why. Objects are read through their offset table with bounds,
// depth (PropertyList::kMaxDepth) and cycle checks, so no input can read outside the bytes or recurse without
// end. Strings are ASCII or UTF-16 (converted to UTF-8) and must be text the XML form can carry (no control
// characters but tab, line feed and carriage return), so every value read can be written again; integers up
// to 128 bits must fit 64; dates become whole seconds; UIDs and null are not property-list values. With
// droppedKeys, a dictionary entry whose value alone is bad (an integer out of range, a broken string, a
// string with a control character) is left out and its key listed.
std::optional<PropertyList> parseBinaryPropertyList(std::string_view bytes, std::string* why,
                                                    std::vector<std::string>* droppedKeys);

}  // namespace platform
