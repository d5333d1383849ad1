#pragma once

// Something that keeps timers by ids of its caller's choosing, such as the pane whose timer drives the ticks;
// the simulation's clock restarts that timer without knowing which pane owns it.
class CTimerOwner {
public:
    virtual ~CTimerOwner() = default;

    // Starts (or restarts) timer `id`; returns the id, or 0 when no timer could be made.
    virtual int SetTimer(int id, int periodMs) = 0;
    virtual bool HasTimer(int id) const = 0;
};
