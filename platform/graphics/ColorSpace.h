// A colour space handle. The platform draws in device RGB only; the handle exists so that owners of pixel
// memory can keep and hand on the space their pixels are in.
#pragma once

#include <memory>
#include <string>

namespace platform {

class ColorSpace {
public:
    static std::shared_ptr<ColorSpace> createDeviceRGB();
    const std::string& name() const { return name_; }

private:
    explicit ColorSpace(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

}  // namespace platform
