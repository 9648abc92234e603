// make-bundle: generates the placeholder resource bundle from its manifest.
//
//   make-bundle MANIFEST BUNDLE_DIR [--jobs N] [--stamp FILE]
//
// Resources whose recorded hash matches their manifest line are kept (BuildCache); the others are made on N
// threads (default: the cores the process may use), printing "[n/N] name" as each is done. Files of lines
// that went away are removed. The stamp file is touched when everything succeeded. Exit status 1 on any
// failure; the resources that were made are kept and recorded.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "bundle/BuildCache.h"
#include "bundle/Manifest.h"
#include "bundle/ResourceGenerator.h"

namespace {

namespace fs = std::filesystem;

// Bump when the pictures, sounds or containers change, so every resource is made again.
constexpr const char* kGeneratorVersion = "make-bundle 3";

// One file to make: a resource, or a whole strings table.
struct Unit {
    std::string path;
    std::string label;
    uint64_t hash = 0;
    std::vector<const bundle::ManifestEntry*> entries;
};

const bundle::ManifestEntry* zoneSourceOf(const bundle::Manifest& manifest, const bundle::ManifestEntry& e) {
    auto name = e.param("zones");
    return name ? manifest.find(*name) : nullptr;
}

// The bytes of a copied file, so that editing it makes the resource again.
std::string sourceBytes(const bundle::ManifestEntry& e, const std::string& sourceDir) {
    if (e.kind != bundle::Kind::Text) return {};
    std::ifstream in(bundle::ResourceGenerator::sourcePath(e, sourceDir), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return "\n" + bytes.str();
}

std::vector<Unit> unitsOf(const bundle::Manifest& manifest, const std::string& sourceDir) {
    std::vector<Unit> units;
    std::map<std::string, size_t> tables;
    for (const auto& e : manifest.entries()) {
        const std::string path = e.relativePath();
        if (e.kind == bundle::Kind::String) {
            auto [it, added] = tables.emplace(path, units.size());
            if (added) units.push_back({path, path, 0, {}});
            units[it->second].entries.push_back(&e);
            continue;
        }
        units.push_back({path, e.name, 0, {&e}});
    }
    for (auto& u : units) {
        std::string text = kGeneratorVersion;
        // Tables written before the atomic writer gave new files the umask's mode were left 0600: made again.
        if (u.entries.front()->kind == bundle::Kind::String) text += " tables made anew";
        for (const auto* e : u.entries) text += "\n" + e->canonicalText() + sourceBytes(*e, sourceDir);
        // An image drawn over a zone map changes with that map.
        if (const auto* map = zoneSourceOf(manifest, *u.entries.front())) text += "\n" + map->canonicalText();
        u.hash = bundle::stableHash(text);
    }
    return units;
}

// The cores this process may run on (taskset and cgroup CPU sets narrow them).
unsigned coresAvailable() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

int usage() {
    std::fprintf(stderr, "usage: make-bundle MANIFEST BUNDLE_DIR [--jobs N] [--stamp FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string stamp;
    unsigned jobs = coresAvailable();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--jobs" && i + 1 < argc) {
            jobs = unsigned(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--stamp" && i + 1 < argc) {
            stamp = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            return usage();
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) return usage();
    av_log_set_level(AV_LOG_ERROR);  // the encoders' banners would bury the progress lines
    const std::string bundleDir = positional[1];

    std::string error;
    auto manifest = bundle::Manifest::load(positional[0], &error);
    if (!manifest) {
        std::fprintf(stderr, "make-bundle: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    fs::create_directories(bundleDir, ec);
    bundle::BuildCache cache(bundleDir);

    const std::string sourceDir = fs::path(positional[0]).parent_path().string();
    std::vector<Unit> units = unitsOf(*manifest, sourceDir);
    std::set<std::string> current;
    std::vector<const Unit*> todo;
    for (const auto& u : units) {
        current.insert(u.path);
        if (!cache.isUpToDate(u.path, u.hash)) todo.push_back(&u);
    }
    for (const auto& path : cache.takeStale(current)) fs::remove(bundleDir + "/" + path, ec);
    // Temporary files of a run that was interrupted.
    std::vector<fs::path> leftovers;
    for (auto it = fs::recursive_directory_iterator(bundleDir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().find(".part-") != std::string::npos) leftovers.push_back(it->path());
    for (const auto& path : leftovers) fs::remove(path, ec);
    // Longest work first (movies), so the threads finish together.
    std::stable_sort(todo.begin(), todo.end(), [](const Unit* a, const Unit* b) {
        auto weight = [](const Unit* u) {
            const auto& e = *u->entries.front();
            if (e.kind == bundle::Kind::EyeCrop) return 2;
            return e.kind == bundle::Kind::Movie || e.kind == bundle::Kind::Asset ? 1 : 0;
        };
        return weight(a) > weight(b);
    });
    std::printf("make-bundle: %zu resources, %zu up to date, %zu to make on %u threads\n", units.size(),
                units.size() - todo.size(), todo.size(), jobs);
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    std::atomic<size_t> next{0};
    std::mutex mutex;
    size_t done = 0;
    int failures = 0;
    auto work = [&] {
        for (size_t i; (i = next++) < todo.size();) {
            const Unit& u = *todo[i];
            std::string message;
            const bool ok = u.entries.front()->kind == bundle::Kind::String
                                ? bundle::ResourceGenerator::generateTable(u.entries, bundleDir, &message)
                                : bundle::ResourceGenerator::generate(*u.entries.front(), bundleDir, &message,
                                                                      zoneSourceOf(*manifest, *u.entries.front()),
                                                                      sourceDir);
            std::lock_guard lock(mutex);
            ++done;
            if (ok) {
                cache.record(u.path, u.hash);
                std::printf("[%zu/%zu] %s\n", done, todo.size(), u.label.c_str());
            } else {
                ++failures;
                std::fprintf(stderr, "[%zu/%zu] %s FAILED (manifest line %d): %s\n", done, todo.size(),
                             u.label.c_str(), u.entries.front()->line, message.c_str());
            }
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < std::min<size_t>(jobs, todo.size()); ++t) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();

    if (!cache.save()) {
        std::fprintf(stderr, "make-bundle: cannot write the index in %s\n", bundleDir.c_str());
        ++failures;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failures) {
        std::fprintf(stderr, "make-bundle: %d of %zu failed\n", failures, todo.size());
        return 1;
    }
    if (!stamp.empty()) std::ofstream(stamp, std::ios::trunc) << "ok\n";
    std::printf("make-bundle: done in %.1f s\n", seconds);
    return 0;
}
