#include "kinetra/render/KTShapeLayer.h"

std::shared_ptr<KTShapeLayer> KTShapeLayer::layer() { return std::shared_ptr<KTShapeLayer>(new KTShapeLayer()); }

void KTShapeLayer::propertiesUpdated() {}
void KTShapeLayer::setTransform(const platform::Transform3D&, KNPropertyGroup*) {}
void KTShapeLayer::setGroupOpacity(float, KNPropertyGroup*) {}
void KTShapeLayer::setRepeaterTransform(const platform::Transform3D&, KNPropertyGroup*) {}
void KTShapeLayer::setRepeaterCopies(std::int64_t, KNPropertyGroup*) {}
void KTShapeLayer::setRepeaterInstanceColor(const platform::Color&, float, KNPropertyGroup*) {}
void KTShapeLayer::setLineDashPattern(const std::vector<double>&, KNPropertyGroup*) {}
void KTShapeLayer::setFillColor(const platform::Color&, KNPropertyGroup*) {}
void KTShapeLayer::setStrokeWidth(double, KNPropertyGroup*) {}
void KTShapeLayer::setStrokeColor(const platform::Color&, KNPropertyGroup*) {}
void KTShapeLayer::setStrokeLineCap(const std::string&, KNPropertyGroup*) {}
void KTShapeLayer::setStrokeLineJoin(const std::string&, KNPropertyGroup*) {}
void KTShapeLayer::setStrokeOffset(double, KNPropertyGroup*) {}
void KTShapeLayer::setTrimStart(double, KNPropertyGroup*) {}
void KTShapeLayer::setTrimEnd(double, KNPropertyGroup*) {}
void KTShapeLayer::setTrimOffset(double, KNPropertyGroup*) {}
void KTShapeLayer::setGradHiLiteLength(double, KNPropertyGroup*) {}
void KTShapeLayer::setGradHiLiteAngle(double, KNPropertyGroup*) {}
void KTShapeLayer::setGradColors(const std::vector<platform::Color>&, const std::vector<double>&, KNPropertyGroup*) {}
void KTShapeLayer::setGradType(bool, KNPropertyGroup*) {}
void KTShapeLayer::setGradStartPt(platform::Point, KNPropertyGroup*) {}
void KTShapeLayer::setGradEndPt(platform::Point, KNPropertyGroup*) {}
