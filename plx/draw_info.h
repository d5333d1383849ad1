#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "plx/draw_command.h"
#include "plx/draw_geometry.h"
#include "plx/draw_style.h"

namespace plx {

class AttribList;
class DrawObject;

// The commands and style of one xdot attribute ("_draw_", "_ldraw_", ...) of one object.
class DrawInfo {
public:
    using Command = std::pair<std::int32_t, std::unique_ptr<DrawCmd>>;

    DrawInfo() = default;
    DrawInfo(DrawObject* owner, std::int32_t kind, std::int32_t index)
        : m_kind(kind), m_owner(owner), m_index(index) {}
    DrawInfo(const DrawInfo& other);
    DrawInfo& operator=(const DrawInfo& other);
    DrawInfo(DrawInfo&&) noexcept = default;
    DrawInfo& operator=(DrawInfo&&) noexcept = default;
    virtual ~DrawInfo();

    // Parses the xdot list of the named attribute, then derives the style from the same attributes.
    void Setup(const AttribList& attributes, std::string_view attributeName);
    // The same with the style of the attribute rules already derived (DrawStyle::SetFromAttributes with the
    // same list, name and this list's kind), for callers that set up several lists of one object.
    void Setup(const AttribList& attributes, std::string_view attributeName, const DrawStyle& base);
    // Appends the commands of an xdot operation list.
    void ParseXdot(std::string_view text);
    // Deletes the commands, last first, and forgets the bounds.
    void Clear();

    // The style a command of this list is drawn with: the list's style, overlaid by the xdot style operations
    // that came before the command.
    const DrawStyle& GetStyle(const DrawCmd& command) const;
    std::size_t GetStyleCount() const { return m_styles.size(); }

    // Draws every command of the list with these colours from now on (each one not given keeps the colour the
    // list was read with), without parsing anything again; Recolor with nothing given restores the colours
    // the list was read with.
    void Recolor(const std::optional<Color>& pen, const std::optional<Color>& fill,
                 const std::optional<Color>& font);

    std::vector<Command> m_commands;
    Rect m_bounds;
    bool m_boundsEmpty = true;
    std::int32_t m_kind = 0;
    DrawObject* m_owner = nullptr;
    std::int32_t m_index = 0;
    // The style of the list's first command (the attribute rules alone when there are no commands).
    DrawStyle m_style;

private:
    void AddCommand(std::int32_t type, std::unique_ptr<DrawCmd> command, const StyleOverlay& overlay);

    std::vector<StyleOverlay> m_overlays;  // one per run of commands with the same style operations
    std::vector<DrawStyle> m_styles;       // the overlays resolved by Setup, parallel to m_overlays
    // The styles as read (m_style first, then m_styles), kept from the first recolouring on.
    std::vector<DrawStyle> m_readStyles;
};

}  // namespace plx
