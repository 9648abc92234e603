/*
 * Splits H.264 data into NAL units and changes start-code framing into length-prefixed framing.
 * Both split functions return views into the caller's bytes, which must outlive the units, while
 * annexBToLengthPrefixed() copies them into a new vector.
 */
#include "platform/video/H264Bitstream.h"

namespace platform {

// For 00 00 00 01 67 AA 00 00 01 68 the result is 67 AA and 68. Bytes before the first start code
// are ignored.
std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size) {
    std::vector<NalUnit> units;
    size_t i = 0;
    size_t start = SIZE_MAX;
    while (i + 2 < size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && data[end - 1] == 0) --end;  // trailing zero of a 4-byte start code
                units.push_back({data + start, end - start});
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < size) units.push_back({data + start, size - start});
    return units;
}

std::vector<uint8_t> annexBToLengthPrefixed(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size + 16);
    for (const auto& nal : splitAnnexB(data, size)) {
        const auto n = static_cast<uint32_t>(nal.size);
        out.push_back(static_cast<uint8_t>(n >> 24));
        out.push_back(static_cast<uint8_t>(n >> 16));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), nal.data, nal.data + nal.size);
    }
    return out;
}

bool splitLengthPrefixed(const uint8_t* data, size_t size, std::vector<NalUnit>* units) {
    units->clear();
    size_t i = 0;
    while (i < size) {
        if (size - i < 4) return false;
        const size_t n = (size_t{data[i]} << 24) | (size_t{data[i + 1]} << 16) | (size_t{data[i + 2]} << 8) |
                         size_t{data[i + 3]};
        i += 4;
        // Compared with the bytes left, so a huge length cannot wrap an addition. With 10 bytes
        // and a first length of 7, only 6 remain and the split fails; units found earlier stay in
        // the list.
        if (n > size - i) return false;
        units->push_back({data + i, n});
        i += n;
    }
    return true;
}

}  // namespace platform
