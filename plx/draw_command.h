#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plx/draw_geometry.h"

namespace plx {

// Type codes of the commands in a DrawInfo.
enum DrawCmdType : std::int32_t {
    DRAW_CMD_ELLIPSE = 0,
    DRAW_CMD_POLYGON = 1,
    DRAW_CMD_POLYLINE = 2,
    DRAW_CMD_BEZIER = 3,
    DRAW_CMD_TEXT = 4,
    DRAW_CMD_IMAGE = 5,
};

class DrawCmd {
public:
    virtual ~DrawCmd() = default;
    virtual std::unique_ptr<DrawCmd> Clone() const = 0;
    virtual Rect GetBounds() const = 0;
    virtual bool HitTest(Point point, std::int32_t tolerance) const = 0;

    // Which of its list's styles the command is drawn with (the xdot style operations before it decide).
    std::int32_t m_styleIndex = 0;

protected:
    DrawCmd() = default;
    DrawCmd(const DrawCmd&) = default;
    DrawCmd& operator=(const DrawCmd&) = default;
};

class DrawCmdEllipse : public DrawCmd {
public:
    DrawCmdEllipse(Rect rect, bool filled) : m_rect(rect), m_filled(filled) {}
    std::unique_ptr<DrawCmd> Clone() const override { return std::make_unique<DrawCmdEllipse>(*this); }
    Rect GetBounds() const override { return m_rect; }
    bool HitTest(Point point, std::int32_t tolerance) const override;

    Rect m_rect;
    bool m_filled;
};

// Bounds of a point sequence: smallest x and y, largest x and y; no points keep Rect::Inverted().
Rect BoundsOf(const std::vector<Point>& points);

class DrawCmdPolygon : public DrawCmd {
public:
    DrawCmdPolygon(std::vector<Point> points, bool filled)
        : m_points(std::move(points)), m_bounds(BoundsOf(m_points)), m_filled(filled) {}
    std::unique_ptr<DrawCmd> Clone() const override { return std::make_unique<DrawCmdPolygon>(*this); }
    Rect GetBounds() const override { return m_bounds; }
    bool HitTest(Point point, std::int32_t tolerance) const override;

    std::vector<Point> m_points;
    Rect m_bounds;
    bool m_filled;
};

class DrawCmdPolyline : public DrawCmd {
public:
    explicit DrawCmdPolyline(std::vector<Point> points)
        : m_points(std::move(points)), m_bounds(BoundsOf(m_points)) {}
    std::unique_ptr<DrawCmd> Clone() const override { return std::make_unique<DrawCmdPolyline>(*this); }
    Rect GetBounds() const override { return m_bounds; }
    bool HitTest(Point point, std::int32_t tolerance) const override;

    std::vector<Point> m_points;
    Rect m_bounds;
};

// Control points of joined cubic segments: 1 + 3k points. Filled ("b" in xdot) closes the curve and paints
// its inside, as Graphviz draws rounded boxes, wedges and round shapes.
class DrawCmdBezier : public DrawCmd {
public:
    explicit DrawCmdBezier(std::vector<Point> points, bool filled = false)
        : m_bounds(BoundsOf(points)), m_points(std::move(points)), m_filled(filled) {}
    std::unique_ptr<DrawCmd> Clone() const override { return std::make_unique<DrawCmdBezier>(*this); }
    Rect GetBounds() const override { return m_bounds; }
    bool HitTest(Point point, std::int32_t tolerance) const override;

    Rect m_bounds;
    std::vector<Point> m_points;
    bool m_filled;
};

// Text anchored on its baseline at (x, y); justification -1 left, 0 centre, 1 right. The extent is known only
// once the text has been drawn and measured.
class DrawCmdText : public DrawCmd {
public:
    DrawCmdText(std::int32_t x, std::int32_t y, std::string text, std::int32_t justification,
                std::int32_t width = 0)
        : m_x(x), m_y(y), m_text(std::move(text)), m_justification(justification), m_width(width) {}
    std::unique_ptr<DrawCmd> Clone() const override { return std::make_unique<DrawCmdText>(*this); }
    Rect GetBounds() const override { return m_extent; }
    bool HitTest(Point point, std::int32_t tolerance) const override;

    std::int32_t m_x;
    std::int32_t m_y;
    std::string m_text;
    std::int32_t m_justification;
    std::int32_t m_width;  // the width the layout measured the text at, in layout units; 0 when unknown
    Rect m_extent;
    bool m_extentKnown = false;
};

// A picture from a file ("I" in xdot), filling its rectangle: lower-left corner (left, top) in layout
// coordinates, then (right, bottom) the far corner. The name is the file as the graph gives it; the drawer
// looks it up.
class DrawCmdImage : public DrawCmd {
public:
    DrawCmdImage(Rect rect, std::string name) : m_rect(rect), m_name(std::move(name)) {}
    std::unique_ptr<DrawCmd> Clone() const override { return std::make_unique<DrawCmdImage>(*this); }
    Rect GetBounds() const override { return m_rect; }
    bool HitTest(Point point, std::int32_t tolerance) const override;

    Rect m_rect;
    std::string m_name;
};

}  // namespace plx
