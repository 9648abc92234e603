/*
 * Reads the argument vector in one left-to-right pass, then checks the options against each other
 * once all are known. Results gather in a local object, so the caller's copy changes only when the
 * whole line is accepted. The first problem ends the parse with a message. The list of device
 * names is built from the profiles and serves both the error for an unknown device and the usage
 * text.
 */
#include "platform/host/HostOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/ui/DeviceProfile.h"

namespace platform {
namespace {

// Bounds both the check and its error message; at 1/60 s a frame it allows about 16,667 s of media
// time, some 4.6 hours.
constexpr int kMaxFrames = 1000000;

// Returns false in every case, so a caller can report and leave in one statement; with a null
// error the message is dropped.
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

std::string knownDevices() {
    std::string names;
    for (const auto& profile : DeviceProfile::all()) {
        if (!names.empty()) names += ", ";
        names += profile.name;
    }
    return names;
}

// The whole text must be a number from 1 to kMaxFrames: "60x" stops at the x and is refused, as is
// "0". On failure out keeps its value.
bool parseInt(const std::string& text, int& out) {
    if (text.empty()) return false;
    // strtol reports overflow through errno but never clears it, so a stale error would refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < 1 || v > kMaxFrames) return false;
    out = static_cast<int>(v);
    return true;
}

bool parseSeconds(const std::string& text, double& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", which the finite test refuses; "1e2" passes as 100.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < 0) return false;
    out = v;
    return true;
}

// Resolves against the current folder at the time of parsing: "x/../data" from /opt/game gives
// /opt/game/data. The folder need not exist, and the text is kept as given if resolving fails.
std::string absolute(const std::string& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

}  // namespace

bool HostOptions::parse(int argc, const char* const* argv, HostOptions& out, std::string* error) {
    HostOptions o;
    // Holds names without their values, so "--frames=5 --frames 6" counts as a repeat. It also
    // tells the final checks what was given, which the values cannot: "--frames 60" equals the
    // default.
    std::set<std::string> seen;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        std::string name = arg;
        std::string value;
        bool inlineValue = false;
        // Only the first '=' splits, so "--data-dir=a=b" yields the value "a=b".
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        if (!seen.insert(name).second) return fail(error, "option " + name + " given twice");

        const bool isFlag = name == "--headless" || name == "--help";
        const bool takesValue = name == "--device" || name == "--data-dir" || name == "--bundle" ||
                                name == "--frames" || name == "--snapshot" || name == "--screenshot" ||
                                name == "--quit-after";
        if (!isFlag && !takesValue) return fail(error, "unknown option \"" + arg + "\"");
        if (isFlag) {
            if (inlineValue) return fail(error, "option " + name + " takes no value");
            (name == "--help" ? o.help : o.headless) = true;
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= argc || !argv[i + 1]) return fail(error, "option " + name + " needs a value");
            // Stepping i here keeps the value from being read as the next option.
            value = argv[++i];
        }
        // "--data-dir --headless" forgot the folder; taking the next option as one would be a surprise.
        if (value.empty() || value.rfind("--", 0) == 0) return fail(error, "option " + name + " needs a value");

        if (name == "--device") {
            if (!DeviceProfile::find(value))
                return fail(error, "unknown device \"" + value + "\"; known devices: " + knownDevices());
            o.device = value;
        } else if (name == "--data-dir") {
            o.dataDir = absolute(value);
        } else if (name == "--bundle") {
            o.bundleDir = absolute(value);
        } else if (name == "--frames") {
            if (!parseInt(value, o.frames))
                return fail(error, "--frames needs a whole number from 1 to " + std::to_string(kMaxFrames));
        } else if (name == "--snapshot") {
            o.snapshotPath = value;
        } else if (name == "--screenshot") {
            o.screenshotPath = value;
        } else {
            // Only --quit-after is left here; a new option with a value needs its own branch
            // above, or it would be parsed as seconds.
            if (!parseSeconds(value, o.quitAfter)) return fail(error, "--quit-after needs seconds >= 0");
        }
    }
    // Checked after the loop so that order does not matter: "--frames 10 --headless" is accepted.
    if (!o.headless && (seen.count("--frames") || seen.count("--snapshot")))
        return fail(error, "--frames and --snapshot need --headless");
    if (o.headless && (seen.count("--screenshot") || seen.count("--quit-after")))
        return fail(error, "--screenshot and --quit-after are for the window, not --headless");
    out = std::move(o);
    return true;
}

// The defaults named in this text are written by hand and must follow those in HostOptions.
std::string HostOptions::usage(const std::string& program) {
    return "usage: " + program +
           " [--device NAME] [--data-dir DIR] [--bundle DIR]\n"
           "       [--screenshot FILE] [--quit-after SECONDS]\n"
           "       [--headless [--frames N] [--snapshot FILE]]\n"
           "  --device NAME       device to simulate (default ipad): " +
           knownDevices() +
           "\n"
           "  --data-dir DIR      saved games and reports (default $XDG_DATA_HOME/purrwick,\n"
           "                      else ~/.local/share/purrwick)\n"
           "  --bundle DIR        resources (default: \"bundle\" next to the program if present,\n"
           "                      else DIR/bundle of the data folder)\n"
           "  --screenshot FILE   write what the window shows as PNG when the game quits\n"
           "  --quit-after SEC    quit after SEC seconds\n"
           "  --headless          run without a window on a simulated clock\n"
           "  --frames N          headless: run N frames of 1/60 s (default 60)\n"
           "  --snapshot FILE     headless: write the last frame as PNG\n";
}

}  // namespace platform
