#include "kinetra/render/KTTextLayer.h"

std::shared_ptr<KTTextLayer> KTTextLayer::layer() { return std::shared_ptr<KTTextLayer>(new KTTextLayer()); }

void KTTextLayer::setTextDocument(const KTTextDocument&) {}
void KTTextLayer::updateAnimators() {}
