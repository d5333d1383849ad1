#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QRgb>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;
class cWaypoint;
class cWaypointNetwork;

// One figure of the network view as the painter draws it: up to three shapes with whole-pixel corners,
// drawn in order. A waypoint is its circle, its arrow head and its line; an edge its line and its head.
struct NetworkShape {
    enum Kind : std::uint8_t { kEllipse, kTriangle, kLine, kPoint };
    Kind kind = kLine;
    std::uint8_t width = 1;
    QRgb pen = 0;
    QRgb brush = 0;
    QPoint p[3];  // an ellipse's rectangle is p[0] (top left) to p[1] (bottom right)
};

struct NetworkFigure {
    NetworkShape shapes[3];
    int count = 0;

    void AddEllipse(const QRect& box, QRgb outline, QRgb fill, int width);
    void AddTriangle(const QPoint (&points)[3], QRgb colour, int width);
    void AddLine(const QPoint& a, const QPoint& b, QRgb colour, int width);
    void AddPoint(const QPoint& at, QRgb colour, int width);
    // Every pixel the figure can touch, pens and caps included.
    QRect Bounds() const;
};

// The figure drawn with `dc`, one painter call a shape, as the view has always drawn it.
void DrawFigure(QPainter& dc, const NetworkFigure& figure);

// The pixels of an RGB32 image that figures may be stamped onto directly: `rect`, in drawing coordinates,
// is the part of the drawing the image holds, `ratio` device pixels to a drawing pixel each way (a whole
// number, so that a figure moved by whole drawing pixels moves by whole device pixels and looks the same).
struct StampTarget {
    uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    QRect rect;
    int ratio = 1;
};

// Rasterised figures kept by their shape, so that the thousands of alike figures of a regular network are
// copied rather than stroked each time. A figure's pixels depend only on its shapes relative to its corner
// (every corner is a whole pixel and nothing is antialiased), so a copy equals a fresh drawing pixel for
// pixel. A shape met once is drawn; met again, it is rasterised once and copied from then on.
class FigureStamps {
public:
    void Draw(QPainter& dc, const NetworkFigure& figure, const StampTarget* target);
    void Clear();
    std::size_t size() const { return m_stamps.size(); }

private:
    struct Run {
        int dy;
        int dx;
        int length;
        std::size_t first;  // into pixels
    };
    struct Stamp {
        enum State : std::uint8_t { kSeen, kMade, kDirect } state = kSeen;
        QPoint offset;  // of the stamp's corner from the figure's bounds' corner
        std::vector<Run> runs;
        std::vector<QRgb> pixels;
    };
    void Make(Stamp& stamp, const NetworkFigure& figure, const QRect& bounds, int ratio);

    std::unordered_map<std::string, Stamp> m_stamps;
    std::size_t m_pixels = 0;
    std::string m_key;
};

// The waypoints and edges of a network in the order the view draws them, with a grid over the world to
// find those in a part of it without visiting the rest. Waypoints whose position or radius is not finite,
// and the edges that meet them, are left out: they have nowhere to be drawn.
class NetworkIndex {
public:
    struct Edge {
        const cWaypoint* source;
        const cWaypoint* destination;
        bool open;
    };

    // Whether the index was built from this network as it is now.
    bool IsOf(const cWaypointNetwork* network, std::uint64_t revision) const;
    void Build(const cWaypointNetwork* network, std::uint64_t revision);

    const std::vector<const cWaypoint*>& Waypoints() const { return m_waypoints; }
    const std::vector<Edge>& Edges() const { return m_edges; }
    // The indices, in drawing order, of the waypoints and edges whose box (in world units, the waypoints'
    // radius included) may meet `world`; never fewer than do.
    void Find(const QRectF& world, std::vector<int>& waypoints, std::vector<int>& edges) const;

private:
    struct Cells {
        std::vector<int> start;  // per cell, into items; one more than there are cells
        std::vector<int> items;
    };
    // The cell column (or row) holding the world coordinate v, held within the grid.
    int Column(double v) const;
    int Row(double v) const;
    void Fill(Cells& cells, const std::vector<QRectF>& boxes, std::vector<int>* spread) const;
    void Gather(const Cells& cells, const QRect& range, std::vector<int>& out) const;

    const cWaypointNetwork* m_network = nullptr;
    std::uint64_t m_revision = 0;
    std::size_t m_size = 0;
    bool m_built = false;
    std::vector<const cWaypoint*> m_waypoints;
    std::vector<Edge> m_edges;
    double m_left = 0.0;
    double m_top = 0.0;
    double m_cell = 1.0;
    int m_columns = 1;
    int m_rows = 1;
    Cells m_waypointCells;
    Cells m_edgeCells;
    std::vector<int> m_longEdges;  // across too many cells to list in each; always looked at
};
