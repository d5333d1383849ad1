#pragma once

#include <QObject>
#include <array>

#include "sim/tick.h"

class CTrellwickDoc;
class CTimerOwner;

// The user's hold on the simulation clock: pause and resume, one tick at a time, and faster or slower runs.
// The network view's timer asks this object what to do on every message. A tick is always 0.033 s of
// simulated time, whatever the speed: a speed changes how many ticks run per second of the user's time, so
// runs at different speeds (or stepped by hand) stay tick for tick the same.
//
// The user's pause is kept apart from the document's own: a script error or a file being opened stops the
// ticks whatever the user chose, and resuming here does not override that.
class CSimulationControl : public QObject {
    Q_OBJECT

public:
    static constexpr std::array<double, 5> kSpeeds{0.25, 0.5, 1.0, 2.0, 4.0};

    // `clock` owns the timer `timerId` that drives the ticks (the network view); it must outlive this object.
    CSimulationControl(CTrellwickDoc& document, CTimerOwner& clock, int timerId, QObject* parent = nullptr);

    bool IsPaused() const { return m_paused; }
    void SetPaused(bool paused);
    void TogglePause() { SetPaused(!m_paused); }
    // Ticks would run on the next timer message: the user has not paused and the document lets them.
    bool IsRunning() const;
    // A single step is possible: the user has paused, and the document would tick.
    bool CanStep() const;
    // One tick of 0.033 s while paused. False when no tick ran.
    bool Step();

    // One of kSpeeds; anything else is refused (false).
    bool SetSpeed(double speed);
    double GetSpeed() const { return kSpeeds[m_speedIndex]; }
    std::size_t GetSpeedIndex() const { return m_speedIndex; }
    // The timer's period and the ticks each of its messages runs at the current speed: slower speeds
    // lengthen the period, faster ones run several ticks per message (the pane is painted once for them).
    int GetTimerInterval() const;
    int GetTicksPerTimer() const;
    double GetTicksPerSecond() const;

    // What a message of the clock's timer does; returns the ticks that ran.
    int OnTimer();

Q_SIGNALS:
    // After every tick that ran, from the timer or a step.
    void Ticked();
    // The user's pause or the speed changed.
    void Changed();

private:
    bool RunTick();
    void RestartTimer();

    CTrellwickDoc& m_document;
    CTimerOwner& m_clock;
    int m_timerId;
    bool m_paused = false;
    std::size_t m_speedIndex = 2;  // x1: a tick every 33 ms, as the program has always started
};
