// Every device profile as a test parameter, by name, with a name gtest accepts for each case.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/DeviceProfile.h"

inline std::vector<std::string> everyProfile() {
    std::vector<std::string> names;
    for (const auto& d : platform::DeviceProfile::all()) names.push_back(d.name);
    return names;
}

inline std::string profileCaseName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (c == '-' || c == '.') c = '_';
    return name;
}
