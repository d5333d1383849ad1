#include "app/timeline/timeline_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "record/recording.h"
#include "record/state_colour.h"
#include "sim/tick.h"

namespace {

constexpr std::uint64_t kBigStep = 30;
// Narrower spans cannot hold a state's name, so their text is not even measured.
constexpr int kMinTextWidth = 16;

// Red sits in the lowest byte and blue in the third, the reverse of QRgb, so the value cannot go
// to QColor directly: 0x0000ff is pure red here.
QColor ToQColor(std::uint32_t colour) {
    return QColor(static_cast<int>(colour & 0xff), static_cast<int>((colour >> 8) & 0xff),
                  static_cast<int>((colour >> 16) & 0xff));
}

// A ruler step of 1, 2 or 5 times a power of ten ticks that leaves at least `minPixels` between labels.
std::uint64_t RulerStep(double pixelsPerTick, int minPixels) {
    std::uint64_t step = 1;
    // At 0.5 pixels per tick and 120 pixels per label, 200 ticks give 100 pixels and fail, 500
    // give 250, so 500 is returned.
    for (;;) {
        for (const std::uint64_t factor : {1, 2, 5}) {
            if (static_cast<double>(step * factor) * pixelsPerTick >= minPixels) {
                return step * factor;
            }
        }
        // Bounds the search when the ticks are packed so tightly that no step gives enough room.
        if (step > (std::uint64_t{1} << 60)) {
            return step;
        }
        step *= 10;
    }
}

}  // namespace

CTimelineWidget::CTimelineWidget(const cRecording& recording, QWidget* parent)
    : QWidget(parent), m_recording(recording) {
    // Without a focus policy the widget would get no key events; StrongFocus accepts focus by Tab
    // as well as by click.
    setFocusPolicy(Qt::StrongFocus);
    // Move events then arrive only while a button is held, which is all that dragging needs.
    setMouseTracking(false);
    setAutoFillBackground(true);
    setAccessibleName(QStringLiteral("Timeline"));
}

QSize CTimelineWidget::sizeHint() const {
    // Room for at least four lanes, so a dock without names yet asks for 22 + 80 + 4 = 106 pixels
    // of height.
    const int lanes = static_cast<int>(std::max<std::size_t>(m_laneNames.size(), 4));
    return QSize(800, kRulerHeight + lanes * kLaneHeight + 4);
}

QSize CTimelineWidget::minimumSizeHint() const {
    return QSize(kNameWidth + 100, kRulerHeight + kLaneHeight + 4);
}

void CTimelineWidget::SetShownTick(std::uint64_t tick) {
    if (tick != m_shownTick) {
        m_shownTick = tick;
        update();
    }
}

void CTimelineWidget::SetLaneNames(std::vector<std::string> names) {
    m_laneNames = std::move(names);
    // Every lane stays in sight however the dock is sized.
    setMinimumHeight(kRulerHeight + static_cast<int>(m_laneNames.size()) * kLaneHeight + 4);
    // The size hint depends on the number of names, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void CTimelineWidget::SetBreakMarks(std::vector<std::uint64_t> ticks) {
    m_breakMarks = std::move(ticks);
    update();
}

void CTimelineWidget::SetStopMark(std::optional<std::uint64_t> tick) {
    m_stopMark = tick;
    update();
}

void CTimelineWidget::RecordingChanged() {
    update();
}

std::uint64_t CTimelineWidget::First() const {
    return m_recording.GetFirstTick();
}

std::uint64_t CTimelineWidget::Last() const {
    // Never a span of no ticks, so that a fresh recording still has somewhere to put the cursor.
    return std::max(m_recording.GetLastTick(), First() + 1);
}

// The span counts both end ticks, so Last() + 1 lands on the right edge. With 500 pixels for ticks
// 0 to 999, tick 500 gives 120 + 250 = 370. Ticks before the first are held at the left edge,
// later ones are not held at the right.
int CTimelineWidget::XOf(std::uint64_t tick) const {
    const int width = std::max(1, this->width() - kNameWidth - 4);
    const double span = static_cast<double>(Last() - First() + 1);
    const double offset = static_cast<double>(tick < First() ? 0 : tick - First());
    return kNameWidth + static_cast<int>(std::floor(offset * width / span));
}

std::uint64_t CTimelineWidget::TickAt(int x) const {
    // The first pixel is the first tick and the last pixel the live one, so that both can be clicked.
    const int width = std::max(2, this->width() - kNameWidth - 4);
    // Uses the true last tick, not Last(): a recording of one tick gives a span of 0 and every x
    // yields that tick. The min keeps the unsigned subtraction from wrapping.
    const double span =
        static_cast<double>(m_recording.GetLastTick() - std::min(m_recording.GetLastTick(), First()));
    const double offset =
        std::clamp(static_cast<double>(x - kNameWidth), 0.0, static_cast<double>(width - 1));
    // Dividing by width - 1 makes this no exact inverse of XOf: with 500 pixels for ticks 0 to
    // 999, pixel 370 gives 250 * 999 / 499, rounded to 501, although XOf(500) is 370.
    return First() + static_cast<std::uint64_t>(std::llround(offset * span / (width - 1)));
}

void CTimelineWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.base());
    const int right = width() - 4;
    const QFontMetrics metrics(font());

    // The ruler: each mark's tick and, after the dot, the simulated seconds it stands for; the corner above
    // the names says which number is which.
    const std::uint64_t first = First();
    const std::uint64_t last = Last();
    const double pixelsPerTick =
        static_cast<double>(std::max(1, right - kNameWidth)) / static_cast<double>(last - first + 1);
    const std::uint64_t step =
        RulerStep(pixelsPerTick, metrics.horizontalAdvance(QStringLiteral("000000 · 0000.0 s")));
    painter.setPen(colours.color(QPalette::Text));
    painter.drawLine(kNameWidth, kRulerHeight - 1, right, kRulerHeight - 1);
    for (std::uint64_t tick = (first + step - 1) / step * step; tick <= last; tick += step) {
        const int x = XOf(tick);
        painter.drawLine(x, kRulerHeight - 6, x, kRulerHeight - 1);
        painter.drawText(
            x + 2, kRulerHeight - 8,
            QStringLiteral("%1 · %2 s").arg(tick).arg(TicksToSeconds(tick), 0, 'f', 1));
    }
    if (m_recording.GetDroppedTicks() > 0) {
        painter.drawText(QRect(0, 0, kNameWidth, kRulerHeight), Qt::AlignCenter,
                         QStringLiteral("%1 ticks dropped").arg(m_recording.GetDroppedTicks()));
    } else {
        painter.drawText(QRect(4, 0, kNameWidth - 4, kRulerHeight - 4), Qt::AlignLeft | Qt::AlignBottom,
                         QStringLiteral("tick · time"));
    }

    // The lanes.
    const std::size_t lanes = std::max(m_recording.GetLaneCount(), m_laneNames.size());
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        const int top = kRulerHeight + static_cast<int>(lane) * kLaneHeight;
        const QRect nameBox(4, top, kNameWidth - 8, kLaneHeight);
        painter.setPen(colours.color(QPalette::Text));
        const QString name = lane < m_laneNames.size() ? QString::fromStdString(m_laneNames[lane])
                                                       : QStringLiteral("Entity %1").arg(lane);
        painter.drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(name, Qt::ElideRight, nameBox.width()));
        if (m_recording.IsEmpty()) {
            continue;
        }
        // Zoomed out, many spans share a pixel; each column is painted once, by the first span in it.
        int painted = 0;
        for (const StateSpan& span : m_recording.StateSpans(lane, first, m_recording.GetLastTick())) {
            const int x0 = std::max(XOf(span.first), painted);
            const int x1 = std::max(XOf(span.last + 1), x0 + 1);
            if (x1 <= painted) {
                continue;
            }
            painted = x1;
            const QRect box(x0, top + 2, x1 - x0, kLaneHeight - 4);
            const std::string& state = m_recording.Name(span.state);
            painter.fillRect(box, ToQColor(StateColour(state)));
            if (!state.empty() && box.width() >= kMinTextWidth) {
                const QString text = QString::fromStdString(state);
                if (metrics.horizontalAdvance(text) + 6 <= box.width()) {
                    painter.setPen(Qt::black);
                    painter.drawText(box.adjusted(3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
                }
            }
        }
    }
    const int bottom = kRulerHeight + static_cast<int>(lanes) * kLaneHeight;

    // Script errors in red across every lane, breakpoints that fired as blue triangles on the ruler.
    painter.setPen(QPen(QColor(200, 0, 0), 2));
    for (const ScriptErrorMark& error : m_recording.GetScriptErrors()) {
        const int x = XOf(error.tick);
        painter.drawLine(x, kRulerHeight, x, bottom);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 90, 220));
    for (const std::uint64_t tick : m_breakMarks) {
        if (!m_recording.Holds(tick)) {
            continue;
        }
        const int x = XOf(tick);
        const QPoint triangle[3] = {QPoint(x - 5, kRulerHeight - 10), QPoint(x + 5, kRulerHeight - 10),
                                    QPoint(x, kRulerHeight)};
        painter.drawPolygon(triangle, 3);
    }

    // The tick a script call waits in has no recorded end yet: it is marked just after the last one.
    if (m_stopMark && !m_recording.IsEmpty()) {
        const int x = XOf(std::min(*m_stopMark, Last()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(240, 140, 0));
        painter.drawRect(x - 2, 0, 5, std::max(bottom, height()));
    }

    // The cursor.
    if (!m_recording.IsEmpty()) {
        const int x = XOf(m_shownTick);
        painter.setPen(QPen(QColor(255, 0, 0), 1));
        painter.drawLine(x, 0, x, std::max(bottom, height()));
    }
    if (hasFocus()) {
        painter.setPen(QPen(colours.color(QPalette::Highlight), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CTimelineWidget::Scrub(std::uint64_t tick) {
    if (m_recording.IsEmpty()) {
        return;
    }
    // Past the live tick is left to the receiver: there it steps the paused clock.
    tick = std::max(tick, m_recording.GetFirstTick());
    if (m_onScrub) {
        m_onScrub(tick);
    }
}

void CTimelineWidget::mousePressEvent(QMouseEvent* event) {
    // A press on the lane names is ignored.
    if (event->button() == Qt::LeftButton && event->position().x() >= kNameWidth) {
        Scrub(TickAt(static_cast<int>(event->position().x())));
    }
}

void CTimelineWidget::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) != 0) {
        // No check of x here: TickAt clamps, so a drag that strays over the names asks for the
        // first tick.
        Scrub(TickAt(static_cast<int>(event->position().x())));
    }
}

void CTimelineWidget::keyPressEvent(QKeyEvent* event) {
    const std::uint64_t step = (event->modifiers() & Qt::ShiftModifier) != 0 ? kBigStep : 1;
    switch (event->key()) {
        case Qt::Key_Left:
            // Guards the unsigned subtraction: at tick 10 a step of 30 asks for 0, which Scrub
            // raises to the first recorded tick.
            Scrub(m_shownTick > step ? m_shownTick - step : 0);
            return;
        case Qt::Key_Right:
            Scrub(m_shownTick + step);
            return;
        case Qt::Key_Home:
            Scrub(m_recording.GetFirstTick());
            return;
        case Qt::Key_End:
            Scrub(m_recording.GetLastTick());
            return;
        default:
            // The base class ignores the key, which lets it travel on to the parent widget.
            QWidget::keyPressEvent(event);
    }
}
