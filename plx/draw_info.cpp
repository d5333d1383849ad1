#include "plx/draw_info.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "plx/attrib_list.h"
#include "plx/color.h"

namespace plx {
namespace {

// Plain comparisons keep the result independent of the locale and defined for negative char
// values, which std::isspace does not accept.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the items of an xdot operation list. Graphviz writes its numbers with up to two decimals; they are
// rounded to the nearest layout unit. Every failure ends the list: the caller keeps what it completed.
class XdotReader {
public:
    // The reader keeps only a view, so the text has to outlive it.
    explicit XdotReader(std::string_view text) : m_text(text) {}

    // Skips blanks as a side effect. Next() has no bounds check of its own and relies on this
    // having just returned false.
    bool AtEnd() {
        SkipBlanks();
        return m_pos >= m_text.size();
    }
    char Next() { return m_text[m_pos++]; }
    std::size_t Remaining() const { return m_text.size() - m_pos; }

    // Finds the extent of the number by hand, then converts it. On failure the value is left alone
    // and the position goes back to where the number would have begun, after the blanks. Forms
    // such as ".5" and "5." are accepted, a lone sign or point is not.
    bool ReadNumber(double& value) {
        SkipBlanks();
        const std::size_t start = m_pos;
        std::size_t p = m_pos;
        bool negative = false;
        if (p < m_text.size() && (m_text[p] == '-' || m_text[p] == '+')) {
            negative = m_text[p] == '-';
            ++p;
        }
        const std::size_t digits = p;
        while (p < m_text.size() && IsDigit(m_text[p])) {
            ++p;
        }
        bool any = p > digits;
        if (p < m_text.size() && m_text[p] == '.') {
            const std::size_t frac = ++p;
            while (p < m_text.size() && IsDigit(m_text[p])) {
                ++p;
            }
            any = any || p > frac;
        }
        if (!any) {
            m_pos = start;
            return false;
        }
        // An exponent only when digits follow, so that a letter after a number is never swallowed.
        if (p < m_text.size() && (m_text[p] == 'e' || m_text[p] == 'E')) {
            std::size_t q = p + 1;
            if (q < m_text.size() && (m_text[q] == '-' || m_text[q] == '+')) {
                ++q;
            }
            if (q < m_text.size() && IsDigit(m_text[q])) {
                while (q < m_text.size() && IsDigit(m_text[q])) {
                    ++q;
                }
                p = q;
            }
        }
        double v = 0;
        // The conversion starts after the sign because from_chars takes no leading plus; the minus
        // is put back below. A number too large for a double, such as "1e999", comes back as an
        // error and fails the read.
        const auto [end, ec] = std::from_chars(m_text.data() + digits, m_text.data() + p, v);
        if (ec != std::errc() || !std::isfinite(v)) {
            m_pos = start;
            return false;
        }
        (void)end;
        value = negative ? -v : v;
        m_pos = p;
        return true;
    }

    // Halves round away from zero, so "2.5" gives 3 and "-2.5" gives -3. A number outside the
    // 32-bit range fails, though the position has by then moved past it.
    bool ReadInt(std::int32_t& value) {
        double v = 0;
        return ReadNumber(v) && RoundToLayoutUnit(v, value);
    }

    // A count of items still to come; each takes at least one character, so a larger count is broken output.
    bool ReadCount(std::size_t& count) {
        std::int32_t n = 0;
        // Checking against the remaining text also bounds the memory that ReadPoints reserves: a
        // count of 2000000000 in a short text is refused before anything is allocated.
        if (!ReadInt(n) || n < 0 || static_cast<std::size_t>(n) > Remaining()) {
            return false;
        }
        count = static_cast<std::size_t>(n);
        return true;
    }

    // On failure the points read so far stay in the vector, and the callers drop it whole.
    bool ReadPoints(std::vector<Point>& points) {
        std::size_t n = 0;
        if (!ReadCount(n)) {
            return false;
        }
        points.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            Point p;
            if (!ReadInt(p.x) || !ReadInt(p.y)) {
                return false;
            }
            points.push_back(p);
        }
        return true;
    }

    // "n -bytes": the count, the next non-blank character (the minus sign in xdot; any is taken) and exactly
    // n bytes, blanks included.
    bool ReadCountedString(std::string& text) {
        std::size_t n = 0;
        if (!ReadCount(n) || AtEnd()) {
            return false;
        }
        // For "3 -red" the count is 3, this step passes the minus sign, and the next three bytes
        // give "red". The length counts bytes, not characters, so text outside ASCII takes more
        // than one per letter.
        ++m_pos;
        if (n > Remaining()) {
            return false;
        }
        text.assign(m_text.substr(m_pos, n));
        m_pos += n;
        return true;
    }

private:
    void SkipBlanks() {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) {
            ++m_pos;
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// A gradient of a "C" operation: linear "[x0 y0 x1 y1 n stops]" or radial "(x0 y0 r0 x1 y1 r1 n stops)", each
// stop "v n -colour". None when it cannot be read whole.
std::optional<Gradient> ReadGradient(std::string_view text) {
    Gradient gradient;
    // The text must not be empty; ReadOperationColor looks at its first character before calling.
    gradient.radial = text.front() == '(';
    XdotReader in(text.substr(1));
    double* coordinates[] = {&gradient.x0, &gradient.y0, &gradient.r0,
                             &gradient.x1, &gradient.y1, &gradient.r1};
    // The array follows the radial order, and a linear gradient skips both radii. "[0 0 0 36 2 0 7
    // -#ffffff 1 7 -#000000]" thus gives the line from (0, 0) to (0, 36) with two stops, at 0 and
    // 1. The closing bracket is not looked at.
    for (double* c : coordinates) {
        if (!gradient.radial && (c == &gradient.r0 || c == &gradient.r1)) {
            continue;
        }
        if (!in.ReadNumber(*c)) {
            return std::nullopt;
        }
    }
    std::size_t stops = 0;
    // A gradient without stops is refused because ReadOperationColor takes the colour of the first
    // one.
    if (!in.ReadCount(stops) || stops == 0) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < stops; ++i) {
        double position = 0;
        std::string color;
        if (!in.ReadNumber(position) || !in.ReadCountedString(color)) {
            return std::nullopt;
        }
        gradient.stops.emplace_back(std::clamp(position, 0.0, 1.0), ParseColor(color));
    }
    return gradient;
}

// The colour of a "c" or "C" operation (a gradient's first colour); false for one that draws nothing
// ("#rrggbb00", "transparent").
bool ReadOperationColor(const std::string& text, Color& color, std::optional<Gradient>& gradient) {
    gradient.reset();
    if (!text.empty() && (text.front() == '[' || text.front() == '(')) {
        gradient = ReadGradient(text);
        // An unreadable gradient counts as invisible; the 0 only gives the colour a defined value.
        color = gradient ? gradient->stops.front().second : 0;
        return gradient.has_value();
    }
    color = ParseColor(text);
    return !IsInvisibleColor(text);
}

// Each operation sets only its own part of the overlay, so "bold" followed by "dashed" gives a
// dashed line of width 2. Names not handled here change nothing.
void ApplyStyleOperation(const std::string& text, StyleOverlay& overlay) {
    if (text == "solid" || text == "dashed" || text == "dotted") {
        overlay.m_hasPenStyle = true;
        overlay.m_penStyle = text == "solid"    ? PEN_STYLE_SOLID
                             : text == "dashed" ? PEN_STYLE_DASH
                                                : PEN_STYLE_DOT;
    } else if (text == "invis" || text == "invisible") {
        overlay.m_hasPenStyle = true;
        overlay.m_penStyle = PEN_STYLE_NULL;
    } else if (text == "bold") {
        overlay.m_hasPenWidth = true;
        overlay.m_penWidth = 2;  // what Graphviz means by bold
    } else if (text.starts_with("setlinewidth(")) {
        // Skips the 13 characters of "setlinewidth(". The number ends at the closing bracket, and
        // "setlinewidth(2.5)" gives 3 after rounding; without a readable number the width stays as
        // it was.
        XdotReader in(std::string_view(text).substr(13));
        std::int32_t width = 0;
        if (in.ReadInt(width)) {
            overlay.m_hasPenWidth = true;
            overlay.m_penWidth = width;
        }
    }
    // "filled", "rounded" and the like are already in the shape of the commands.
}

}  // namespace

DrawInfo::DrawInfo(const DrawInfo& other)
    : m_bounds(other.m_bounds),
      m_boundsEmpty(other.m_boundsEmpty),
      m_kind(other.m_kind),
      m_owner(other.m_owner),
      m_index(other.m_index),
      m_style(other.m_style),
      m_overlays(other.m_overlays),
      m_styles(other.m_styles),
      m_readStyles(other.m_readStyles) {
    // The commands are held by unique_ptr, so each one is cloned. The owner pointer is copied as
    // it is, and the copy still names the same object.
    m_commands.reserve(other.m_commands.size());
    for (const auto& [type, command] : other.m_commands) {
        m_commands.emplace_back(type, command->Clone());
    }
}

DrawInfo& DrawInfo::operator=(const DrawInfo& other) {
    if (this != &other) {
        // Copying into a temporary first leaves this list unchanged if a clone throws. The
        // assignment that follows picks the move operator, so it does not call this one again.
        DrawInfo copy(other);
        *this = std::move(copy);
    }
    return *this;
}

DrawInfo::~DrawInfo() {
    Clear();
}

void DrawInfo::Clear() {
    while (!m_commands.empty()) {
        m_commands.pop_back();
    }
    m_bounds = Rect{};
    m_boundsEmpty = true;
}

const DrawStyle& DrawInfo::GetStyle(const DrawCmd& command) const {
    if (m_styles.empty()) {
        return m_style;
    }
    // The index is forced into range: a negative one gives the first style, one past the end the
    // last. Before Setup has resolved any styles, the list's own style serves.
    const std::size_t i = static_cast<std::size_t>(std::max(command.m_styleIndex, 0));
    return m_styles[std::min(i, m_styles.size() - 1)];
}

void DrawInfo::Recolor(const std::optional<Color>& pen, const std::optional<Color>& fill,
                       const std::optional<Color>& font) {
    // The snapshot is taken once, before the first change, with m_style at index 0 and m_styles[i]
    // at i + 1. Later calls start from it again, so colours do not build up from call to call.
    if (m_readStyles.empty()) {
        m_readStyles.reserve(m_styles.size() + 1);
        m_readStyles.push_back(m_style);
        m_readStyles.insert(m_readStyles.end(), m_styles.begin(), m_styles.end());
    }
    const auto recolored = [&](DrawStyle style) {
        style.m_penColor = pen.value_or(style.m_penColor);
        if (fill) {
            style.m_fillColor = *fill;
            // The gradient is dropped along with the read fill, so that the plain colour given
            // replaces it.
            style.m_fillGradient.reset();
        }
        style.m_fontColor = font.value_or(style.m_fontColor);
        return style;
    };
    m_style = recolored(m_readStyles.front());
    for (std::size_t i = 0; i < m_styles.size(); ++i) {
        m_styles[i] = recolored(m_readStyles[i + 1]);
    }
}

void DrawInfo::Setup(const AttribList& attributes, std::string_view attributeName) {
    DrawStyle base;
    base.SetFromAttributes(attributes, attributeName, m_kind);
    Setup(attributes, attributeName, base);
}

void DrawInfo::Setup(const AttribList& attributes, std::string_view attributeName, const DrawStyle& base) {
    if (const auto it = attributes.find(attributeName); it != attributes.end()) {
        // Parsing has to come first, as it fills the overlays that are resolved below. Without the
        // attribute no text is parsed.
        ParseXdot(it->second);
    }
    // The snapshot belongs to the former styles. If kept, the next Recolor would bring back their
    // colours and could index past its end when there are more styles now.
    m_readStyles.clear();
    m_styles.clear();
    m_styles.reserve(m_overlays.size());
    for (const StyleOverlay& overlay : m_overlays) {
        m_styles.push_back(overlay.Apply(base, attributes, attributeName));
    }
    m_style = m_commands.empty() ? base : GetStyle(*m_commands.front().second);
}

void DrawInfo::AddCommand(std::int32_t type, std::unique_ptr<DrawCmd> command, const StyleOverlay& overlay) {
    // Only the latest overlay is compared, so a run of commands shares one entry, while a return
    // to an earlier style makes a new one: red, red, blue, red gives the indices 0, 0, 1, 2.
    if (m_overlays.empty() || !(m_overlays.back() == overlay)) {
        m_overlays.push_back(overlay);
    }
    command->m_styleIndex = static_cast<std::int32_t>(m_overlays.size() - 1);

    // The bounds and the style index are dealt with before the command is moved into the list,
    // after which this pointer is null.
    const Rect b = command->GetBounds();
    if (m_boundsEmpty) {
        m_bounds = b;
        m_boundsEmpty = false;
    } else {
        // Empty means no extent in either direction; a level line, with width but no height, still
        // counts. An empty rectangle does not stretch the bounds and gives way to the next
        // command's.
        const auto empty = [](const Rect& r) { return r.right == r.left && r.bottom == r.top; };
        if (empty(m_bounds)) {
            m_bounds = b;
        } else if (!empty(b)) {
            m_bounds.left = std::min(m_bounds.left, b.left);
            m_bounds.top = std::min(m_bounds.top, b.top);
            m_bounds.right = std::max(m_bounds.right, b.right);
            m_bounds.bottom = std::max(m_bounds.bottom, b.bottom);
        }
    }
    m_commands.emplace_back(type, std::move(command));
}

void DrawInfo::ParseXdot(std::string_view text) {
    XdotReader in(text);
    StyleOverlay overlay;
    while (!in.AtEnd()) {
        const char c = in.Next();
        switch (c) {
            case 'E':
            case 'e': {
                std::int32_t x, y, w, h;
                if (!in.ReadInt(x) || !in.ReadInt(y) || !in.ReadInt(w) || !in.ReadInt(h)) {
                    return;
                }
                const auto lo = [](std::int32_t a, std::int32_t b) {
                    return static_cast<std::int32_t>(
                        std::clamp<std::int64_t>(std::int64_t{a} - b, INT32_MIN, INT32_MAX));
                };
                const auto hi = [](std::int32_t a, std::int32_t b) {
                    return static_cast<std::int32_t>(
                        std::clamp<std::int64_t>(std::int64_t{a} + b, INT32_MIN, INT32_MAX));
                };
                AddCommand(
                    DRAW_CMD_ELLIPSE,
                    std::make_unique<DrawCmdEllipse>(Rect{lo(x, w), lo(y, h), hi(x, w), hi(y, h)}, c == 'E'),
                    overlay);
                break;
            }
            case 'P':
            case 'p': {
                std::vector<Point> points;
                if (!in.ReadPoints(points)) {
                    return;
                }
                AddCommand(DRAW_CMD_POLYGON, std::make_unique<DrawCmdPolygon>(std::move(points), c == 'P'),
                           overlay);
                break;
            }
            case 'L':
            case 'l': {
                std::vector<Point> points;
                if (!in.ReadPoints(points)) {
                    return;
                }
                AddCommand(DRAW_CMD_POLYLINE, std::make_unique<DrawCmdPolyline>(std::move(points)), overlay);
                break;
            }
            case 'B':
            case 'b': {
                std::vector<Point> points;
                if (!in.ReadPoints(points)) {
                    return;
                }
                AddCommand(DRAW_CMD_BEZIER, std::make_unique<DrawCmdBezier>(std::move(points), c == 'b'),
                           overlay);
                break;
            }
            case 'T': {
                std::int32_t x, y, j, w;
                std::string s;
                if (!in.ReadInt(x) || !in.ReadInt(y) || !in.ReadInt(j) || !in.ReadInt(w) ||
                    !in.ReadCountedString(s)) {
                    return;
                }
                AddCommand(DRAW_CMD_TEXT,
                           std::make_unique<DrawCmdText>(x, y, std::move(s), j, std::max(w, 0)), overlay);
                break;
            }
            case 'c':
            case 'C': {
                std::string s;
                if (!in.ReadCountedString(s)) {
                    return;
                }
                Color color = 0;
                std::optional<Gradient> gradient;
                const bool visible = ReadOperationColor(s, color, gradient);
                if (c == 'c') {
                    overlay.m_hasPenColor = true;
                    overlay.m_penColor = color;
                    overlay.m_penInvisible = !visible;
                } else {
                    overlay.m_hasFillColor = true;
                    overlay.m_fillColor = color;
                    overlay.m_fillGradient = std::move(gradient);
                    overlay.m_fillInvisible = !visible;
                }
                break;
            }
            case 'F': {
                std::int32_t size;
                std::string s;
                if (!in.ReadInt(size) || !in.ReadCountedString(s)) {
                    return;
                }
                overlay.m_hasFontSize = true;
                overlay.m_fontSize = size;
                overlay.m_hasFontName = true;
                overlay.m_fontName = std::move(s);
                break;
            }
            case 'S': {
                std::string s;
                if (!in.ReadCountedString(s)) {
                    return;
                }
                ApplyStyleOperation(s, overlay);
                break;
            }
            case 't': {
                std::int32_t flags;
                if (!in.ReadInt(flags)) {
                    return;
                }
                // Bit 1 bold, bit 2 italic: the same values as FontStyle.
                overlay.m_hasFontStyle = true;
                overlay.m_fontStyle = static_cast<FontStyle>(flags & 3);
                break;
            }
            case 'I': {
                std::int32_t x, y, w, h;
                std::string name;
                if (!in.ReadInt(x) || !in.ReadInt(y) || !in.ReadInt(w) || !in.ReadInt(h) ||
                    !in.ReadCountedString(name)) {
                    return;
                }
                const auto far = [](std::int32_t a, std::int32_t b) {
                    return static_cast<std::int32_t>(
                        std::clamp<std::int64_t>(std::int64_t{a} + b, INT32_MIN, INT32_MAX));
                };
                AddCommand(DRAW_CMD_IMAGE,
                           std::make_unique<DrawCmdImage>(Rect{x, y, far(x, w), far(y, h)}, std::move(name)),
                           overlay);
                break;
            }
            default:
                break;  // an unknown letter, a stray digit or sign: skipped by itself
        }
    }
}

}  // namespace plx
