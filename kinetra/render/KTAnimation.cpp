#include "kinetra/render/KTAnimation.h"

KTAnimation::~KTAnimation() = default;
