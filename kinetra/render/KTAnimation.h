// The player layer that owns one layer tree built from a parsed animation. Layer models keep it weakly and
// ask it only for its expression engine and whether it plays baked Core Animation content.
#pragma once

#include "platform/layers/Layer.h"

class KTExpressionInterface;

class KTAnimation : public platform::Layer {
public:
    ~KTAnimation() override;

    // The animation's expression engine (null while it has none).
    virtual KTExpressionInterface* expressionInterface() = 0;
    // True for the player that bakes the animation into layer animations instead of updating the model on
    // every frame.
    virtual bool isCoreAnimation() const { return false; }

protected:
    KTAnimation() = default;
};
