// Every resource name the game's code asks the bundle for, composed the way the code composes it (base
// names, resolution keys, format strings, extensions). Each screen adds its own list; the bundle tests check
// that the manifest has a line for every name and that the generated file is there.
#pragma once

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

}  // namespace bundletest
