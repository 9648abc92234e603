// kinetra-worker-slot LIBRARY PATH: writes PATH as the library's own expression worker program into the
// library file (an installed copy), over the build tree's. Run by `cmake --install`; never installed.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "kinetra/expressions/KTExpressionWorker.h"

// Reads the whole library, finds its slot by the marker and overwrites just those bytes, so the
// file keeps its size and offsets. Exits with 2 for wrong arguments and 1 for any failure it
// detects.
int main(int argc, char** argv) {
    if (argc != 3 || argv[2][0] != '/') {
        std::fprintf(stderr, "usage: kinetra-worker-slot LIBRARY ABSOLUTE-PATH\n");
        return 2;
    }
    const std::string marker = KINETRA_WORKER_SLOT_MARKER, path = argv[2];
    std::string bytes;
    {
        std::ifstream in(argv[1], std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        // A file that can't be opened ends up empty, and so fails the marker check below.
        if (!in.good() && !in.eof()) bytes.clear();
    }
    const std::size_t at = bytes.find(marker);
    if (at == std::string::npos || bytes.find(marker, at + 1) != std::string::npos ||
        at + KTExpressionWorker::kSlotBytes > bytes.size()) {
        std::fprintf(stderr, "kinetra-worker-slot: %s holds no single worker slot\n", argv[1]);
        return 1;
    }
    // The >= leaves room for at least one zero byte after the path.
    if (marker.size() + path.size() >= static_cast<std::size_t>(KTExpressionWorker::kSlotBytes)) {
        std::fprintf(stderr, "kinetra-worker-slot: the path is longer than the slot\n");
        return 1;
    }
    std::string slot = marker + path;
    // Zero padding also wipes the rest of a longer path written earlier.
    slot.resize(KTExpressionWorker::kSlotBytes, '\0');
    // Opening with in as well as out keeps the existing contents; out alone would truncate the
    // library.
    std::fstream out(argv[1], std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at));
    out.write(slot.data(), static_cast<std::streamsize>(slot.size()));
    return out.good() ? 0 : 1;
}
