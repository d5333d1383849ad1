#include "app/document/simulation_status.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <algorithm>

#include "app/document/scene_text.h"
#include "app/document/simulation_control.h"
#include "app/document/trellwick_doc.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "sim/squad_entity.h"
#include "sim/tick.h"

namespace {

// Room the bar keeps for its message pane and size grip when it decides which panes fit.
constexpr int kMessageRoom = 90;
// The watched pane shortens no further than this.
constexpr int kLeastWatchedWidth = 48;

void PlacePane(QStatusBar& bar, int index, QLabel* label, const QString& widest) {
    label->setAlignment(Qt::AlignCenter);
    // Wide enough for a long run's texts, so the panes do not jostle as the numbers grow.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + 8);
    bar.insertPermanentWidget(index, label);
}

QLabel* MakePane(QStatusBar& bar, int index, const QString& widest) {
    auto* label = new QLabel(&bar);
    PlacePane(bar, index, label, widest);
    return label;
}

}  // namespace

CElidingLabel::CElidingLabel(QWidget* parent) : QLabel(parent) {}

QString CElidingLabel::GetShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, contentsRect().width()));
}

void CElidingLabel::paintEvent(QPaintEvent* event) {
    UpdateToolTip();
    const QString shown = GetShownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    // Shortened text starts at the left, so that its beginning, which names the entity, stays put.
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(contentsRect(), static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter), shown);
}

void CElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    UpdateToolTip();
}

void CElidingLabel::UpdateToolTip() {
    const QString tip = GetShownText() == text() ? QString() : text();
    if (toolTip() != tip) {
        setToolTip(tip);
    }
}

CSimulationStatus::CSimulationStatus(CTrellwickDoc& document, CSimulationControl& control, QStatusBar& bar,
                                     QWidget& paintSource)
    : QObject(&bar), m_document(document), m_control(control), m_bar(bar) {
    m_tick = MakePane(bar, 0, QStringLiteral("Tick 0000000 (paused)"));
    m_tick->setObjectName(QStringLiteral("tickPane"));
    m_time = MakePane(bar, 1, QStringLiteral("00000.000 s"));
    m_time->setObjectName(QStringLiteral("timePane"));
    m_watched = new CElidingLabel(&bar);
    PlacePane(bar, 2, m_watched, QStringLiteral("Squad Member 3: Walking"));
    m_watched->setObjectName(QStringLiteral("watchedPane"));
    for (QWidget* pane : std::initializer_list<QWidget*>{m_tick, m_time, m_watched}) {
        m_preferred[pane] = pane->minimumWidth();
    }
    bar.installEventFilter(this);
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
    if (watched == &m_bar) {
        if (event->type() == QEvent::Resize) {
            FitPanes();
        }
    } else if (event->type() == QEvent::Paint) {
        Refresh();
    }
    return QObject::eventFilter(watched, event);
}

void CSimulationStatus::SetText(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}

void CSimulationStatus::ShowPastTick(std::uint64_t tick, std::uint64_t lastTick) {
    if (!m_showingPast || tick != m_pastTick) {
        // The document's clock adds each tick's length as it goes; summed the same way, the time of the tick
        // shown is the very number the status bar showed when that tick was the present.
        double time = 0.0;
        for (std::uint64_t i = 0; i < tick; ++i) {
            time += static_cast<double>(kTickSeconds);
        }
        m_pastTime = time;
    }
    m_showingPast = true;
    m_pastTick = tick;
    m_lastTick = lastTick;
    Refresh();
}

void CSimulationStatus::ShowPresent() {
    if (m_showingPast) {
        m_showingPast = false;
        Refresh();
    }
}

void CSimulationStatus::Refresh() {
    if (m_showingPast && m_document.IsShowingPast()) {
        SetText(m_tick, QStringLiteral("Tick %1 of %2, past").arg(m_pastTick).arg(m_lastTick));
        SetText(m_time, QStringLiteral("%1 s").arg(m_pastTime, 0, 'f', 3));
        SetText(m_watched, DescribeWatched(m_document));
        if (m_onRefresh) {
            m_onRefresh();
        }
        return;
    }
    QString tick = QStringLiteral("Tick %1").arg(m_document.GetTickCount());
    if (m_document.IsStoppedByScriptError()) {
        tick += QStringLiteral(" (stopped)");  // only opening a file or a reload goes on
    } else if (m_document.GetWorld() != nullptr && m_document.IsPaused()) {
        tick += QStringLiteral(" (waiting)");  // a dialog holds the clock until it closes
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
    return EntityName(document, *entity) + QStringLiteral(": ") + CurrentStateName(*entity);
}

void CSimulationStatus::SetYieldingPanes(const std::vector<QWidget*>& panes) {
    m_yielding = panes;
    m_yielding.push_back(m_time);
    m_yielding.push_back(m_tick);
    for (QWidget* pane : panes) {
        m_preferred[pane] = std::max(pane->minimumWidth(), pane->sizeHint().width());
    }
    FitPanes();
}

void CSimulationStatus::FitPanes() {
    // Panes give way one after the other until the rest fit beside a little of the message pane; then the
    // watched pane shortens its text.
    const int spacing = 6;
    const int available = std::max(0, m_bar.width() - kMessageRoom);
    const auto need = [&](QWidget* pane) { return m_preferred[pane] + spacing; };
    int needed = need(m_watched);
    for (QWidget* pane : m_yielding) {
        needed += need(pane);
    }
    for (QWidget* pane : m_yielding) {
        const bool fits = needed <= available;
        if (!fits) {
            needed -= need(pane);
        }
        if (pane->isVisibleTo(&m_bar) != fits || pane->isHidden() == fits) {
            pane->setVisible(fits);
        }
    }
    const int room = available - (needed - need(m_watched)) - spacing;
    m_watched->setMinimumWidth(std::clamp(room, kLeastWatchedWidth, m_preferred[m_watched]));
    m_watched->setMaximumWidth(std::max(m_watched->minimumWidth(), room));
}
