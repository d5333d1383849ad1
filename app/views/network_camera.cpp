#include "app/views/network_camera.h"

#include <algorithm>
#include <cmath>

namespace {

// Zoom levels are powers of this; two steps double the zoom.
const double kZoomStep = std::sqrt(2.0);
// Following scrolls once the entity leaves the middle of the pane, this share of the pane from each side,
// and closes this share of the way to the middle on each tick.
constexpr double kFollowMargin = 0.25;
constexpr double kFollowCatchUp = 0.2;

}  // namespace

void CNetworkCamera::SetZoom(double zoom) {
    m_zoom = std::isnan(zoom) ? 1.0 : std::clamp(zoom, kMinZoom, kMaxZoom);
    m_size = static_cast<float>(m_zoom);
    m_scale = kScale * m_size;
    m_marker = std::min(m_size, 1.0f);
}

double CNetworkCamera::NextZoomLevel(double zoom, int step) {
    const double level = std::log(zoom) / std::log(kZoomStep);
    constexpr double kSlack = 1e-6;  // a zoom already on a level moves a whole level
    const double next = step > 0 ? std::floor(level + kSlack) + 1.0 : std::ceil(level - kSlack) - 1.0;
    return std::pow(2.0, next / 2.0);
}

double CNetworkCamera::FitZoom(const QRectF& scene, const QSize& client) {
    // A little room around the scene, so that nothing touches the pane's rim.
    constexpr int kRoom = 12;
    const double width = std::max(1, client.width() - 2 * kRoom);
    const double height = std::max(1, client.height() - 2 * kRoom);
    const double zoom = std::min(width / (kScale * scene.width()), height / (kScale * scene.height()));
    return std::isfinite(zoom) ? zoom : 1.0;
}

QRect CNetworkCamera::DrawingArea(const QSize& base, const QRectF& scene, const QRect& keep) const {
    const auto clampSize = [](double v) { return std::clamp(v, 0.0, static_cast<double>(kMaxScrollSize)); };
    double left = 0.0;
    double top = 0.0;
    double right = clampSize(std::ceil(base.width() * m_zoom));
    double bottom = clampSize(std::ceil(base.height() * m_zoom));
    if (!scene.isEmpty()) {
        constexpr double kMargin = 4.0;  // pens and arrow heads at a figure's rim
        const double limit = kMaxScrollSize / 2;
        const auto clampPixel = [limit](double v) {
            return std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0;
        };
        const auto lower = [&](double rim, double edge) {
            const double pixel = std::floor(clampPixel(edge * m_scale));
            return pixel < rim ? pixel - kMargin : rim;
        };
        const auto raise = [&](double rim, double edge) {
            const double pixel = std::ceil(clampPixel(edge * m_scale));
            return pixel > rim ? pixel + kMargin : rim;
        };
        left = lower(left, scene.left());
        top = lower(top, scene.top());
        right = raise(right, scene.right());
        bottom = raise(bottom, scene.bottom());
    }
    if (!keep.isEmpty()) {
        const double limit = kMaxScrollSize / 2;
        left = std::min(left, std::max(-limit, static_cast<double>(keep.left())));
        top = std::min(top, std::max(-limit, static_cast<double>(keep.top())));
        right = std::max(right, std::min(limit, static_cast<double>(keep.left()) + keep.width()));
        bottom = std::max(bottom, std::min(limit, static_cast<double>(keep.top()) + keep.height()));
    }
    return QRect(QPoint(static_cast<int>(left), static_cast<int>(top)),
                 QSize(static_cast<int>(clampSize(right - left)), static_cast<int>(clampSize(bottom - top))));
}

QPoint CNetworkCamera::ScrollToShow(const QPointF& world, const QPointF& at, const QPoint& origin) const {
    const QPointF drawing = world * static_cast<double>(m_scale);
    return ScrollPoint(drawing - at - QPointF(origin));
}

QPointF CNetworkCamera::ZoomCorner(const QPointF& world, const QPointF& at, const QRectF& scene,
                                   const QSize& client) const {
    const double scale = m_scale;
    QPointF corner = world * scale - at;
    if (scene.isEmpty() || !std::isfinite(scene.width()) || !std::isfinite(scene.height())) {
        return corner;
    }
    // The same room FitZoom leaves, so that a fitted scene counts as fitting.
    constexpr double kRoom = 12.0;
    const QPointF middle = scene.center() * scale - QPointF(client.width() / 2.0, client.height() / 2.0);
    if (scene.width() * scale + 2 * kRoom <= client.width() + 0.5) {
        corner.setX(middle.x());
    }
    if (scene.height() * scale + 2 * kRoom <= client.height() + 0.5) {
        corner.setY(middle.y());
    }
    return corner;
}

QPointF CNetworkCamera::CentreCorner(const QPointF& world, const QSize& client) const {
    return world * static_cast<double>(m_scale) - QPointF(client.width() / 2.0, client.height() / 2.0);
}

QPoint CNetworkCamera::FollowStep(const QPointF& at, const QSize& client, double radius) const {
    const QRectF middle = QRectF(QPointF(0, 0), QSizeF(client))
                              .adjusted(client.width() * kFollowMargin, client.height() * kFollowMargin,
                                        -client.width() * kFollowMargin, -client.height() * kFollowMargin);
    if (middle.contains(at)) {
        return {};
    }
    const QPointF toMiddle = at - QPointF(client.width() / 2.0, client.height() / 2.0);
    const auto stepOf = [](double distance) {
        const double step = distance * kFollowCatchUp;
        return ScrollPixels(step < 0 ? std::floor(step) : std::ceil(step));
    };
    QPoint step(stepOf(toMiddle.x()), stepOf(toMiddle.y()));
    // Whatever still lies outside the inner rim is made up at once.
    const double rim = std::min<double>(radius + 4.0, std::min(client.width(), client.height()) / 2.0);
    const QPointF after = at - QPointF(step);
    const auto makeUp = [](double position, double low, double high) {
        if (position < low) {
            return ScrollPixels(std::floor(position - low));
        }
        if (position > high) {
            return ScrollPixels(std::ceil(position - high));
        }
        return 0;
    };
    return step + QPoint(makeUp(after.x(), rim, client.width() - rim),
                         makeUp(after.y(), rim, client.height() - rim));
}

int CNetworkCamera::ScrollPixels(double v) {
    if (!std::isfinite(v)) {
        return 0;
    }
    return static_cast<int>(
        std::clamp(std::round(v), -static_cast<double>(kMaxScrollSize), static_cast<double>(kMaxScrollSize)));
}
