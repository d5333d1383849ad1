#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class cRecording;

// The recorded run along the bottom of the window: a lane per entity with its states as coloured spans
// (the state's name inside when it fits), marks for script errors and for breakpoints that fired, a ruler in
// ticks and seconds, and a cursor at the tick the panes show. Clicking or dragging scrubs; Left/Right step a
// tick, with Shift thirty, Home and End go to the first and the live tick.
class CTimelineWidget : public QWidget {
public:
    static constexpr int kNameWidth = 120;
    static constexpr int kRulerHeight = 22;
    static constexpr int kLaneHeight = 20;

    explicit CTimelineWidget(const cRecording& recording, QWidget* parent = nullptr);

    // The tick the cursor stands at.
    void SetShownTick(std::uint64_t tick);
    std::uint64_t GetShownTick() const { return m_shownTick; }
    // Names of the lanes, in squad order.
    void SetLaneNames(std::vector<std::string> names);
    // Ticks at which a breakpoint fired.
    void SetBreakMarks(std::vector<std::uint64_t> ticks);
    // The tick a script call is stopped in (drawn as an orange bar over the lanes), or none.
    void SetStopMark(std::optional<std::uint64_t> tick);
    std::optional<std::uint64_t> GetStopMark() const { return m_stopMark; }
    // Redraw after the recording changed.
    void RecordingChanged();

    // The tick under x (a pixel of this widget), clamped to the recording.
    std::uint64_t TickAt(int x) const;
    // The pixel where `tick` begins.
    int XOf(std::uint64_t tick) const;

    // The user asks for a tick (a click, a drag or a key).
    std::function<void(std::uint64_t tick)> m_onScrub;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Scrub(std::uint64_t tick);
    // First and last tick on view: the whole recording.
    std::uint64_t First() const;
    std::uint64_t Last() const;

    const cRecording& m_recording;
    std::uint64_t m_shownTick = 0;
    std::vector<std::string> m_laneNames;
    std::vector<std::uint64_t> m_breakMarks;
    std::optional<std::uint64_t> m_stopMark;
};
