// Runs plist_interop.py (Python's plistlib, an independent reader and writer of XML property lists) and
// describes our values in the same line format, so the two sides can be compared as text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace plist_interop {

// True when python3 starts and can import plistlib, since the shell then exits with 0. Output is
// discarded to keep it out of the test log.
inline bool available() { return std::system("python3 -c 'import plistlib' >/dev/null 2>&1") == 0; }

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, so that one closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
inline std::string quoted(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The script's standard output, or nullopt when it failed.
inline std::optional<std::string> run(const std::vector<std::string>& args) {
    std::string command = "python3 " + quoted(std::string(PURRWICK_SOURCE_DIR) + "/tests/platform/foundation/plist_interop.py");
    for (const auto& arg : args) command += " " + quoted(arg);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // A non-zero exit status discards whatever was read, so partial output is not mistaken for an
    // answer.
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

// Two lowercase digits per byte. Strings and keys go through here too, so a space or newline in
// them cannot break the line format.
inline std::string hex(const void* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        // Read as unsigned, because a negative char would index outside digits.
        unsigned b = static_cast<const unsigned char*>(bytes)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Appends one line per value, parents before children: path, type, then value or count. Keys
// appear in hex and array positions in decimal, so {"a": [7]} gives "/ dict 1", "/61 array 1" and
// "/61/0 integer 7".
inline void describe(const platform::PropertyList& v, const std::string& path, std::string& out) {
    using T = platform::PropertyList::Type;
    const std::string at = path.empty() ? "/" : path;
    switch (v.type()) {
        case T::Dictionary:
            out += at + " dict " + std::to_string(v.size()) + "\n";
            for (size_t i = 0; i < v.size(); ++i)
                describe(v.at(i), path + "/" + hex(v.keyAt(i).data(), v.keyAt(i).size()), out);
            break;
        case T::Array:
            out += at + " array " + std::to_string(v.size()) + "\n";
            for (size_t i = 0; i < v.size(); ++i) describe(v.at(i), path + "/" + std::to_string(i), out);
            break;
        case T::String: out += path + " string " + hex(v.asString()->data(), v.asString()->size()) + "\n"; break;
        case T::Integer: out += path + " integer " + std::to_string(*v.asInteger()) + "\n"; break;
        case T::Boolean: out += path + " boolean " + (*v.asBoolean() ? "true" : "false") + "\n"; break;
        case T::Date: out += path + " date " + std::to_string(v.asDate()->time_since_epoch().count()) + "\n"; break;
        case T::Data: out += path + " data " + hex(v.asData()->data(), v.asData()->size()) + "\n"; break;
        // Written as the eight bytes of the double, highest first on any host, so the comparison
        // is exact and free of decimal rounding: 1.0 gives 3ff0000000000000.
        case T::Real: {
            double d = *v.asReal();
            std::uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            unsigned char big[8];
            for (int i = 0; i < 8; ++i) big[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
            out += path + " real " + hex(big, 8) + "\n";
            break;
        }
    }
}

inline std::string describe(const platform::PropertyList& v) {
    std::string out;
    describe(v, "", out);
    return out;
}

}  // namespace plist_interop
