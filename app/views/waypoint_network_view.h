#pragma once

#include <QColor>
#include <QImage>
#include <QLine>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <vector>

#include "app/views/network_camera.h"
#include "app/views/network_figures.h"
#include "app/views/scroll_view.h"

class CSimulationControl;
class CTrellwickDoc;
class cEntity;
class cSquadEntity;
class cWaypoint;
class cWaypointNetwork;
struct Quaternion;
struct Vector3;

// The main pane: the network, the points of interest, the watched entity's path and the squad, 25 pixels
// to a world unit at actual size. Its 33 ms timer drives the simulation; a click on an entity watches it.
//
// The user can zoom from 1/64 to 64 times, pan, fit the whole scene into the pane and let the view follow
// the watched entity. Pens keep their width on screen at every zoom, and every figure is worked out in the
// pane's own pixels, so a zoomed drawing is as crisp as the actual-size one, which it equals exactly at 1.
class CWaypointNetworkView : public CScrollView {
public:
    static constexpr float kScale = CNetworkCamera::kScale;
    static constexpr double kMinZoom = CNetworkCamera::kMinZoom;
    static constexpr double kMaxZoom = CNetworkCamera::kMaxZoom;
    static constexpr int kTimerId = 1;

    explicit CWaypointNetworkView(QWidget* parent = nullptr);
    ~CWaypointNetworkView() override;

    CTrellwickDoc* GetDocument() const;
    int GetTimerId() const { return m_timerId; }

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, long hint, void* hintObject) override;
    void OnDraw(QPainter& dc) override;
    void OnTimer(int id) override;
    void OnLButtonDown(const QPoint& point) override;

    // The scroll size the initial update gives for the current document and client size, at actual size.
    QSize ComputeScrollSize() const;
    // Takes `total` as the actual-size drawing area; the view scales it by the zoom and grows it to take in
    // whatever lies beyond it.
    void SetScrollSizes(const QSize& total) override;

    // Zoom: pixels on screen per pixel at actual size. Zoom In and Out step by a factor of the square root
    // of two along a fixed ladder of levels, so that stepping back always lands on actual size again.
    double GetZoom() const { return m_camera.GetZoom(); }
    // Zooms about `anchor` (viewport coordinates): the world point under it stays under it, except along an
    // axis in which the whole scene fits into the pane: there the scene is centred.
    void SetZoom(double zoom, const QPoint& anchor);
    void SetZoom(double zoom);  // about the middle of the pane
    void ZoomIn();
    void ZoomOut();
    void ActualSize();
    // Another network was read: a drawing area for it, shown at actual size from its corner, as a first
    // start shows the network it reads (the zoom and place chosen for the last one mean nothing here).
    void ShowNewNetwork();
    // The whole network, every point of interest and every entity in the pane, centred (past the drawing
    // area's corner too, where the scene lies near the origin).
    void FitNetwork();
    // The box, in world units, that FitNetwork brings into view; empty for an empty scene.
    QRectF GetSceneBounds() const;
    // The part of the world the pane shows, in world units.
    QRectF GetVisibleWorldRect() const;
    // A world position in viewport coordinates.
    QPointF WorldToViewport(float x, float y) const;

    // Follow: after every tick the view scrolls, smoothly, to keep the watched entity well inside the pane.
    // Scrolling or panning by hand turns it off.
    bool IsFollowing() const { return m_follow; }
    void SetFollow(bool follow);
    // One step of following, as after a tick.
    void FollowWatchedEntity();
    // Following, puts the watched entity in the middle of the pane at once: the world has jumped (a past
    // tick shown), so there is no motion to catch up with smoothly.
    void FollowWatchedEntityAtOnce();
    // Scrolls the watched entity to the middle of the pane, near the drawing's rim too.
    void CentreWatchedEntity();
    // Told whenever following is turned on or off, by a command or by the user's own scrolling.
    std::function<void(bool)> m_onFollowChanged;
    // Space pressed and let go without dragging: the pane gives the key back to the window's command.
    std::function<void()> m_onSpaceTapped;

    // What the tooltip says about the point `point` of the viewport: the entity, waypoint, point of
    // interest or edge there, in that order of precedence; empty over nothing.
    QString DescribeAt(const QPoint& point) const;
    // The picture of the whole world: the drawing area, grown where needed to take in every waypoint, point
    // of interest and entity lying beyond any of its edges (the area is as wide as the network's extent,
    // measured from the origin, so a network away from the origin reaches past it, and a circle about a
    // point on an axis reaches past the corner).
    QSize GetWorldPictureSize() const;
    // The same picture's rectangle in drawing pixels at actual size: its corner lies left of or above the
    // origin when a figure reaches there.
    QRect GetWorldPictureRect() const;
    // Draws that picture onto `dc`, every figure drawn afresh, so the network stays shapes rather than a
    // copied bitmap.
    void DrawWorld(QPainter& dc);
    // The figures the view draws, one by one, for the Legend: drawn by the same code as the pane's, at actual
    // size, centred in `box`.
    enum class LegendFigure {
        kWaypoint,
        kOpenEdge,
        kClosedEdge,
        kPointOfInterest,
        kGoalPoint,
        kMember,
        kWatchedMember,
        kLeader,
        kPath,
    };
    void DrawLegendFigure(QPainter& dc, LegendFigure figure, const QRect& box);

    // Set by the main window: what its timer messages do. Without it, every message runs one tick.
    void SetSimulationControl(CSimulationControl* control) { m_simulation = control; }

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // A zoom about `anchor`; with `centreSmallScene`, along an axis in which the whole scene fits into the
    // pane the scene is centred instead.
    void SetZoom(double zoom, const QPoint& anchor, bool centreSmallScene);
    // Recomputes the drawing area for the zoom and what the scene covers now; keeps the scroll position.
    void UpdateDrawingArea();
    // The same with `corner` (drawing pixels) at the pane's corner afterwards, the area taking in `keep` too.
    void UpdateDrawingArea(const QPoint& corner, const QRect& keep);
    // Puts the drawing point `corner` at the pane's corner: past the area's rim too when `beyondArea` (the
    // area grows as far as that needs), else as near as the area allows.
    void ShowCorner(const QPointF& corner, bool beyondArea);
    // Scrolls without taking it for the user's own scrolling.
    void ScrollByProgram(const QPoint& position);
    void UserScrolled();
    // The drawing area's rectangle in drawing coordinates (its corner is at the origin unless something
    // lies left of or above the world's origin).
    QRect AreaRect() const { return QRect(m_origin, GetTotalSize()); }
    QPoint ViewportToDrawing(const QPoint& point) const { return point + GetScrollPosition() + m_origin; }
    const cEntity* EntityAt(const QPoint& drawing) const;

    void ArrowHeadPoints(float tx, float ty, const Vector3& direction, QPoint (&points)[3]) const;
    void DrawArrowHead(QPainter& dc, float tx, float ty, const Vector3& direction, const QColor& colour,
                       int width = 2) const;
    // Zoomed out, the network's thousands of lines are drawn with the one-pixel pen the painter draws
    // fastest, and arrow heads too small to read are left out; at actual size and closer, every pen at its
    // full width and every arrow head drawn.
    int NetworkPenWidth() const { return m_camera.GetZoom() < 1.0 ? 1 : 2; }
    bool ShowsArrowHeads() const { return m_camera.GetMarker() * 5.0f >= 2.0f; }
    // The figure of a waypoint or an edge (its line first, then any head), false when it lies out of sight.
    bool WaypointFigure(const cWaypoint& waypoint, NetworkFigure& figure) const;
    bool EdgeFigure(const cWaypoint& source, const cWaypoint& destination, bool open,
                    NetworkFigure& figure) const;
    void DrawPath(QPainter& dc, const cSquadEntity& entity) const;
    void DrawEntity(QPainter& dc, const cEntity& entity) const;
    // An entity's circle and heading arrow at drawing point (x, y).
    void DrawEntityFigure(QPainter& dc, float x, float y, const Quaternion& orientation, const QColor& outline,
                          const QColor& fill, const QColor& colour) const;
    bool Visible(const QRect& box) const { return m_visible.intersects(box); }
    void DrawNetworkLayer(const CTrellwickDoc& doc, qreal ratio);
    // `target`, when given, is the image `dc` paints on, pixel for pixel, which kept figures are copied to.
    void DrawNetwork(QPainter& dc, const CTrellwickDoc& doc, const StampTarget* target);
    void DrawMovingParts(QPainter& dc, const CTrellwickDoc& doc) const;

    int m_timerId = 0;
    CSimulationControl* m_simulation = nullptr;
    CNetworkCamera m_camera;
    QSize m_baseTotal{0, 0};  // the actual-size drawing area
    QPoint m_origin{0, 0};    // drawing coordinates of the area's corner
    bool m_follow = true;
    bool m_scrollingByProgram = false;
    bool m_panning = false;
    QPoint m_panFrom;
    bool m_spaceHeld = false;
    bool m_spacePanned = false;
    double m_wheelSteps = 0.0;  // part steps of a fine-grained wheel, kept until they add up
    QRect m_visible;  // the part of the drawing area being painted, for skipping what lies outside it
    // Waypoints and edges as last drawn for m_layerRect, valid while the network is the same.
    QImage m_networkLayer;
    QRect m_layerRect;
    qreal m_layerRatio = 0.0;
    float m_layerScale = 0.0f;
    std::uint64_t m_layerRevision = 0;
    const cWaypointNetwork* m_layerNetwork = nullptr;
    struct NetworkBounds {
        const cWaypointNetwork* network = nullptr;
        std::uint64_t revision = 0;
        std::size_t size = 0;
        double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    };
    mutable NetworkBounds m_networkBounds;
    NetworkIndex m_index;
    FigureStamps m_stamps;
    std::vector<int> m_foundWaypoints;
    std::vector<int> m_foundEdges;
    std::vector<QLine> m_lines;
    std::vector<NetworkFigure> m_heads;
};
