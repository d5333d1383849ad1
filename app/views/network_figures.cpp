#include "app/views/network_figures.h"

#include <QColor>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "network/waypoint_network.h"

namespace {

// QColor built from a QRgb ignores its alpha, so every pen is opaque; the stamps depend on that.
// Round caps make a wide point a disc.
QPen Pen(QRgb colour, int width) {
    return QPen(QColor(colour), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Figures larger than this on either side are drawn each time: few of them fit in the pane.
constexpr int kMaxStampSide = 256;
// Kept stamps are dropped together once their pixels come to this many (32 MB).
constexpr std::size_t kMaxStampPixels = std::size_t{1} << 23;
// Limits the entries as well, since a figure seen once holds a key but no pixels.
constexpr std::size_t kMaxStamps = std::size_t{1} << 16;

// Adds the raw bytes of the value. Zero bytes are fine, as the length is given and std::string
// compares by length, not up to a terminator.
void Append(std::string& key, std::int32_t value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    key.append(bytes, sizeof value);
}

bool Finite(double v) {
    return std::isfinite(v);
}

}  // namespace

void NetworkFigure::AddEllipse(const QRect& box, QRgb outline, QRgb fill, int width) {
    shapes[count++] = {NetworkShape::kEllipse,
                       static_cast<std::uint8_t>(width),
                       outline,
                       fill,
                       {box.topLeft(), box.bottomRight(), QPoint()}};
}

void NetworkFigure::AddTriangle(const QPoint (&points)[3], QRgb colour, int width) {
    shapes[count++] = {NetworkShape::kTriangle,
                       static_cast<std::uint8_t>(width),
                       colour,
                       colour,
                       {points[0], points[1], points[2]}};
}

void NetworkFigure::AddLine(const QPoint& a, const QPoint& b, QRgb colour, int width) {
    shapes[count++] = {NetworkShape::kLine, static_cast<std::uint8_t>(width), colour, 0, {a, b, QPoint()}};
}

void NetworkFigure::AddPoint(const QPoint& at, QRgb colour, int width) {
    shapes[count++] = {NetworkShape::kPoint, static_cast<std::uint8_t>(width), colour, 0, {at, at, at}};
}

// The box of all corners, widened by the thickest pen plus 2. A line from (10, 10) to (20, 10)
// with width 3 gives (5, 5) to (25, 15), which is 21 by 11 pixels.
QRect NetworkFigure::Bounds() const {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    int reach = 0;
    for (int i = 0; i < count; ++i) {
        const NetworkShape& s = shapes[i];
        const int corners = s.kind == NetworkShape::kTriangle ? 3 : 2;
        for (int c = 0; c < corners; ++c) {
            const QPoint& p = s.p[c];
            // An inverted box means no corner has been taken yet; the first one sets all four
            // sides, so the zeros above never count as a corner.
            if (right < left) {
                left = right = p.x();
                top = bottom = p.y();
            } else {
                left = std::min(left, p.x());
                right = std::max(right, p.x());
                top = std::min(top, p.y());
                bottom = std::max(bottom, p.y());
            }
        }
        reach = std::max(reach, static_cast<int>(s.width));
    }
    // Half the pen either side of the outline, its round caps and a pixel of rounding, with room to spare.
    const int margin = reach + 2;
    return QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-margin, -margin, margin, margin);
}

// Shapes are painted in the order they were added, later ones on top. The painter's pen and brush
// are left changed.
void DrawFigure(QPainter& dc, const NetworkFigure& figure) {
    for (int i = 0; i < figure.count; ++i) {
        const NetworkShape& s = figure.shapes[i];
        dc.setPen(Pen(s.pen, s.width));
        switch (s.kind) {
            case NetworkShape::kEllipse:
                dc.setBrush(QColor(s.brush));
                dc.drawEllipse(QRect(s.p[0], s.p[1]));
                break;
            case NetworkShape::kTriangle:
                dc.setBrush(QColor(s.pen));
                dc.drawConvexPolygon(s.p, 3);
                break;
            case NetworkShape::kLine:
                dc.drawLine(s.p[0], s.p[1]);
                break;
            case NetworkShape::kPoint:
                dc.drawPoint(s.p[0]);
                break;
        }
    }
}

// ---- Stamps

void FigureStamps::Clear() {
    // The pixel total describes the kept stamps, so the two must be reset together.
    m_stamps.clear();
    m_pixels = 0;
}

void FigureStamps::Draw(QPainter& dc, const NetworkFigure& figure, const StampTarget* target) {
    const QRect bounds = figure.Bounds();
    if (target == nullptr || bounds.width() > kMaxStampSide || bounds.height() > kMaxStampSide) {
        DrawFigure(dc, figure);
        return;
    }
    const QRect clip = bounds.intersected(target->rect);
    if (clip.isEmpty()) {
        return;
    }
    m_key.clear();
    const int ratio = target->ratio;
    Append(m_key, ratio);
    const QPoint corner = bounds.topLeft();
    for (int i = 0; i < figure.count; ++i) {
        const NetworkShape& s = figure.shapes[i];
        Append(m_key, static_cast<std::int32_t>(s.kind) | (static_cast<std::int32_t>(s.width) << 8));
        Append(m_key, static_cast<std::int32_t>(s.pen));
        Append(m_key, static_cast<std::int32_t>(s.brush));
        const int corners = s.kind == NetworkShape::kTriangle ? 3 : 2;
        for (int c = 0; c < corners; ++c) {
            Append(m_key, s.p[c].x() - corner.x());
            Append(m_key, s.p[c].y() - corner.y());
        }
    }
    if (m_stamps.size() >= kMaxStamps || m_pixels >= kMaxStampPixels) {
        Clear();
    }
    auto [it, added] = m_stamps.try_emplace(m_key);
    Stamp& stamp = it->second;
    if (added) {
        DrawFigure(dc, figure);  // a shape seen once may never come again
        return;
    }
    if (stamp.state == Stamp::kSeen) {
        Make(stamp, figure, bounds, ratio);
    }
    if (stamp.state != Stamp::kMade) {
        DrawFigure(dc, figure);
        return;
    }
    // The runs, cut to the target's rectangle as the painter's clip would cut the figure; in device pixels.
    const QPoint at = (corner - target->rect.topLeft()) * ratio;
    const int top = (clip.top() - corner.y()) * ratio;
    const int bottom = (clip.bottom() + 1 - corner.y()) * ratio - 1;
    const int left = (clip.left() - corner.x()) * ratio;
    const int right = (clip.right() + 1 - corner.x()) * ratio;
    for (const Run& run : stamp.runs) {
        if (run.dy < top || run.dy > bottom) {
            continue;
        }
        const int from = std::max(run.dx, left);
        const int to = std::min(run.dx + run.length, right);
        if (from >= to) {
            continue;
        }
        auto* row = reinterpret_cast<QRgb*>(target->bits + (at.y() + run.dy) * target->bytesPerLine) + at.x();
        const QRgb* pixels = stamp.pixels.data() + run.first + (from - run.dx);
        for (int x = from; x < to; ++x) {
            row[x] = *pixels++;
        }
    }
}

void FigureStamps::Make(Stamp& stamp, const NetworkFigure& figure, const QRect& bounds, int ratio) {
    // Drawn through the same scaling as the target's painter, so the copy equals the figure drawn there.
    QImage image(bounds.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    NetworkFigure shifted = figure;
    for (int i = 0; i < shifted.count; ++i) {
        for (QPoint& p : shifted.shapes[i].p) {
            p -= bounds.topLeft();
        }
    }
    {
        QPainter dc(&image);
        dc.setRenderHint(QPainter::Antialiasing, false);
        DrawFigure(dc, shifted);
    }
    stamp.state = Stamp::kMade;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < image.width()) {
            const int alpha = qAlpha(row[x]);
            if (alpha == 0) {
                ++x;
                continue;
            }
            if (alpha != 255) {
                // Something blended after all: such a figure is drawn every time.
                stamp.state = Stamp::kDirect;
                stamp.runs.clear();
                stamp.pixels.clear();
                return;
            }
            const int from = x;
            while (x < image.width() && qAlpha(row[x]) == 255) {
                ++x;
            }
            stamp.runs.push_back({y, from, x - from, stamp.pixels.size()});
            stamp.pixels.insert(stamp.pixels.end(), row + from, row + x);
        }
    }
    m_pixels += stamp.pixels.size() + stamp.runs.size() * 4;
}

// ---- Index

bool NetworkIndex::IsOf(const cWaypointNetwork* network, std::uint64_t revision) const {
    // m_built tells an index never built from one built for no network. Comparing the size catches
    // waypoints added or removed under an unchanged revision.
    return m_built && m_network == network && m_revision == revision &&
           m_size == (network != nullptr ? network->size() : 0);
}

int NetworkIndex::Column(double v) const {
    const double c = (v - m_left) / m_cell;
    // Written this way round so that NaN also ends in column 0.
    if (!(c >= 0.0)) {
        return 0;
    }
    // Compared as a double before the cast, since converting a value beyond int is undefined. With
    // a left edge of 0, cells of 10 and 8 columns, 34 falls in column 3 and 500 in column 7.
    return c >= m_columns - 1 ? m_columns - 1 : static_cast<int>(c);
}

int NetworkIndex::Row(double v) const {
    const double r = (v - m_top) / m_cell;
    if (!(r >= 0.0)) {
        return 0;
    }
    return r >= m_rows - 1 ? m_rows - 1 : static_cast<int>(r);
}

// Collects what can be drawn, boxes it, chooses a grid and files the boxes. Positions in
// m_waypoints and m_edges are the indices Find hands out, so indices from before a rebuild are
// void.
void NetworkIndex::Build(const cWaypointNetwork* network, std::uint64_t revision) {
    m_network = network;
    m_revision = revision;
    m_size = network != nullptr ? network->size() : 0;
    m_built = true;
    m_waypoints.clear();
    m_edges.clear();
    m_longEdges.clear();
    // A NaN or infinite value would spoil the boxes, and NaN would break the ordering nth_element
    // needs.
    const auto drawable = [](const cWaypoint& w) {
        return Finite(w.m_position.x) && Finite(w.m_position.y) && Finite(w.m_radius);
    };
    if (network != nullptr) {
        for (const auto& [id, waypoint] : *network) {
            if (waypoint && drawable(*waypoint)) {
                m_waypoints.push_back(waypoint.get());
            }
        }
        for (const auto& [id, waypoint] : *network) {
            // Edges also need a finite z at both ends, so a waypoint without one is still listed
            // but takes no part in an edge.
            if (!waypoint || !drawable(*waypoint) || !Finite(waypoint->m_position.z)) {
                continue;
            }
            for (const cNetworkEdge& edge : waypoint->m_edges) {
                // An edge whose destination is not in the network is left out.
                const cWaypoint* destination = network->GetWaypoint(edge.m_destination);
                if (destination != nullptr && drawable(*destination) && Finite(destination->m_position.z)) {
                    m_edges.push_back({waypoint.get(), destination, edge.m_open});
                }
            }
        }
    }
    std::vector<QRectF> waypointBoxes;
    waypointBoxes.reserve(m_waypoints.size());
    for (const cWaypoint* w : m_waypoints) {
        // A negative radius would turn the box inside out.
        const double r = std::fabs(static_cast<double>(w->m_radius));
        waypointBoxes.emplace_back(QPointF(w->m_position.x - r, w->m_position.y - r),
                                   QPointF(w->m_position.x + r, w->m_position.y + r));
    }
    std::vector<QRectF> edgeBoxes;
    edgeBoxes.reserve(m_edges.size());
    for (const Edge& e : m_edges) {
        // The larger radius pads both ends, so the box covers the circles there too.
        const double r = std::max(std::fabs(static_cast<double>(e.source->m_radius)),
                                  std::fabs(static_cast<double>(e.destination->m_radius)));
        const double x0 = std::min(e.source->m_position.x, e.destination->m_position.x);
        const double x1 = std::max(e.source->m_position.x, e.destination->m_position.x);
        const double y0 = std::min(e.source->m_position.y, e.destination->m_position.y);
        const double y1 = std::max(e.source->m_position.y, e.destination->m_position.y);
        edgeBoxes.emplace_back(QPointF(x0 - r, y0 - r), QPointF(x1 + r, y1 + r));
    }

    // The grid spans the middle of the waypoints (a few far outliers would make its cells useless), about
    // two waypoints to a cell; what lies beyond it falls into the rim cells.
    m_left = m_top = 0.0;
    m_cell = 1.0;
    m_columns = m_rows = 1;
    const std::size_t n = m_waypoints.size();
    if (n > 0) {
        std::vector<double> xs;
        std::vector<double> ys;
        xs.reserve(n);
        ys.reserve(n);
        for (const cWaypoint* w : m_waypoints) {
            xs.push_back(w->m_position.x);
            ys.push_back(w->m_position.y);
        }
        // Needs at least one value and reorders the vector. With 100 values the indices are 1.98
        // and 97.02 cut to 1 and 97.
        const auto quantile = [](std::vector<double>& v, double q) {
            const auto at = v.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
            std::nth_element(v.begin(), at, v.end());
            return *at;
        };
        const double x0 = quantile(xs, 0.02);
        const double x1 = quantile(xs, 0.98);
        const double y0 = quantile(ys, 0.02);
        const double y1 = quantile(ys, 0.98);
        const double width = x1 - x0;
        const double height = y1 - y0;
        constexpr int kMaxSide = 1024;
        const double cells = std::max(1.0, static_cast<double>(n) / 2.0);
        // 200 waypoints over 1000 by 400 want 100 cells, so a side of about 63.2, giving 16
        // columns and 7 rows.
        double cell = std::sqrt(width * height / cells);
        // Caps the grid's sides and rescues waypoints in a straight line: with width 2048 and
        // height 0 the root is 0, and 2048 / 1024 makes the cell 2.
        cell = std::max({cell, width / kMaxSide, height / kMaxSide});
        // With the middle waypoints all on one spot the cell is 0, and the single default cell
        // stays.
        if (Finite(cell) && cell > 0.0) {
            m_left = x0;
            m_top = y0;
            m_cell = cell;
            m_columns = static_cast<int>(std::clamp(std::floor(width / cell) + 1.0, 1.0, double{kMaxSide}));
            m_rows = static_cast<int>(std::clamp(std::floor(height / cell) + 1.0, 1.0, double{kMaxSide}));
        }
    }
    // No spread list here, so a waypoint is filed in every cell it touches, however large.
    Fill(m_waypointCells, waypointBoxes, nullptr);
    Fill(m_edgeCells, edgeBoxes, &m_longEdges);
}

// A counting sort in two passes: the first counts the entries of each cell, the second places
// them. Afterwards cell c owns items from start[c] up to, not including, start[c + 1].
void NetworkIndex::Fill(Cells& cells, const std::vector<QRectF>& boxes, std::vector<int>* spread) const {
    constexpr int kMaxCellsAcross = 32;
    const std::size_t count = static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_rows);
    cells.start.assign(count + 1, 0);
    cells.items.clear();
    std::vector<QRect> ranges(boxes.size());
    std::vector<bool> listed(boxes.size(), true);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const QRectF& b = boxes[i];
        ranges[i] = QRect(QPoint(Column(b.left()), Row(b.top())), QPoint(Column(b.right()), Row(b.bottom())));
        // A box over 8 by 5 cells goes to the spread list instead of into 40 cells; one over 4 by
        // 8 is still filed.
        if (spread != nullptr && ranges[i].width() * ranges[i].height() > kMaxCellsAcross) {
            spread->push_back(static_cast<int>(i));
            listed[i] = false;
            continue;
        }
        for (int r = ranges[i].top(); r <= ranges[i].bottom(); ++r) {
            for (int c = ranges[i].left(); c <= ranges[i].right(); ++c) {
                // Counted one place further on, so that the running sum gives starts: counts of 2,
                // 0 and 3 become 0, 2, 2, 5.
                ++cells.start[static_cast<std::size_t>(r) * m_columns + c + 1];
            }
        }
    }
    for (std::size_t c = 0; c < count; ++c) {
        cells.start[c + 1] += cells.start[c];
    }
    cells.items.resize(static_cast<std::size_t>(cells.start[count]));
    // The next free place in each cell; a copy, because start must survive the filling.
    std::vector<int> next(cells.start.begin(), cells.start.end() - 1);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!listed[i]) {
            continue;
        }
        for (int r = ranges[i].top(); r <= ranges[i].bottom(); ++r) {
            for (int c = ranges[i].left(); c <= ranges[i].right(); ++c) {
                // Boxes come in rising order, so the indices within a cell rise too.
                cells.items[static_cast<std::size_t>(next[static_cast<std::size_t>(r) * m_columns + c]++)] =
                    static_cast<int>(i);
            }
        }
    }
}

// Neighbouring cells of a row lie next to each other in items, so each row is one copy. A box over
// several cells comes out several times.
void NetworkIndex::Gather(const Cells& cells, const QRect& range, std::vector<int>& out) const {
    for (int r = range.top(); r <= range.bottom(); ++r) {
        const std::size_t first = static_cast<std::size_t>(r) * m_columns + range.left();
        const std::size_t last = static_cast<std::size_t>(r) * m_columns + range.right() + 1;
        out.insert(out.end(), cells.items.begin() + cells.start[first],
                   cells.items.begin() + cells.start[last]);
    }
}

// Gives candidates whose cells meet the rectangle, not exact hits. Both lists come out rising and
// without repeats on either path, so the order does not change with the view.
void NetworkIndex::Find(const QRectF& world, std::vector<int>& waypoints, std::vector<int>& edges) const {
    waypoints.clear();
    edges.clear();
    // Clamped as in Fill, so a view beyond the grid reads the rim cells, where outliers are filed.
    const QRect range(QPoint(Column(world.left()), Row(world.top())),
                      QPoint(Column(world.right()), Row(world.bottom())));
    const auto all = [](std::vector<int>& out, std::size_t n) {
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = static_cast<int>(i);
        }
    };
    // Most of the grid in sight: everything is looked at, in order, without sorting.
    if (2 * static_cast<std::size_t>(range.width()) * static_cast<std::size_t>(range.height()) >=
        static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_rows)) {
        // A grid of 16 by 7 comes here from 56 cells upwards, and a grid of one cell always does.
        all(waypoints, m_waypoints.size());
        all(edges, m_edges.size());
        return;
    }
    const auto sorted = [](std::vector<int>& v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    Gather(m_waypointCells, range, waypoints);
    sorted(waypoints);
    Gather(m_edgeCells, range, edges);
    // Long edges are in no cell, so they join every search, before the sort that puts them in
    // their place.
    edges.insert(edges.end(), m_longEdges.begin(), m_longEdges.end());
    sorted(edges);
}
