#include "plx/draw_command.h"

#include <algorithm>
#include <cmath>

namespace plx {
namespace {

// Bounds grown by the tolerance on every side, left and top inclusive, right and bottom exclusive. Computed
// in 64 bits so that extreme coordinates cannot wrap.
bool InGrownBounds(const Rect& r, Point p, std::int32_t tolerance) {
    // With left 10, right 20 and tolerance 2, x from 8 to 21 passes.
    const std::int64_t t = tolerance;
    return p.x >= r.left - t && p.x < std::int64_t{r.right} + t && p.y >= r.top - t &&
           p.y < std::int64_t{r.bottom} + t;
}

double SegmentDistance(double px, double py, Point a, Point b) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    const double len2 = dx * dx + dy * dy;
    // t is the place of the nearest point along the line, clamped to the segment's ends. From
    // (0,0) to (10,0), the point (13,4) gives 1.3, clamped to 1, and the distance 5. A segment of
    // no length is measured as a point.
    double t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

bool NearPolyline(const std::vector<Point>& points, Point p, double tolerance, bool closed) {
    const std::size_t n = points.size();
    if (n == 1) {
        return std::hypot(static_cast<double>(p.x) - points[0].x, static_cast<double>(p.y) - points[0].y) <=
               tolerance;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (SegmentDistance(p.x, p.y, points[i], points[i + 1]) <= tolerance) {
            return true;
        }
    }
    // With two points the closing edge would only repeat the first one.
    return closed && n > 2 && SegmentDistance(p.x, p.y, points[n - 1], points[0]) <= tolerance;
}

}  // namespace

// Right and bottom are the largest coordinates themselves, not one past them.
Rect BoundsOf(const std::vector<Point>& points) {
    Rect r = Rect::Inverted();
    for (const Point& p : points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

bool DrawCmdEllipse::HitTest(Point point, std::int32_t tolerance) const {
    const double cx = (static_cast<double>(m_rect.left) + m_rect.right) / 2.0;
    const double cy = (static_cast<double>(m_rect.top) + m_rect.bottom) / 2.0;
    // Half the width and height, each grown by the tolerance. A 20 by 10 box at the origin has a =
    // 10 and b = 5, so (16,8) gives 0.72, a hit, and (18,9) gives 1.28, a miss.
    const double a = (static_cast<double>(m_rect.right) - m_rect.left) / 2.0 + tolerance;
    const double b = (static_cast<double>(m_rect.bottom) - m_rect.top) / 2.0 + tolerance;
    // Also keeps the divisions below away from zero.
    if (a <= 0.0 || b <= 0.0) {
        return false;
    }
    const double dx = (point.x - cx) / a, dy = (point.y - cy) / b;
    return dx * dx + dy * dy <= 1.0;
}

bool DrawCmdPolygon::HitTest(Point point, std::int32_t tolerance) const {
    if (m_points.empty() || !InGrownBounds(m_bounds, point, tolerance)) {
        return false;
    }
    bool inside = false;
    const std::size_t n = m_points.size();
    // j trails i and starts at the last point, so the closing edge is tested too.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point& a = m_points[i];
        const Point& b = m_points[j];
        // An edge counts only if its ends lie on different sides of the point's row. A shared
        // vertex is thus not counted twice by a line passing through it, and level edges, which
        // would divide by zero, are skipped.
        if ((a.y > point.y) != (b.y > point.y)) {
            const double x = a.x + (static_cast<double>(point.y) - a.y) * (static_cast<double>(b.x) - a.x) /
                                       (static_cast<double>(b.y) - a.y);
            if (point.x < x) {
                inside = !inside;
            }
        }
    }
    if (!inside) {
        return false;
    }
    return tolerance == 0 || !NearPolyline(m_points, point, tolerance, true);
}

bool DrawCmdPolyline::HitTest(Point point, std::int32_t tolerance) const {
    return !m_points.empty() && InGrownBounds(m_bounds, point, tolerance) &&
           NearPolyline(m_points, point, tolerance, false);
}

bool DrawCmdBezier::HitTest(Point point, std::int32_t tolerance) const {
    // A Bezier curve stays within the hull of its control points, so their bounds can rule a point
    // out.
    if (m_points.empty() || !InGrownBounds(m_bounds, point, tolerance)) {
        return false;
    }
    const double tol = tolerance;
    // Being near a control point is enough, on the curve or not; with fewer than four points this
    // is the only test.
    for (const Point& c : m_points) {
        if (std::hypot(static_cast<double>(point.x) - c.x, static_cast<double>(point.y) - c.y) <= tol) {
            return true;
        }
    }
    // Sample each segment about once per layout unit of its control polygon; the cap keeps absurd coordinates
    // from turning a hit test into a long loop.
    constexpr double kMaxSteps = 4096.0;
    // Neighbouring segments share an end point, hence the step of 3: seven points give segments at
    // 0 and 3.
    for (std::size_t i = 0; i + 3 < m_points.size(); i += 3) {
        const Point* c = &m_points[i];
        double len = 0;
        for (int k = 0; k < 3; ++k) {
            len += std::hypot(static_cast<double>(c[k + 1].x) - c[k].x,
                              static_cast<double>(c[k + 1].y) - c[k].y);
        }
        // At least one step, so that four equal points do not divide by zero.
        const double steps = std::clamp(std::ceil(len), 1.0, kMaxSteps);
        for (double s = 0; s <= steps; ++s) {
            const double t = s / steps, u = 1.0 - t;
            const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
            const double x = w0 * c[0].x + w1 * c[1].x + w2 * c[2].x + w3 * c[3].x;
            const double y = w0 * c[0].y + w1 * c[1].y + w2 * c[2].y + w3 * c[3].y;
            if (std::hypot(point.x - x, point.y - y) <= tol) {
                return true;
            }
        }
    }
    return false;
}

bool DrawCmdText::HitTest(Point point, std::int32_t tolerance) const {
    // The whole box counts, gaps between letters included.
    return InGrownBounds(m_extent, point, tolerance);
}

bool DrawCmdImage::HitTest(Point point, std::int32_t tolerance) const {
    return InGrownBounds(m_rect, point, tolerance);
}

}  // namespace plx
