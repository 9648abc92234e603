// What the bedtime screen offers the scene that hands the kitten over when the sleep timer fires: the mode
// flag, set before its view loads.
#pragma once

class SleepTimerReceiver {
public:
    virtual ~SleepTimerReceiver() = default;
    virtual void setSleepTimerOn(bool on) = 0;
};
