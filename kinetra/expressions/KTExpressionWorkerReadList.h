// What an expression worker may read once its filter is in, by the paths its libraries open them by: its own
// /proc entries, the processor count, randomness, fontconfig's configuration, caches and the system's fonts (a
// text layer's layout), the C library's converters and locales, and the time zones. No device but
// /dev/urandom, no other process's entry, no user file (the worker has no home folder: the user's own fonts and
// caches are not among them). The worker's Landlock domain and the host's open broker
// (KTExpressionWorkerBroker) both hold to it.
#pragma once

#include <sys/types.h>

#include <string>

class KTExpressionWorkerReadList {
public:
    // The system's paths, each with all it holds (the worker's own /proc entry is added per worker).
    static constexpr const char* kPaths[] = {
        "/sys/devices/system/cpu", "/dev/urandom", "/etc/fonts", "/usr/share/fontconfig", "/usr/share/fonts",
        "/usr/local/share/fonts", "/var/cache/fontconfig", "/usr/lib", "/etc/ld.so.cache", "/etc/localtime",
        "/usr/share/zoneinfo",
    };
    // The one device the list names.
    static constexpr const char* kDevice = "/dev/urandom";

    // `path` with "." and ".." taken away and every separator single; empty unless absolute.
    static std::string normalised(const std::string& path);
    // Whether the worker `worker` may read the absolute, normalised `path`: it lies within a listed path or
    // the worker's own /proc entry (but for its "net" folders).
    static bool allows(const std::string& path, pid_t worker);
};
