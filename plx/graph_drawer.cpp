#include "plx/graph_drawer.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "plx/draw_graph.h"

namespace plx {
namespace {

std::int32_t Truncate(double v) {
    // Saturate rather than overflow for coordinates far outside any picture.
    if (!(v > std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (v >= std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(v);
}

bool ReadBbNumber(std::istream& in, std::int32_t& value) {
    double v = 0;
    return static_cast<bool>(in >> v) && RoundToLayoutUnit(v, value);
}

// Unfilled shapes are drawn with the null brush for this one call.
template <typename Draw>
void WithFill(Surface& surface, bool filled, Draw draw) {
    const SurfaceObject displaced = filled ? 0 : surface.SelectObject(surface.GetNullBrush());
    draw();
    if (!filled) {
        surface.SelectObject(displaced);
    }
}

HatchStyle HatchOf(FillStyle fill) {
    switch (fill) {
        case FILL_STYLE_DIAG:
            return HATCH_DOWN_DIAGONAL;
        case FILL_STYLE_BACK_DIAG:
            return HATCH_UP_DIAGONAL;
        case FILL_STYLE_CROSS:
            return HATCH_CROSS;
        case FILL_STYLE_DIAG_CROSS:
            return HATCH_DIAGONAL_CROSS;
        case FILL_STYLE_HORZ:
            return HATCH_HORIZONTAL;
        default:
            return HATCH_VERTICAL;
    }
}

}  // namespace

GraphDrawer::~GraphDrawer() = default;

void GraphDrawer::ReadBoundingBox(DrawGraph& graph) {
    Subgraph* root = graph.Root();
    if (root == nullptr) {
        return;
    }
    std::string bb = root->GetAttributes().Ref("bb");
    for (char& c : bb) {
        if (c == ',') {
            c = ' ';
        }
    }
    std::istringstream in(bb);
    // The lower-left corner is honoured: Graphviz puts it at (0, 0), and then it changes nothing.
    std::int32_t* fields[] = {&m_bbLeft, &m_bbBottom, &m_bbRight, &m_bbTop};
    for (std::int32_t* field : fields) {
        if (!ReadBbNumber(in, *field)) {
            break;
        }
    }
}

Extent GraphDrawer::GetSize(DrawGraph& graph) {
    ReadBoundingBox(graph);
    const Point topRight = ToDevice(m_bbRight, m_bbBottom);
    return {topRight.x, topRight.y};
}

Point GraphDrawer::ToDevice(std::int32_t x, std::int32_t y) const {
    const double s = m_scale;
    return {Truncate((x * s) * 0.01 - (m_bbLeft * s) * 0.01),
            Truncate((s * m_bbTop) * 0.01 - (s * y) * 0.01)};
}

void GraphDrawer::Draw(Surface& surface, DrawGraph& graph) {
    std::vector<DrawInfo*> infos;
    graph.CollectDrawInfos(infos);
    const int saved = surface.SaveDC();
    ReadBoundingBox(graph);

    const double s = m_scale;
    surface.SetMapModeAnisotropic();
    surface.SetWindowOrg(0, 0);
    surface.SetViewportOrg(Truncate(-(s * m_bbLeft) * 0.01), Truncate((m_bbTop * s) * 0.01));
    surface.SetWindowExt(100, 100);
    surface.SetViewportExt(m_scale, -m_scale);

    for (DrawInfo* info : infos) {
        DrawCommands(surface, *info);
    }

    Replace(surface, m_pen, m_oldPen, 0);
    Replace(surface, m_brush, m_oldBrush, 0);
    Replace(surface, m_font, m_oldFont, 0);
    surface.RestoreDC(saved);
}

void GraphDrawer::DrawCommands(Surface& surface, DrawInfo& info) {
    const DrawStyle* applied = nullptr;
    for (auto& [type, command] : info.m_commands) {
        // Pen, brush and font are made once per run of commands that share a style; for most lists that is
        // once for the whole list.
        const DrawStyle& style = info.GetStyle(*command);
        if (applied == nullptr || !(style == *applied)) {
            ApplyStyle(surface, style);
            applied = &style;
        }
        switch (type) {
            case DRAW_CMD_ELLIPSE: {
                const auto& e = static_cast<const DrawCmdEllipse&>(*command);
                WithFill(surface, e.m_filled, [&] { surface.Ellipse(e.m_rect); });
                break;
            }
            case DRAW_CMD_POLYGON: {
                const auto& p = static_cast<const DrawCmdPolygon&>(*command);
                WithFill(surface, p.m_filled, [&] { surface.Polygon(p.m_points); });
                break;
            }
            case DRAW_CMD_POLYLINE:
                surface.Polyline(static_cast<const DrawCmdPolyline&>(*command).m_points);
                break;
            case DRAW_CMD_BEZIER:
                surface.PolyBezier(static_cast<const DrawCmdBezier&>(*command).m_points);
                break;
            case DRAW_CMD_TEXT:
                DrawText(surface, static_cast<DrawCmdText&>(*command));
                break;
            default:
                break;
        }
    }
}

void GraphDrawer::DrawText(Surface& surface, DrawCmdText& text) {
    surface.SetTextAlign(TEXT_ALIGN_LEFT);
    const bool measure = !text.m_extentKnown;
    std::int32_t left = 0, right = 0, height = 0;
    if (measure) {
        const Extent e = surface.GetTextExtent(text.m_text);
        left = text.m_x;
        right = text.m_x + e.cx;
        height = e.cy;
        if (text.m_justification == 0) {
            left -= e.cx / 2;
            right -= e.cx / 2;
        } else if (text.m_justification == 1) {
            left -= e.cx;
            right -= e.cx;
        }
    }
    TextAlign align = TEXT_ALIGN_LEFT;
    if (text.m_justification == 0) {
        align = TEXT_ALIGN_CENTER;
    } else if (text.m_justification == 1) {
        align = TEXT_ALIGN_RIGHT;
    }
    surface.SetTextAlign(align);
    surface.SetBkModeTransparent();
    const std::string_view bytes(text.m_text);
    surface.TextOut(text.m_x, text.m_y, bytes.substr(0, bytes.find('\0')));
    if (measure) {
        const std::int32_t ascent = surface.GetTextAscent();
        text.m_extent = {left, text.m_y - height + ascent, right, text.m_y + ascent};
        text.m_extentKnown = true;
    }
}

void GraphDrawer::Replace(Surface& surface, SurfaceObject& object, SurfaceObject& old, SurfaceObject made) {
    if (object != 0) {
        surface.SelectObject(old);
        surface.DeleteObject(object);
        object = 0;
        old = 0;
    }
    if (made != 0) {
        object = made;
        old = surface.SelectObject(made);
    }
}

void GraphDrawer::ApplyStyle(Surface& surface, const DrawStyle& style) {
    PenStyle penStyle = style.m_penStyle;
    if (penStyle < PEN_STYLE_SOLID || penStyle > PEN_STYLE_NULL) {
        penStyle = PEN_STYLE_SOLID;
    }
    Replace(surface, m_pen, m_oldPen, surface.CreatePen({penStyle, style.m_penWidth, style.m_penColor}));

    BrushSpec brush;
    brush.color = style.m_fillColor;
    if (style.m_fillStyle == FILL_STYLE_SOLID) {
        brush.kind = BRUSH_SOLID;
    } else if (style.m_fillStyle >= FILL_STYLE_DIAG && style.m_fillStyle <= FILL_STYLE_VERT) {
        brush.kind = BRUSH_HATCHED;
        brush.hatch = HatchOf(style.m_fillStyle);
    } else {
        brush.kind = BRUSH_HOLLOW;
    }
    Replace(surface, m_brush, m_oldBrush, surface.CreateBrush(brush));

    FontSpec font;
    font.height = -MulDiv(style.m_fontSize, surface.GetVerticalResolution(), 72);
    const bool bold = style.m_fontStyle == FONT_STYLE_BOLD || style.m_fontStyle == FONT_STYLE_BOLD_ITALIC;
    font.weight = bold ? 700 : 400;
    font.italic = style.m_fontStyle == FONT_STYLE_ITALIC || style.m_fontStyle == FONT_STYLE_BOLD_ITALIC;
    font.family = style.m_fontFamily >= FONT_FAMILY_DECORATIVE && style.m_fontFamily <= FONT_FAMILY_SWISS
                      ? style.m_fontFamily
                      : FONT_FAMILY_ROMAN;
    font.faceName = style.m_fontName.substr(0, 31);
    Replace(surface, m_font, m_oldFont, surface.CreateFont(font));

    surface.SetTextColor(style.m_fontColor);
    surface.SetBkModeTransparent();
}

}  // namespace plx
