// What a circle recogniser's delegate adopts to hear of every failed gesture: the recogniser has no
// delegate of its own, so it tells its ordinary delegate when that one also derives from this interface.
#pragma once

#include "platform/ui/GestureRecognizer.h"

class MDCircleGestureRecognizer;

class MDCircleGestureFailureDelegate : public platform::GestureRecognizerDelegate {
public:
    // Called at once, on the main thread, with the recogniser already failed and its error set.
    virtual void circleGestureFailed(MDCircleGestureRecognizer& recognizer) = 0;
};
