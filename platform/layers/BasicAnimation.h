// An animation between two values of one key path. Of fromValue, toValue and byValue (empty = unset):
// from and to run from → to; from and by run from → from + by; by and to run to − by → to; from alone runs
// from → the value beneath; to alone the value beneath → to; by alone the value beneath → that + by; none
// shows the value beneath. The value beneath is what the model and the animations added before this one
// present at the same moment.
#pragma once

#include "platform/layers/Animation.h"
#include "platform/layers/LayerValue.h"

namespace platform {

class BasicAnimation : public PropertyAnimation {
public:
    static std::shared_ptr<BasicAnimation> create(const std::string& keyPath = "") {
        return std::shared_ptr<BasicAnimation>(new BasicAnimation(keyPath));
    }
    std::shared_ptr<Animation> copy() const override {
        return std::shared_ptr<BasicAnimation>(new BasicAnimation(*this));
    }

    const LayerValue& fromValue() const { return from_; }
    void setFromValue(const LayerValue& v) { from_ = v; }
    const LayerValue& toValue() const { return to_; }
    void setToValue(const LayerValue& v) { to_ = v; }
    const LayerValue& byValue() const { return by_; }
    void setByValue(const LayerValue& v) { by_ = v; }

    bool prepare() override;

protected:
    explicit BasicAnimation(const std::string& keyPath) : PropertyAnimation(keyPath) {}
    BasicAnimation(const BasicAnimation&) = default;
    void applyAt(double time, double unit, AnimatedValues& values) const override;

private:
    LayerValue from_, to_, by_;
};

}  // namespace platform
