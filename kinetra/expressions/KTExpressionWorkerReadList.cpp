/*
 * Decides by text alone whether a worker may read a path: allows() expects it already flattened by
 * normalised(), then tests it against the worker's own /proc entry and the listed paths. Symbolic
 * links are not resolved.
 */
#include "kinetra/expressions/KTExpressionWorkerReadList.h"

#include <algorithm>
#include <vector>

std::string KTExpressionWorkerReadList::normalised(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            // A ".." at the root stays there: /../a gives /a.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
}

bool KTExpressionWorkerReadList::allows(const std::string& path, pid_t worker) {
    const auto within = [&](const std::string& folder) {
        // The match must end at a separator: /usr/lib covers /usr/lib/x but not /usr/libexec.
        return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
    };
    // Its own entry, but not its network namespace's sockets and routes (those of the host's too), under its
    // own or a thread's entry.
    const std::string own = "/proc/" + std::to_string(worker);
    if (within(own)) {
        std::size_t next = own.size();
        // For /proc/42/task/7/net/tcp, next moves to the slash before net and the path is refused;
        // for /proc/42/task/7 it is npos and the path is allowed.
        if (path.compare(next, 6, "/task/") == 0) next = path.find('/', next + 6);
        return next == std::string::npos || path.compare(next, 4, "/net") != 0 ||
               (path.size() > next + 4 && path[next + 4] != '/');
    }
    for (const char* listed : kPaths)
        if (within(listed)) return true;
    return false;
}
