// The app bundle's resources as the scenes ask for them: files by full name, images by name, data assets
// (asset-catalogue clips) by name. Everything lives under platform::AppContainer::bundlePath():
//   files        <bundle>/<name>              ("intro_2048.mp4", "Hallway_Zones_iPad.png", sounds)
//   images       <bundle>/<name>.png, or <bundle>/<name> when the name carries its own extension
//   data assets  <bundle>/DataAssets/<name>   (the bytes of an mp4)
//
// Rules:
// - A missing resource is never fatal here: paths come back empty, images and assets as null/nullopt, so
//   each scene applies its own failure rule (assertion, silence, a failed item).
// - imageNamed decodes on every call (scenes keep what they need); cachedImageNamed keeps each decoded image
//   by its file path for the process's life (small pictures a scene loads again and again: stills, cards).
//   Main thread or any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Image.h"

class BundleResources {
public:
    // The bundle folder (the "%@/%@" prefix of sound paths).
    static std::string resourcePath();
    // <bundle>/<name> when that file exists, else "".
    static std::string pathForResource(const std::string& name);
    // <bundle>/<name> whether or not it exists.
    static std::string resourceFile(const std::string& name);
    // The image of that name (".png" added when the name has no extension), or null.
    static std::shared_ptr<platform::Image> imageNamed(const std::string& name);
    // The same image, decoded once per file (shared; do not change it).
    static std::shared_ptr<const platform::Image> cachedImageNamed(const std::string& name);
    // The bytes of the data asset of that name, or nullopt when there is none.
    static std::optional<std::string> dataAsset(const std::string& name);
};
