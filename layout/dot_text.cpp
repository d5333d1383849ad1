/*
 * Walks the text once, counting braces outside strings, HTML labels and comments, and cuts just
 * after the one that brings the count back to zero.
 */
#include "layout/dot_text.h"

namespace layout {

std::string FirstGraphText(std::string_view dot) {
    const std::size_t n = dot.size();
    int depth = 0;
    bool atLineStart = true;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = dot[i];
        if (atLineStart && c == '#') {  // preprocessor output lines are comments to DOT
            while (i < n && dot[i] != '\n') {
                ++i;
            }
            continue;
        }
        atLineStart = (c == '\n');
        if (c == '"') {
            for (++i; i < n && dot[i] != '"'; ++i) {
                if (dot[i] == '\\') {
                    ++i;
                }
            }
        } else if (c == '<' && depth > 0) {
            int angle = 1;
            for (++i; i < n && angle > 0; ++i) {
                angle += (dot[i] == '<') - (dot[i] == '>');
            }
            // The inner loop has already stepped past the closing '>', and the outer loop steps
            // again: in "<b>}" it stops at 3, so going back to 2 lets the '}' at 3 be seen.
            --i;
        } else if (c == '/' && i + 1 < n && dot[i + 1] == '/') {
            while (i < n && dot[i] != '\n') {
                ++i;
            }
            // The outer loop steps over the newline unseen, so a '#' opening the next line needs
            // this.
            atLineStart = true;
        } else if (c == '/' && i + 1 < n && dot[i + 1] == '*') {
            const std::size_t end = dot.find("*/", i + 2);
            i = (end == std::string_view::npos) ? n : end + 1;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && depth > 0 && --depth == 0) {
            return std::string(dot.substr(0, i + 1));
        }
    }
    return std::string(dot);
}

}  // namespace layout
