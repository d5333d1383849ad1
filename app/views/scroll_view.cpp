/*
 * Keeps a drawing's total size and maps it onto a smaller or larger viewport through the two
 * scroll bars, whose values are the only record of the scroll position. A change of total size or
 * of the viewport recomputes the bar ranges, and a paint reads the bar values to shift the painter
 * before calling OnDraw. Timer and left-button events from Qt are passed on to overridable hooks,
 * with timers translated back to the caller's ids.
 */
#include "app/views/scroll_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QTimerEvent>

CScrollView::CScrollView(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
}

CScrollView::~CScrollView() {
    for (const auto& [id, qtId] : m_timers) {
        killTimer(qtId);
    }
}

void CScrollView::SetScrollSizes(const QSize& total) {
    m_total = QSize(std::max(0, total.width()), std::max(0, total.height()));
    UpdateScrollBars();
    viewport()->update();
}

QPoint CScrollView::GetScrollPosition() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

// QScrollBar holds each value within its range, so a new total size must be set before scrolling
// to a position that only it allows.
void CScrollView::ScrollToPosition(const QPoint& position) {
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

QSize CScrollView::GetClientSize() const {
    return viewport()->size();
}

void CScrollView::UpdateScrollBars() {
    const QSize client = viewport()->size();
    // For a total of 1000 and a page of 300, the range is 0 to 700, the page step 300 and the
    // single step 10. A total no larger than the page gives the range 0 to 0.
    const auto setUp = [](QScrollBar* bar, int total, int page) {
        bar->setRange(0, std::max(0, total - page));
        bar->setPageStep(std::max(1, std::max(total / 10, page)));
        bar->setSingleStep(std::max(1, total / 100));
    };
    setUp(horizontalScrollBar(), m_total.width(), client.width());
    setUp(verticalScrollBar(), m_total.height(), client.height());
}

int CScrollView::SetTimer(int id, int periodMs) {
    // Without this, restarting an id would overwrite its map entry and leave the old Qt timer
    // running with nothing to stop it.
    KillTimer(id);
    const int qtId = startTimer(periodMs, Qt::PreciseTimer);
    if (qtId == 0) {
        return 0;
    }
    m_timers[id] = qtId;
    return id;
}

bool CScrollView::KillTimer(int id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) {
        return false;
    }
    killTimer(it->second);
    m_timers.erase(it);
    return true;
}

void CScrollView::Invalidate(bool /*erase*/) {
    viewport()->update();
}

void CScrollView::OnTimer(int /*id*/) {}

void CScrollView::OnLButtonDown(const QPoint& /*point*/) {}

void CScrollView::PaintClient(QPainter& painter, const QRect& clip) {
    // The window background where the drawing area does not reach: a drawing smaller than the pane leaves
    // the rest of it showing. Inside the area, the view paints every pixel itself.
    const QPoint scroll = GetScrollPosition();
    const QRegion uncovered = QRegion(clip) - QRegion(QRect(-scroll, m_total));
    for (const QRect& rect : uncovered) {
        painter.fillRect(rect, palette().color(QPalette::Window));
    }
    painter.save();
    // The clip is in client coordinates, so it is set before the translation.
    painter.setClipRect(clip);
    painter.translate(-scroll.x(), -scroll.y());
    OnDraw(painter);
    painter.restore();
}

void CScrollView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    PaintClient(painter, event->rect());
}

void CScrollView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void CScrollView::scrollContentsBy(int /*dx*/, int /*dy*/) {
    viewport()->update();
}

void CScrollView::timerEvent(QTimerEvent* event) {
    for (const auto& [id, qtId] : m_timers) {
        if (qtId == event->timerId()) {
            OnTimer(id);
            // Returns at once because OnTimer may start or kill timers, which changes the map
            // being walked.
            return;
        }
    }
    QAbstractScrollArea::timerEvent(event);
}

void CScrollView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        OnLButtonDown(event->position().toPoint());
    }
    QAbstractScrollArea::mousePressEvent(event);
}
