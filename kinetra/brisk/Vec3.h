// The framework's plain 3D point.
#pragma once

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

inline constexpr Vec3 VEC3ZERO{0.0f, 0.0f, 0.0f};
