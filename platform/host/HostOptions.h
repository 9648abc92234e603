// The host's command line. The game itself reads no option; everything here is for the host that runs it.
//
//   --device NAME        device profile to simulate (default "ipad"); an unknown name is an error that lists
//                        the known ones
//   --data-dir DIR       the app container's root (default: $XDG_DATA_HOME/purrwick, else
//                        ~/.local/share/purrwick, as AppContainer decides); made absolute
//   --bundle DIR         the read-only resources (default: a folder "bundle" next to the executable when it
//                        exists, else <data-dir>/bundle)
//   --headless           run without a window under the manual clock (HeadlessHost)
//   --frames N           headless: frames to run, 1/60 s of media time each (default 60)
//   --snapshot FILE      headless: PNG of the last frame
//   --screenshot FILE    window: PNG of what the window shows when the host quits
//   --quit-after SEC     window: quit after SEC seconds (0, the default: run until the window is closed)
//   --help               print the usage text
// Options take their value as the next argument or after '=' (--device=iphone-8). Every option may be given
// once; a repeated, unknown or malformed option is an error.
#pragma once

#include <string>

namespace platform {

struct HostOptions {
    std::string device = "ipad";
    std::string dataDir;    // empty: AppContainer's default root
    std::string bundleDir;  // empty: see above
    bool headless = false;
    int frames = 60;
    std::string snapshotPath;
    std::string screenshotPath;
    double quitAfter = 0;
    bool help = false;

    // False with a one-line message in `error` when the command line is not acceptable.
    static bool parse(int argc, const char* const* argv, HostOptions& out, std::string* error = nullptr);
    static std::string usage(const std::string& program);
};

}  // namespace platform
