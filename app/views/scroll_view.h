#pragma once

#include <QAbstractScrollArea>
#include <QPoint>
#include <QSize>
#include <map>

#include "app/document/document.h"
#include "app/document/timer_owner.h"

class QPainter;

// A scrolling view: a total size in pixels (one logical unit per pixel), scroll bars when that size exceeds
// the pane, a draw hook that gets a painter already shifted by the scroll position, per-view timers with ids
// of the caller's choosing, and the left-button-down message in client coordinates.
class CScrollView : public QAbstractScrollArea, public CView, public CTimerOwner {
public:
    explicit CScrollView(QWidget* parent = nullptr);
    ~CScrollView() override;

    // Page size is a tenth of the total and a line a tenth of the page, as the usual defaults go.
    virtual void SetScrollSizes(const QSize& total);
    QSize GetTotalSize() const { return m_total; }
    QPoint GetScrollPosition() const;
    void ScrollToPosition(const QPoint& position);
    QSize GetClientSize() const;

    int SetTimer(int id, int periodMs) override;
    bool KillTimer(int id);
    bool HasTimer(int id) const override { return m_timers.count(id) != 0; }

    // Schedules a repaint of the whole client area. Erasing is implicit: every paint starts from the
    // background.
    void Invalidate(bool erase = true);

    // Paints the view as it would appear on screen into `painter`, whose origin is the client area's corner.
    void PaintClient(QPainter& painter, const QRect& clip);

    // Hooks.
    virtual void OnDraw(QPainter& dc) = 0;
    virtual void OnTimer(int id);
    virtual void OnLButtonDown(const QPoint& point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void UpdateScrollBars();

    QSize m_total{0, 0};
    std::map<int, int> m_timers;  // our id -> Qt's id
};
