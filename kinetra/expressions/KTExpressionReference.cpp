/*
 * Each factory makes a new token with just one pointer set, so the other getter returns null, and
 * two tokens for one object are distinct.
 */
#include "kinetra/expressions/KTExpressionReference.h"

std::shared_ptr<KTExpressionReference> KTExpressionReference::expressionReferenceForPropertyGroup(
    KNPropertyGroup* group) {
    auto reference = std::make_shared<KTExpressionReference>();
    reference->setProperty(group);
    return reference;
}

std::shared_ptr<KTExpressionReference> KTExpressionReference::expressionReferenceForKeyFrame(KNKeyFrame* key) {
    auto reference = std::make_shared<KTExpressionReference>();
    reference->setKey(key);
    return reference;
}
