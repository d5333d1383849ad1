#pragma once

#include <QLabel>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "app/document/document.h"

class QStatusBar;
class QWidget;
class CSimulationControl;
class CTrellwickDoc;

// A status-bar pane that, when it is narrower than its text, shows as much as fits with an ellipsis at the
// end (and the whole text as its tooltip) instead of cutting the text off.
class CElidingLabel : public QLabel {
public:
    explicit CElidingLabel(QWidget* parent = nullptr);
    // The text as painted at the pane's present width.
    QString GetShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateToolTip();
};

// The status bar's account of the simulation: the tick count, the simulated time, and the watched entity
// with its current state. The texts follow every tick the clock runs, every change of the watched entity or
// its state, and every repaint of the network pane (which also catches ticks run by other hands, such as a
// headless run's loop).
class CSimulationStatus : public QObject, public CView {
public:
    // Places its panes in `bar` in front of the permanent panes already there; `paintSource` is the widget
    // whose repaints refresh the texts.
    CSimulationStatus(CTrellwickDoc& document, CSimulationControl& control, QStatusBar& bar,
                      QWidget& paintSource);

    void OnUpdate(CView* sender, long hint, void* hintObject) override;
    void Refresh();
    // While the world shows a past tick: "Tick 2034 of 4205, past" and the simulated time of that tick, until
    // ShowPresent goes back to the document's own count.
    void ShowPastTick(std::uint64_t tick, std::uint64_t lastTick);
    void ShowPresent();

    QString GetTickText() const;
    QString GetTimeText() const;
    QString GetWatchedText() const;
    // The watched pane's text as it is painted, shortened with an ellipsis when the pane is narrow.
    QString GetWatchedShownText() const { return m_watched->GetShownText(); }

    // Panes that give way when the bar is too narrow for all of them, the first to go first; this object's
    // own time and tick panes go after them, in that order, and the watched pane never goes but shortens.
    void SetYieldingPanes(const std::vector<QWidget*>& panes);
    // Shows, hides and sizes the panes for the bar's present width.
    void FitPanes();

    // "Squad Member 2: Walking": which entity is watched (members by their place in the squad, from 1) and
    // the name of its current state.
    static QString DescribeWatched(const CTrellwickDoc& document);

    // Called after every refresh, for commands whose state follows the simulation's.
    std::function<void()> m_onRefresh;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void SetText(QLabel* label, const QString& text);

    CTrellwickDoc& m_document;
    CSimulationControl& m_control;
    QStatusBar& m_bar;
    QLabel* m_tick = nullptr;
    QLabel* m_time = nullptr;
    CElidingLabel* m_watched = nullptr;
    bool m_showingPast = false;
    std::uint64_t m_pastTick = 0;
    std::uint64_t m_lastTick = 0;
    double m_pastTime = 0;
    std::vector<QWidget*> m_yielding;     // in the order they give way
    std::map<QWidget*, int> m_preferred;  // each pane's width when there is room
};
