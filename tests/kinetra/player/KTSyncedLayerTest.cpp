#include "kinetra/render/KTSyncedLayer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/layers/Layer.h"

namespace {

// A stage holding a followed 20 × 20 layer at (100, 50) and a host layer at (10, 10).
struct Stage {
    std::shared_ptr<platform::Layer> root = platform::Layer::create();
    std::shared_ptr<platform::Layer> followed = platform::Layer::create();
    std::shared_ptr<platform::Layer> host = platform::Layer::create();

    Stage() {
        followed->setBounds(platform::Rect(0, 0, 20, 20));
        followed->setPosition({110, 60});
        host->setBounds(platform::Rect(0, 0, 4, 4));
        host->setPosition({10, 10});
        root->addSublayer(followed);
        root->addSublayer(host);
    }
    // Where the host layer shows a point of its own.
    platform::Point hostPoint(platform::Point p) const { return host->convertPoint(p, root.get()); }
};

// World rotation and scale are taken in single precision.
void expectNear(platform::Point a, platform::Point b) {
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
}

TEST(KTSyncedLayer, BindingAtRestLeavesTheHostWhereItIs) {
    Stage s;
    s.host->setTransform(platform::Transform3D::scale(3, 3, 1));
    auto binding = KTSyncedLayer::syncedLayerWithLayer(s.host, s.followed);
    EXPECT_EQ(binding->child(), s.host);
    EXPECT_EQ(binding->parent(), s.followed);
    binding->syncParentToChild();
    // The host's own transform is replaced by the identity of an unmoved followed layer.
    EXPECT_TRUE(s.host->transform().isIdentity());
}

TEST(KTSyncedLayer, FollowsTurnScaleAndMoveAboutTheFollowedCentre) {
    Stage s;
    auto binding = KTSyncedLayer::syncedLayerWithLayer(s.host, s.followed);
    const platform::Point centre{110, 60};
    const platform::Point hostPosition = s.hostPoint({2, 2});
    // A quarter turn about the followed layer's own centre.
    s.followed->setTransform(platform::Transform3D::rotation(M_PI / 2, 0, 0, 1));
    binding->syncParentToChild();
    const platform::Point offset = hostPosition - centre;
    expectNear(s.hostPoint({2, 2}), centre + platform::Point(-offset.y, offset.x));
    // Scaled by 2 and moved by (30, -20): the host doubles its distance and moves along.
    s.followed->setTransform(platform::Transform3D::scale(2, 2, 1));
    s.followed->setPosition({140, 40});
    binding->syncParentToChild();
    expectNear(s.hostPoint({2, 2}), platform::Point(140, 40) + offset * 2);
}

TEST(KTSyncedLayer, DegeneratePosesLeaveTheHostInPlace) {
    Stage s;
    auto binding = KTSyncedLayer::syncedLayerWithLayer(s.host, s.followed);
    s.followed->setPosition({130, 60});
    binding->syncParentToChild();
    const platform::Transform3D moved = s.host->transform();
    // Scale 0: nothing to follow.
    s.followed->setTransform(platform::Transform3D::scale(0, 0, 1));
    binding->syncParentToChild();
    EXPECT_EQ(s.host->transform(), moved);
    // The followed layer has gone.
    s.followed->setTransform(platform::Transform3D());
    s.followed->removeFromSuperlayer();
    s.followed.reset();
    EXPECT_EQ(binding->parent(), nullptr);
    binding->syncParentToChild();
    EXPECT_EQ(s.host->transform(), moved);
}

TEST(KTSyncedLayer, BindingAtAZeroScaleTakesTheFirstUsablePose) {
    Stage s;
    s.followed->setTransform(platform::Transform3D::scale(0, 0, 1));
    auto binding = KTSyncedLayer::syncedLayerWithLayer(s.host, s.followed);
    binding->syncParentToChild();
    EXPECT_TRUE(s.host->transform().isIdentity());
    s.followed->setTransform(platform::Transform3D());
    binding->syncParentToChild();
    EXPECT_TRUE(s.host->transform().isIdentity());
    s.followed->setPosition({150, 60});
    binding->syncParentToChild();
    EXPECT_NEAR(s.host->transform().m41, 40, 1e-9);
}

}  // namespace
