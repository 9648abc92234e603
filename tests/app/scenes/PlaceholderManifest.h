// The placeholder bundle's manifest (main file and manifest.d), loaded once: zone maps and their zones.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bundle/Manifest.h"

inline const bundle::Manifest& placeholderManifest() {
    static const bundle::Manifest m = [] {
        std::string error;
        auto loaded = bundle::Manifest::load(PURRWICK_MANIFEST, &error);
        if (!loaded) ADD_FAILURE() << error;
        return loaded.value_or(bundle::Manifest{});
    }();
    return m;
}
