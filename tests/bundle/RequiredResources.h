// Every resource name the game's code asks the bundle for, composed the way the code composes it (base
// names, resolution keys, format strings, extensions). Each screen adds its own list; the bundle tests check
// that the manifest has a line for every name and that the generated file is there.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "bundle/Manifest.h"

namespace bundletest {

struct RequiredResource {
    bundle::Kind kind;
    std::string name;  // as the manifest writes it (images with ".png")
    std::string user;  // who asks for it, for the failure message
};

std::vector<RequiredResource> requiredResources();

// The resolution keys: of the four device classes, with the launch job's "1334", and of the intro-style
// lookups that treat every iPad alike.
inline const std::vector<std::string> kClassKeys = {"2732", "2048", "1920", "1136"};
inline const std::vector<std::string> kLaunchKeys = {"2732", "2048", "1920", "1334", "1136"};
inline const std::vector<std::string> kIpadAlikeKeys = {"2048", "1920", "1136"};

inline std::string format(const char* pattern, const std::string& a, const std::string& b = {}) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, a.c_str(), b.c_str());
    return buffer;
}

struct Collector {
    using Kind = bundle::Kind;
    std::vector<RequiredResource>& out;
    std::string user;
    void add(Kind kind, const std::string& name) { out.push_back({kind, name, user}); }
    void each(Kind kind, const char* pattern, std::initializer_list<const char*> bases,
              const std::vector<std::string>& keys) {
        for (const char* base : bases)
            for (const auto& key : keys) add(kind, format(pattern, base, key));
    }
    void image(const std::string& name) { add(Kind::Image, name + ".png"); }
    void sounds(std::initializer_list<const char*> names) {
        for (const char* n : names) add(Kind::Sound, n);
    }
};

// Each scene's list lives in its own file (RequiredResources<Scene>.cpp), declared here and called from
// requiredResources().
void painting(std::vector<RequiredResource>& out);
void bedBounce(std::vector<RequiredResource>& out);
void animalMix(std::vector<RequiredResource>& out);
void closeUp(std::vector<RequiredResource>& out);
void hideAndSeek(std::vector<RequiredResource>& out);
void pounce(std::vector<RequiredResource>& out);
void feeding(std::vector<RequiredResource>& out);
void catBox(std::vector<RequiredResource>& out);
void bedroom(std::vector<RequiredResource>& out);

}  // namespace bundletest
