// One xdot operation list ("_draw_" and its siblings), parsed alone and through the attribute rules, with the
// style every command would be drawn with.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plx/attrib_list.h"
#include "plx/draw_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    plx::DrawInfo plain;
    plain.ParseXdot(text);
    // A list appended to a list, as a second attribute of the same object would be.
    plain.ParseXdot(text);

    plx::AttribList attributes;
    attributes.Ref("_ldraw_") = text;
    attributes.Ref("_plx_penwidth") = text.substr(0, 8);
    plx::DrawInfo styled(nullptr, 1, 1);
    styled.Setup(attributes, "_ldraw_");
    std::int64_t widths = 0;
    for (const auto& [type, command] : styled.m_commands) {
        widths += styled.GetStyle(*command).m_penWidth;
    }

    plx::DrawInfo copy(styled);
    copy = plain;
    copy.Clear();
    volatile std::int64_t sink = widths + static_cast<std::int64_t>(copy.m_commands.size());
    (void)sink;
    return 0;
}
