#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

// The arithmetic of the network view's camera, apart from any widget: the zoom and what it scales, the ladder
// of zoom levels, the drawing area that takes in the whole scene, the scroll position that keeps a world
// point under the pointer or centres the scene, and the steps with which the view follows an entity.
//
// Coordinates: world units (the network's own), drawing pixels (world units times the scale, the whole
// drawing), and viewport pixels (the pane: the drawing less the scroll position and the area's corner).
class CNetworkCamera {
public:
    static constexpr float kScale = 25.0f;  // pixels per world unit at actual size
    static constexpr double kMinZoom = 1.0 / 64.0;
    static constexpr double kMaxZoom = 64.0;
    // The drawing area is kept within what a scroll bar can address.
    static constexpr int kMaxScrollSize = 1 << 24;

    // Pixels on screen per pixel at actual size, held to [kMinZoom, kMaxZoom] (not-a-number is actual size).
    void SetZoom(double zoom);
    double GetZoom() const { return m_zoom; }
    float GetScale() const { return m_scale; }  // pixels per world unit
    float GetSize() const { return m_size; }    // figure sizes given in pixels at actual size scale by this
    float GetMarker() const {
        return m_marker;
    }  // arrow heads and insets: shrink zoomed out, keep their size in

    // The ladder's level at or next to `zoom` in the direction `step` (+1 up, -1 down): powers of the square
    // root of two, so that stepping back always lands on actual size again.
    static double NextZoomLevel(double zoom, int step);
    // The zoom that fits `scene` (world units) into a pane of `client` pixels with a little room around it; a
    // zoom that cannot be worked out is actual size.
    static double FitZoom(const QRectF& scene, const QSize& client);

    // The drawing area at this zoom: the actual-size area `base`, scaled, grown on every side to take in
    // `scene` (world units; may be empty) so that whatever wanders past the area's rim can still be scrolled
    // to. Only what does lie past a rim moves it. The result's corner is the area's origin in drawing pixels.
    // `keep` (drawing pixels) is taken in as well: the part of the drawing the pane shows or is about to show,
    // so that a view centred on something near the rim, or zoomed out past the drawing's size, stays where it
    // is put rather than being pushed back against the area's corner.
    QRect DrawingArea(const QSize& base, const QRectF& scene, const QRect& keep = {}) const;

    // The scroll position that puts the world point `world` at the viewport point `at`, for an area whose
    // corner is `origin`.
    QPoint ScrollToShow(const QPointF& world, const QPointF& at, const QPoint& origin) const;

    // The drawing point at the pane's corner after a zoom about `at` (viewport pixels) that keeps the world
    // point `world` under it; along an axis in which the whole `scene` (world units) fits into the pane with
    // room to spare, the scene is centred instead, so a small drawing sits in the middle of the pane.
    QPointF ZoomCorner(const QPointF& world, const QPointF& at, const QRectF& scene, const QSize& client) const;
    // The drawing point at the pane's corner that puts the world point `world` in the middle of the pane.
    QPointF CentreCorner(const QPointF& world, const QSize& client) const;

    // One step of following: how far to scroll so that an entity at viewport point `at` (of radius `radius`
    // pixels) closes on the middle of a pane of `client` pixels. Nothing while it is well inside; otherwise a
    // part of the way each tick (smooth scrolling, at least a pixel), and never so little that it leaves the
    // pane.
    QPoint FollowStep(const QPointF& at, const QSize& client, double radius) const;

    // A scroll position or step from coordinates a file or a script may have made enormous: held within what
    // a scroll bar can address, so the conversion to whole pixels stays defined.
    static int ScrollPixels(double v);
    static QPoint ScrollPoint(const QPointF& p) { return QPoint(ScrollPixels(p.x()), ScrollPixels(p.y())); }

private:
    double m_zoom = 1.0;
    float m_scale = kScale;
    float m_size = 1.0f;
    float m_marker = 1.0f;
};
