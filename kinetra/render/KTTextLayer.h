// The layer of a "text" layer of the file: lays out its text document and runs its text animators.
//
// This is the interface the model relies on; layout and animators are the text layer's own work.
#pragma once

#include <memory>

#include "kinetra/render/KTLayer.h"

class KTTextDocument;

class KTTextLayer : public KTLayer {
public:
    static std::shared_ptr<KTTextLayer> layer();

    // Lays the document out (font, size, justification, colours, tracking, baselines, text).
    virtual void setTextDocument(const KTTextDocument& document);
    // Re-applies the text animators, which read the current values of the animator properties.
    virtual void updateAnimators();

protected:
    KTTextLayer() = default;
};
