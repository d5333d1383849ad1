#include "app/document/simulation_control.h"

#include <cmath>

#include "app/document/timer_owner.h"
#include "app/document/trellwick_doc.h"

CSimulationControl::CSimulationControl(CTrellwickDoc& document, CTimerOwner& clock, int timerId,
                                       QObject* parent)
    : QObject(parent), m_document(document), m_clock(clock), m_timerId(timerId) {}

void CSimulationControl::SetPaused(bool paused) {
    if (paused == m_paused) {
        return;
    }
    m_paused = paused;
    Q_EMIT Changed();
}

bool CSimulationControl::IsRunning() const {
    return !m_paused && !m_document.IsPaused() && m_document.GetWorld() != nullptr;
}

bool CSimulationControl::CanStep() const {
    return m_paused && !m_document.IsPaused() && m_document.GetWorld() != nullptr;
}

bool CSimulationControl::Step() {
    return m_paused && RunTick();
}

bool CSimulationControl::RunTick() {
    // The document decides whether a tick runs (it refuses while it is paused itself); only a tick that ran
    // is announced.
    const std::uint64_t before = m_document.GetTickCount();
    m_document.Tick(kTickSeconds);
    if (m_document.GetTickCount() == before) {
        return false;
    }
    Q_EMIT Ticked();
    return true;
}

bool CSimulationControl::SetSpeed(double speed) {
    for (std::size_t i = 0; i < kSpeeds.size(); ++i) {
        if (kSpeeds[i] == speed) {
            if (i != m_speedIndex) {
                m_speedIndex = i;
                RestartTimer();
                Q_EMIT Changed();
            }
            return true;
        }
    }
    return false;
}

int CSimulationControl::GetTimerInterval() const {
    const double speed = GetSpeed();
    return speed >= 1.0 ? kTickMilliseconds : static_cast<int>(std::lround(kTickMilliseconds / speed));
}

int CSimulationControl::GetTicksPerTimer() const {
    const double speed = GetSpeed();
    return speed >= 1.0 ? static_cast<int>(speed) : 1;
}

double CSimulationControl::GetTicksPerSecond() const {
    return 1000.0 * GetTicksPerTimer() / GetTimerInterval();
}

void CSimulationControl::RestartTimer() {
    // A clock whose timer was stopped (a headless run drives the ticks itself) stays stopped.
    if (m_clock.HasTimer(m_timerId)) {
        m_clock.SetTimer(m_timerId, GetTimerInterval());
    }
}

int CSimulationControl::OnTimer() {
    if (m_paused) {
        return 0;
    }
    int ran = 0;
    for (int i = 0; i < GetTicksPerTimer(); ++i) {
        // A script error in one tick pauses the document, a breakpoint the clock; the rest of the batch must
        // not run.
        if (m_paused || !RunTick()) {
            break;
        }
        ++ran;
    }
    return ran;
}
