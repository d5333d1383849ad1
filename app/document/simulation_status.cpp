#include "app/document/simulation_status.h"

#include <QEvent>
#include <QLabel>
#include <QStatusBar>

#include "app/document/simulation_control.h"
#include "app/document/trellwick_doc.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "sim/squad_entity.h"

namespace {

QLabel* MakePane(QStatusBar& bar, int index, const QString& widest) {
    auto* label = new QLabel(&bar);
    label->setAlignment(Qt::AlignCenter);
    // Wide enough for a long run's texts, so the panes do not jostle as the numbers grow.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + 8);
    bar.insertPermanentWidget(index, label);
    return label;
}

}  // namespace

CSimulationStatus::CSimulationStatus(CTrellwickDoc& document, CSimulationControl& control, QStatusBar& bar,
                                     QWidget& paintSource)
    : QObject(&bar), m_document(document), m_control(control) {
    m_tick = MakePane(bar, 0, QStringLiteral("Tick 0000000 (paused)"));
    m_tick->setObjectName(QStringLiteral("tickPane"));
    m_time = MakePane(bar, 1, QStringLiteral("00000.000 s"));
    m_time->setObjectName(QStringLiteral("timePane"));
    m_watched = MakePane(bar, 2, QStringLiteral("Squad Member 3: Walking"));
    m_watched->setObjectName(QStringLiteral("watchedPane"));
    connect(&control, &CSimulationControl::Ticked, this, &CSimulationStatus::Refresh);
    connect(&control, &CSimulationControl::Changed, this, &CSimulationStatus::Refresh);
    paintSource.installEventFilter(this);
    document.AddView(this);
    Refresh();
}

void CSimulationStatus::OnUpdate(CView* /*sender*/, long /*hint*/, void* /*hintObject*/) {
    // Whatever the hint: the watched entity, its state or the machines may have changed.
    Refresh();
}

bool CSimulationStatus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        Refresh();
    }
    return QObject::eventFilter(watched, event);
}

void CSimulationStatus::SetText(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}

void CSimulationStatus::Refresh() {
    QString tick = QStringLiteral("Tick %1").arg(m_document.GetTickCount());
    if (m_document.GetWorld() != nullptr && m_document.IsPaused()) {
        tick += QStringLiteral(" (stopped)");  // a script error; only opening a file or a reload goes on
    } else if (m_control.IsPaused()) {
        tick += QStringLiteral(" (paused)");
    }
    SetText(m_tick, tick);
    SetText(m_time, QStringLiteral("%1 s").arg(m_document.GetSimulatedTime(), 0, 'f', 3));
    SetText(m_watched, DescribeWatched(m_document));
    if (m_onRefresh) {
        m_onRefresh();
    }
}

QString CSimulationStatus::GetTickText() const {
    return m_tick->text();
}

QString CSimulationStatus::GetTimeText() const {
    return m_time->text();
}

QString CSimulationStatus::GetWatchedText() const {
    return m_watched->text();
}

QString CSimulationStatus::DescribeWatched(const CTrellwickDoc& document) {
    const cSquadEntity* entity = document.GetWatchedEntity();
    if (entity == nullptr) {
        return QStringLiteral("Nothing watched");
    }
    QString name = QStringLiteral("Squad Entity");
    if (static_cast<const cEntity*>(entity) == static_cast<const cEntity*>(document.GetLeader())) {
        name = QStringLiteral("Squad Leader");
    } else if (const cSquadLeaderEntity* leader = document.GetLeader()) {
        const auto& members = leader->m_members;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i] == entity) {
                name = QStringLiteral("Squad Member %1").arg(i + 1);
            }
        }
    }
    if (entity->m_stateMachine == nullptr) {
        return name + QStringLiteral(": no state machine");
    }
    const auto& state = entity->m_stateMachine->GetCurrentState();
    return name + QStringLiteral(": ") +
           (state ? QString::fromStdString(state->GetName()) : QStringLiteral("not started"));
}
