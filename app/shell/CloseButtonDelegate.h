// What the parental gate tells the screen that presented it. Every presenter implements all four and
// dismisses the gate (without animation) in each; the last three carry out their action once the dismissal
// has completed.
#pragma once

class CloseButtonDelegate {
public:
    virtual ~CloseButtonDelegate() = default;

    // The close button, a wrong answer, or a right answer for a link (the gate then opens the link).
    virtual void closeButtonTouchedUp() = 0;
    virtual void openSettings() = 0;
    virtual void sendEmail() = 0;
    virtual void saveImageOnDisk() = 0;
};
