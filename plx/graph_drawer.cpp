#include "plx/graph_drawer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "plx/color.h"
#include "plx/draw_graph.h"
#include "plx/image_file.h"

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
    const AttribList& attributes = root->GetAttributes();
    ReadPad(attributes.Get("pad"));
    m_imagePath = attributes.Get("imagepath");
    // Graphviz's rules: "rotate" 90, "landscape" true, an "orientation" that starts with l or L.
    const std::string landscape = attributes.Get("landscape");
    const std::string orientation = attributes.Get("orientation");
    m_landscape = TextToInt(attributes.Get("rotate")) == 90 || landscape == "true" || landscape == "yes" ||
                  TextToInt(landscape) != 0 || orientation.starts_with('l') || orientation.starts_with('L');
}

std::int32_t GraphDrawer::UprightWidth() const {
    return Truncate(((static_cast<double>(m_bbRight) - m_bbLeft) + 2.0 * m_padX) * m_scale * 0.01);
}

void GraphDrawer::ReadPad(std::string pad) {
    m_padX = m_padY = kDefaultPad;
    if (pad.empty()) {
        return;
    }
    for (char& c : pad) {
        if (c == ',') {
            c = ' ';
        }
    }
    // Inches, one value for both sides or "x,y"; anything unreadable or out of reason keeps the default.
    std::istringstream in(pad);
    double x = 0, y = 0;
    if (!(in >> x) || !std::isfinite(x) || x < 0 || x > 100) {
        return;
    }
    if (!(in >> y) || !std::isfinite(y) || y < 0 || y > 100) {
        y = x;
    }
    m_padX = static_cast<std::int32_t>(std::lround(x * 72));
    m_padY = static_cast<std::int32_t>(std::lround(y * 72));
}

Extent GraphDrawer::GetSize(DrawGraph& graph) {
    ReadBoundingBox(graph);
    if (m_bbRight == m_bbLeft && m_bbTop == m_bbBottom) {
        return {0, 0};  // no picture, and no frame around it
    }
    const double s = m_scale;
    const Extent upright{UprightWidth(),
                         Truncate(((static_cast<double>(m_bbTop) - m_bbBottom) + 2.0 * m_padY) * s * 0.01)};
    return m_landscape ? Extent{upright.cy, upright.cx} : upright;
}

Point GraphDrawer::ToDevice(std::int32_t x, std::int32_t y) const {
    const double s = m_scale;
    const Point upright{Truncate(((x - static_cast<double>(m_bbLeft)) + m_padX) * s * 0.01),
                        Truncate(((static_cast<double>(m_bbTop) - y) + m_padY) * s * 0.01)};
    return m_landscape ? Point{upright.y, UprightWidth() - upright.x} : upright;
}

void GraphDrawer::Draw(Surface& surface, DrawGraph& graph) {
    std::vector<DrawInfo*> infos;
    graph.CollectDrawInfos(infos);
    const int saved = surface.SaveDC();
    ReadBoundingBox(graph);

    const double s = m_scale;
    surface.SetMapModeAnisotropic();
    surface.SetWindowOrg(0, 0);
    surface.SetViewportOrg(Truncate((m_padX - static_cast<double>(m_bbLeft)) * s * 0.01),
                           Truncate((m_bbTop + static_cast<double>(m_padY)) * s * 0.01));
    surface.SetWindowExt(100, 100);
    surface.SetViewportExt(m_scale, -m_scale);
    if (m_landscape) {
        surface.SetQuarterTurn(UprightWidth());
    }

    PaintBackground(surface, graph);
    // A view shows a part of a large diagram: lists wholly outside what the surface can show are skipped.
    Rect visible;
    const bool cull = surface.GetClipBox(visible);
    for (DrawInfo* info : infos) {
        if (!cull || MayShow(*info, visible)) {
            DrawCommands(surface, *info);
        }
    }

    Replace(surface, m_pen, m_oldPen, 0);
    Replace(surface, m_brush, m_oldBrush, 0);
    Replace(surface, m_font, m_oldFont, 0);
    surface.RestoreDC(saved);
}

bool GraphDrawer::MayShow(const DrawInfo& info, const Rect& visible) {
    // Generous bounds: a text by its anchor, its width either way and two font sizes up and down (its extent
    // is known only once drawn); every command grown by its pen width and an arrowhead's reach.
    std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const auto& [type, command] : info.m_commands) {
        const DrawStyle& style = info.GetStyle(*command);
        std::int64_t l, t, r, b;
        if (type == DRAW_CMD_TEXT) {
            const auto& text = static_cast<const DrawCmdText&>(*command);
            const std::int64_t width = text.m_width > 0 ? text.m_width : std::int64_t{8} * style.m_fontSize;
            const std::int64_t size = 2 * std::int64_t{std::max(style.m_fontSize, 1)};
            l = std::int64_t{text.m_x} - width;
            r = std::int64_t{text.m_x} + width;
            t = std::int64_t{text.m_y} - size;
            b = std::int64_t{text.m_y} + size;
        } else {
            const Rect bounds = command->GetBounds();
            if (bounds.left > bounds.right || bounds.top > bounds.bottom) {
                continue;  // no points
            }
            l = bounds.left, t = bounds.top, r = bounds.right, b = bounds.bottom;
        }
        const std::int64_t reach = 10 + std::max(style.m_penWidth, 0);
        left = std::min(left, l - reach);
        top = std::min(top, t - reach);
        right = std::max(right, r + reach);
        bottom = std::max(bottom, b + reach);
    }
    return left <= right && left <= visible.right && right >= visible.left && top <= visible.bottom &&
           bottom >= visible.top;
}

void GraphDrawer::PaintBackground(Surface& surface, DrawGraph& graph) {
    // The graph's own drawing paints its background within "bb"; Graphviz paints the whole picture, its
    // frame around "bb" too.
    Subgraph* root = graph.Root();
    const auto& attributes = root->GetAttributes();
    const auto it = attributes.find("bgcolor");
    if (it == attributes.end()) {
        return;
    }
    const std::string_view text = FirstColorOfList(it->second);
    if (text.empty() || IsInvisibleColor(text)) {
        return;
    }
    // A gradient background goes on across the frame, as Graphviz's does; only its part within "bb" is in
    // the graph's own drawing.
    std::optional<Gradient> gradient;
    if (auto* drawRoot = dynamic_cast<DrawSubgraph*>(root); drawRoot != nullptr && drawRoot->m_drawInfos.contains(0)) {
        const DrawInfo& own = drawRoot->GetDrawInfo(0);
        for (const auto& [type, command] : own.m_commands) {
            if (type == DRAW_CMD_POLYGON && static_cast<const DrawCmdPolygon&>(*command).m_filled) {
                gradient = own.GetStyle(*command).m_fillGradient;
                break;
            }
        }
    }
    const SurfaceObject pen = surface.CreatePen({PEN_STYLE_NULL, 0, 0});
    const SurfaceObject brush =
        surface.CreateBrush({BRUSH_SOLID, HATCH_DOWN_DIAGONAL, ParseColor(text), std::move(gradient)});
    const SurfaceObject oldPen = surface.SelectObject(pen);
    const SurfaceObject oldBrush = surface.SelectObject(brush);
    // Saturating: a "bb" at the ends of the integer range must not overflow with the frame added.
    const auto add = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{a} + b, INT32_MIN, INT32_MAX));
    };
    const std::int32_t left = add(m_bbLeft, -m_padX), right = add(m_bbRight, m_padX);
    const std::int32_t bottom = add(m_bbBottom, -m_padY), top = add(m_bbTop, m_padY);
    const Point frame[] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
    surface.Polygon(frame);
    surface.SelectObject(oldPen);
    surface.SelectObject(oldBrush);
    surface.DeleteObject(pen);
    surface.DeleteObject(brush);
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
            case DRAW_CMD_BEZIER: {
                const auto& b = static_cast<const DrawCmdBezier&>(*command);
                if (b.m_filled) {
                    surface.FilledBezier(b.m_points);
                } else {
                    surface.PolyBezier(b.m_points);
                }
                break;
            }
            case DRAW_CMD_TEXT:
                DrawText(surface, static_cast<DrawCmdText&>(*command), !style.m_fontInvisible);
                break;
            case DRAW_CMD_IMAGE:
                DrawImage(surface, static_cast<const DrawCmdImage&>(*command));
                break;
            default:
                break;
        }
    }
}

void GraphDrawer::DrawText(Surface& surface, DrawCmdText& text, bool visible) {
    surface.SetTextAlign(TEXT_ALIGN_LEFT);
    const bool measure = !text.m_extentKnown;
    std::int32_t left = 0, right = 0, height = 0;
    // The text fills the width the layout measured, so it fits the shape the layout made for it whatever
    // face the surface finds for the font.
    surface.SetTextWidth(text.m_width);
    if (measure) {
        Extent e = surface.GetTextExtent(text.m_text);
        if (text.m_width > 0) {
            e.cx = text.m_width;
        }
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
    if (visible) {
        surface.TextOut(text.m_x, text.m_y, bytes.substr(0, bytes.find('\0')));
    }
    if (measure) {
        const std::int32_t ascent = surface.GetTextAscent();
        text.m_extent = {left, text.m_y - height + ascent, right, text.m_y + ascent};
        text.m_extentKnown = true;
    }
}

void GraphDrawer::DrawImage(Surface& surface, const DrawCmdImage& image) {
    const ImageFile file = FindImageFile(image.m_name, m_imagePath, m_imageFolder);
    std::string reason = file.reason;
    if (!file.path.empty() && !surface.DrawImage(image.m_rect, file.path, reason)) {
        reason = "picture \"" + image.m_name + "\": " + reason;
    } else if (!file.path.empty()) {
        return;
    }
    NoteImageProblem(std::move(reason));
}

void GraphDrawer::NoteImageProblem(std::string problem) {
    // Every paint draws the same pictures again: each problem is told once, and only so many.
    constexpr std::size_t kMaxProblems = 32;
    if (m_imageProblems.size() < kMaxProblems &&
        std::find(m_imageProblems.begin(), m_imageProblems.end(), problem) == m_imageProblems.end()) {
        m_imageProblems.push_back(std::move(problem));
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
        brush.gradient = style.m_fillGradient;
    } else if (style.m_fillStyle >= FILL_STYLE_DIAG && style.m_fillStyle <= FILL_STYLE_VERT) {
        brush.kind = BRUSH_HATCHED;
        brush.hatch = HatchOf(style.m_fillStyle);
    } else {
        brush.kind = BRUSH_HOLLOW;
    }
    Replace(surface, m_brush, m_oldBrush, surface.CreateBrush(brush));

    FontSpec font;
    // Layout units are points and the layout measured its text at that scale: a font of n points is n
    // logical units high, and the mapping takes it to the device like every other length. Converting by the
    // surface's pixels per inch on top would draw every label a third larger on a 96-dpi screen.
    font.height = -style.m_fontSize;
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
