// Property-list reader: any input either fails cleanly or reads into a value that writes out and reads back
// to the same text. Seeds: fuzz/corpus/plist (XML and binary records, strings with control characters).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto value = platform::PropertyList::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    auto text = value->serialize();
    if (!text) __builtin_trap();
    auto again = platform::PropertyList::parse(*text);
    if (!again) __builtin_trap();
    auto text2 = again->serialize();
    if (!text2 || *text2 != *text) __builtin_trap();
    return 0;
}
