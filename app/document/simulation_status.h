#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "app/document/document.h"

class QLabel;
class QStatusBar;
class QWidget;
class CSimulationControl;
class CTrellwickDoc;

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

    QString GetTickText() const;
    QString GetTimeText() const;
    QString GetWatchedText() const;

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
    QLabel* m_tick = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_watched = nullptr;
};
