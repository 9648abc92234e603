// Draws its sublayers instanceCount times (fewer than one: not at all). Instance i is drawn under
// instanceTransform applied i times, about the centre of the replicator's bounds, and its pixels are multiplied
// by instanceColor whose alpha grows by instanceAlphaOffset per instance (clamped to 0…1; an instance whose
// alpha reaches 0 is not drawn). Instance 0 is drawn first (furthest back). Only the first kMaxDrawnInstances
// instances are drawn.
#pragma once

#include "platform/layers/Layer.h"

namespace platform {

class ReplicatorLayer : public Layer {
public:
    static std::shared_ptr<ReplicatorLayer> create() {
        return std::shared_ptr<ReplicatorLayer>(new ReplicatorLayer());
    }
    std::shared_ptr<Layer> makeCopy() const override;
    const ReplicatorLayer* asReplicator() const override { return this; }

    long instanceCount() const { return instanceCount_; }
    void setInstanceCount(long n);
    Transform3D instanceTransform() const { return instanceTransform_; }
    void setInstanceTransform(const Transform3D& t);
    Color instanceColor() const { return instanceColor_; }
    void setInstanceColor(const Color& c);
    double instanceAlphaOffset() const { return instanceAlphaOffset_; }
    void setInstanceAlphaOffset(double a);

    static constexpr long kMaxDrawnInstances = 4096;

    // Transform and colour of instance i.
    Transform3D transformOfInstance(long i) const;
    Color colorOfInstance(long i) const;
    // One past the last instance drawn: the count within kMaxDrawnInstances, less the instances after the alpha
    // has fallen to 0 for good.
    long drawnInstanceEnd() const;

    // The transforms of instances 0, 1, 2 ... in turn, each from the one before: the same numbers as
    // transformOfInstance, for one product a step instead of i.
    class InstanceSteps {
    public:
        explicit InstanceSteps(const ReplicatorLayer& replicator);
        // The transform of the current instance; then the next instance is current.
        Transform3D next();
        void skip();

    private:
        Transform3D step_;
        Transform3D instance_;
        Point centre_;
    };

protected:
    ReplicatorLayer() = default;
    ReplicatorLayer(const ReplicatorLayer&) = default;
    bool setBuiltInValue(const std::string& key, const LayerValue& value, bool* accepted) override;
    bool builtInValue(const std::string& key, LayerValue* out) const override;

private:
    long instanceCount_ = 1;
    Transform3D instanceTransform_;
    Color instanceColor_ = Color::white();
    double instanceAlphaOffset_ = 0;
};

}  // namespace platform
