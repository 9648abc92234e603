// The opaque token by which a script holds a layer, a property or a keyframe of the model. Scripts see an
// object with nothing to read or call; natives get the token back only from objects made as references.
// The model objects are not owned: the animation keeps them for as long as its script context lives.
#pragma once

#include <memory>

class KNKeyFrame;
class KNPropertyGroup;

class KTExpressionReference {
public:
    static std::shared_ptr<KTExpressionReference> expressionReferenceForPropertyGroup(KNPropertyGroup* group);
    static std::shared_ptr<KTExpressionReference> expressionReferenceForKeyFrame(KNKeyFrame* key);

    KNPropertyGroup* property() const { return property_; }
    void setProperty(KNPropertyGroup* property) { property_ = property; }
    KNKeyFrame* key() const { return key_; }
    void setKey(KNKeyFrame* key) { key_ = key; }

private:
    KNPropertyGroup* property_ = nullptr;
    KNKeyFrame* key_ = nullptr;
};
