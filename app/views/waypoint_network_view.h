#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdint>

#include "app/views/scroll_view.h"

class CSimulationControl;
class CTrellwickDoc;
class cEntity;
class cSquadEntity;
class cWaypoint;
class cWaypointNetwork;
struct Vector3;

// The main pane: the network, the points of interest, the watched entity's path and the squad, 25 pixels
// to a world unit. Its 33 ms timer drives the simulation; a click on an entity watches it.
class CWaypointNetworkView : public CScrollView {
public:
    static constexpr float kScale = 25.0f;
    static constexpr int kTimerId = 1;
    static constexpr int kTimerPeriodMs = 33;
    static constexpr float kTickSeconds = 0.033f;

    explicit CWaypointNetworkView(QWidget* parent = nullptr);
    ~CWaypointNetworkView() override;

    CTrellwickDoc* GetDocument() const;
    int GetTimerId() const { return m_timerId; }

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, long hint, void* hintObject) override;
    void OnDraw(QPainter& dc) override;
    void OnTimer(int id) override;
    void OnLButtonDown(const QPoint& point) override;

    // The scroll size the initial update gives for the current document and client size.
    QSize ComputeScrollSize() const;
    // The picture of the whole world: the drawing area, grown where needed to take in every waypoint, point
    // of interest and entity lying beyond its right or bottom edge (the area is as wide as the network's
    // extent, measured from the origin, so a network away from the origin reaches past it).
    QSize GetWorldPictureSize() const;
    // Draws that picture onto `dc`, every figure drawn afresh, so the network stays shapes rather than a
    // copied bitmap.
    void DrawWorld(QPainter& dc);
    // Set by the main window: what its timer messages do. Without it, every message runs one tick.
    void SetSimulationControl(CSimulationControl* control) { m_simulation = control; }

private:
    void DrawArrowHead(QPainter& dc, float tx, float ty, const Vector3& direction,
                       const QColor& colour) const;
    void DrawWaypoint(QPainter& dc, const cWaypoint& waypoint) const;
    void DrawEdge(QPainter& dc, const cWaypoint& source, const cWaypoint& destination, bool open) const;
    void DrawPath(QPainter& dc, const cSquadEntity& entity) const;
    void DrawEntity(QPainter& dc, const cEntity& entity) const;
    bool Visible(const QRect& box) const { return m_visible.intersects(box); }
    void DrawNetworkLayer(const CTrellwickDoc& doc, qreal ratio);
    void DrawNetwork(QPainter& dc, const CTrellwickDoc& doc) const;
    void DrawMovingParts(QPainter& dc, const CTrellwickDoc& doc) const;

    int m_timerId = 0;
    CSimulationControl* m_simulation = nullptr;
    QRect m_visible;  // the part of the drawing area being painted, for skipping what lies outside it
    // Waypoints and edges as last drawn for m_layerRect, valid while the network is the same.
    QImage m_networkLayer;
    QRect m_layerRect;
    qreal m_layerRatio = 0.0;
    std::uint64_t m_layerRevision = 0;
    const cWaypointNetwork* m_layerNetwork = nullptr;
};
