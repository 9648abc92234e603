#include "platform/host/HostMain.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/host/CrashReporter.h"
#include "platform/host/DataFolderLock.h"
#include "platform/host/DescriptorLimit.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/HostOptions.h"
#include "platform/host/WindowHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceProfile.h"

namespace platform {
namespace {

// A "bundle" folder beside the running program, or empty.
std::string bundleBesideProgram() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    auto dir = exe.parent_path() / "bundle";
    return std::filesystem::is_directory(dir, ec) ? dir.string() : std::string();
}

int runHeadless(const HostOptions& options, std::shared_ptr<ApplicationDelegate> delegate) {
    HeadlessHost host;
    if (!host.launch(std::move(delegate))) {
        log("purrwick: the app did not launch");
        return 1;
    }
    host.runFrames(options.frames);
    int status = 0;
    if (!options.snapshotPath.empty()) {
        Error error;
        if (!host.snapshot(options.snapshotPath, &error)) {
            log("purrwick: %s", error.message.c_str());
            status = 1;
        }
    }
    Application::shared().terminate();
    return status;
}

// Why a folder given as the bundle cannot be one, or empty. make-bundle leaves its index in every bundle it
// writes, so a folder without it is not a generated bundle.
std::string bundleProblem(const std::string& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return "the bundle " + dir + " is not a folder";
    if (!std::filesystem::is_regular_file(std::filesystem::path(dir) / ".make-bundle-index", ec))
        return "the bundle " + dir + " has no generated manifest (.make-bundle-index)";
    return {};
}

// Why a folder given for the game's data cannot hold it, or empty; a missing one is made. Anything else
// would leave the game running with no lock, no crash reports and nowhere to save.
std::string dataFolderProblem(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? std::string() : "is not a folder";
    if (errno != ENOENT) return std::string("cannot be used: ") + std::strerror(errno);
    return AppContainer::makeFolders(dir) ? std::string() : "cannot be made";
}

}  // namespace

int HostMain::run(int argc, const char* const* argv, const DelegateFactory& makeDelegate) {
    DescriptorLimit::raiseToHard();
    std::string program = argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "purrwick";
    HostOptions options;
    std::string error;
    if (!HostOptions::parse(argc, argv, options, &error)) {
        std::fprintf(stderr, "%s: %s\n%s", program.c_str(), error.c_str(), HostOptions::usage(program).c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(HostOptions::usage(program).c_str(), stdout);
        return 0;
    }

    if (!options.bundleDir.empty()) {
        if (auto problem = bundleProblem(options.bundleDir); !problem.empty()) {
            std::fprintf(stderr, "%s: %s\n", program.c_str(), problem.c_str());
            return 2;
        }
    }
    if (!options.dataDir.empty()) {
        if (auto problem = dataFolderProblem(options.dataDir); !problem.empty()) {
            std::fprintf(stderr, "%s: the data folder %s %s\n", program.c_str(), options.dataDir.c_str(),
                         problem.c_str());
            return 2;
        }
        AppContainer::setRoot(options.dataDir);
    }
    // A folder where nothing can be written would lose every save and clip, run unguarded by the lock and
    // keep no crash reports: refused, as a folder that is no folder is.
    const std::string root = AppContainer::root();
    if (root.empty()) {
        std::fprintf(stderr, "%s: no data folder: neither XDG_DATA_HOME nor HOME is set (name one with --data-dir)\n",
                     program.c_str());
        return 2;
    }
    if (auto problem = AppContainer::fileCreationProblem(); !problem.empty()) {
        std::fprintf(stderr, "%s: the data folder %s cannot be written (%s)\n", program.c_str(), root.c_str(),
                     problem.c_str());
        return 2;
    }
    DataFolderLock lock;
    switch (lock.acquire(root, &error)) {
    case DataFolderLock::Result::Locked:
        break;
    case DataFolderLock::Result::HeldByAnother:
        std::fprintf(stderr, "%s: another copy of the game is using %s\n", program.c_str(), root.c_str());
        return 2;
    case DataFolderLock::Result::Failed:
        std::fprintf(stderr, "%s: the data folder %s cannot be locked (%s)\n", program.c_str(), root.c_str(),
                     error.c_str());
        return 2;
    }
    std::string bundle = options.bundleDir.empty() ? bundleBesideProgram() : options.bundleDir;
    if (!bundle.empty()) AppContainer::setBundlePath(bundle);
    DeviceProfile::setCurrent(options.device);
    ProcessMemory::returnLargeBlocksWhenFreed();
    CrashReporter::start();
    CrashReporter::logEvent("launch " + options.device);

    int status = 0;
    if (options.headless) {
        status = runHeadless(options, makeDelegate());
    } else {
        WindowHost::Settings settings;
        settings.screenshotPath = options.screenshotPath;
        settings.quitAfter = options.quitAfter;
        status = WindowHost(settings).run(makeDelegate());
    }
    CrashReporter::logEvent("quit");
    return status;
}

}  // namespace platform
