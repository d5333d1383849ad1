/*
 * Turns colour text into a Color, trying plain hex digits first, then looser hex, then three HSV
 * numbers, and last a name. Names are looked up in two tables, each built on first use, and the
 * scheme decides which of them is asked first. An unknown name gives 0, so a caller cannot tell it
 * from a colour whose value is 0. FirstColorOfList and IsInvisibleColor work on the text alone and
 * can be used before parsing.
 */
#include "plx/color.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace plx {
namespace {

struct NamedColor {
    const char* name;
    unsigned red, green, blue;
};

constexpr NamedColor kColorTable[] = {
#include "plx/color_table.inc"
};

constexpr NamedColor kSvgColorTable[] = {
#include "plx/svg_color_table.inc"
};

using NameTable = std::map<std::string, Color, std::less<>>;

// If a name occurs twice in a table, the first entry stays. ColorByName looks up lowercase letters
// and digits only, so a table name with any other character would never be found.
template <std::size_t N>
NameTable MakeTable(const NamedColor (&colors)[N]) {
    NameTable m;
    for (const NamedColor& c : colors) {
        m.emplace(c.name, MakeColor(c.red, c.green, c.blue));
    }
    return m;
}

const NameTable& ColorNames() {
    static const NameTable names = MakeTable(kColorTable);
    return names;
}

const NameTable& SvgColorNames() {
    static const NameTable names = MakeTable(kSvgColorTable);
    return names;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

double Clamp01(double v) {
    // NaN compares false both ways; it would otherwise reach the integer conversion below.
    if (std::isnan(v) || v < 0.0) {
        return 0.0;
    }
    return v > 1.0 ? 1.0 : v;
}

Color HsvToColor(double hue, double sat, double val) {
    hue = Clamp01(hue);
    sat = Clamp01(sat);
    val = Clamp01(val);
    double r, g, b;
    if (sat == 0.0) {
        r = g = b = val;
    } else {
        // Hue 1 is the same red as hue 0. Left alone it would make sector 6 and land in the
        // default case with f = 0, which gives magenta.
        if (hue == 1.0) {
            hue = 0.0;
        }
        // The whole part picks one of six sectors of the colour circle, the fraction the place
        // within it. For .6 .5 .3, h is 3.6: sector 3 with p = .15, q = .21 and b = .3, which
        // becomes 38, 53, 76.
        const double h = hue * 6.0;
        const int i = static_cast<int>(h);
        const double f = h - i;
        const double p = val * (1.0 - sat);
        const double q = val * (1.0 - sat * f);
        const double t = val * (1.0 - sat * (1.0 - f));
        switch (i) {
            case 0:
                r = val, g = t, b = p;
                break;
            case 1:
                r = q, g = val, b = p;
                break;
            case 2:
                r = p, g = val, b = t;
                break;
            case 3:
                r = p, g = q, b = val;
                break;
            case 4:
                r = t, g = p, b = val;
                break;
            default:
                r = val, g = p, b = q;
                break;
        }
    }
    // The conversion cuts off the fraction, so 0.5 becomes 127. Clamping above keeps each product
    // within 0 to 255.
    return MakeColor(static_cast<unsigned>(r * 255.0), static_cast<unsigned>(g * 255.0),
                     static_cast<unsigned>(b * 255.0));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "#rrggbb" and "#rrggbbaa" written plainly, as layout output writes them; the same result as the formatted
// reading below, without its cost.
bool ParsePlainHex(std::string_view text, Color& color) {
    // Both lengths leave an even number of characters after the '#', so text[i + 1] below is
    // always inside the text.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') {
        return false;
    }
    unsigned bytes[4] = {0, 0, 0, 0};
    for (std::size_t i = 1; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        // i runs over 1, 3, 5, 7 and so fills bytes 0 to 3; "#ff8000" gives 255, 128, 0, and the
        // fourth stays 0.
        bytes[i / 2] = static_cast<unsigned>(hi * 16 + lo);
    }
    color = MakeColor(bytes[0], bytes[1], bytes[2], bytes[3]);
    return true;
}

}  // namespace

Color ParseColor(std::string_view text, std::string_view scheme) {
    Color plain = 0;
    if (ParsePlainHex(text, plain)) {
        return plain;
    }
    std::string s(text);  // sscanf wants a terminated string
    unsigned r = 0, g = 0, b = 0, a = 0;
    if (std::sscanf(s.c_str(), "#%2x%2x%2x%2x", &r, &g, &b, &a) >= 3) {
        return MakeColor(r, g, b, a);
    }
    // Graphviz separates HSV numbers by commas too (".6,.5,.3"), in a text that starts with a number.
    if (!s.empty() && (s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) {
        std::replace(s.begin(), s.end(), ',', ' ');
    }
    double h = 0, sat = 0, v = 0;
    if (std::sscanf(s.c_str(), "%lf%lf%lf", &h, &sat, &v) == 3) {
        return HsvToColor(h, sat, v);
    }
    // Gets the original text, not s, in which commas may have been replaced.
    return ColorByName(text, scheme);
}

std::string_view FirstColorOfList(std::string_view text) {
    // With no separator, find returns npos and the whole text stays. Cutting at both in turn
    // handles weights as well: "red;0.3:blue" becomes "red;0.3", then "red".
    text = text.substr(0, text.find(':'));
    return text.substr(0, text.find(';'));
}

bool IsInvisibleColor(std::string_view text) {
    // Decided from the text because the parsed value cannot tell: "#rrggbb" and "#rrggbb00" both
    // reach MakeColor with a fourth value of 0. The parse only confirms that the other characters
    // are hex digits.
    if (text.size() == 9 && text[0] == '#' && text[7] == '0' && text[8] == '0') {
        Color ignored = 0;
        return ParsePlainHex(text, ignored);
    }
    return EqualsIgnoringCase(text, "transparent");
}

Color ColorByName(std::string_view text, std::string_view scheme) {
    // "/scheme/name" names its scheme; "//name" the default one.
    if (text.size() > 1 && text[0] == '/') {
        const std::size_t end = text.find('/', 1);
        if (end != std::string_view::npos) {
            scheme = text.substr(1, end - 1);
            text = text.substr(end + 1);
        }
    }
    // In "//name" the scheme comes out empty, which is not "svg", so the default table goes first.
    const bool svgFirst = EqualsIgnoringCase(scheme, "svg");
    std::string key;
    key.reserve(text.size());
    // Drops everything but letters and digits, so "Light Blue" and "light_blue" both look up
    // "lightblue".
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') {
            key += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            key += c;
        }
    }
    const NameTable* tables[] = {&ColorNames(), &SvgColorNames()};
    if (svgFirst) {
        std::swap(tables[0], tables[1]);
    }
    // The scheme sets only the order; a name missing from the first table is still found in the
    // second.
    for (const NameTable* names : tables) {
        if (const auto it = names->find(key); it != names->end()) {
            return it->second;
        }
    }
    return 0;
}

// Counts distinct names of the default table; the SVG table is not included.
std::size_t ColorNameCount() {
    return ColorNames().size();
}

}  // namespace plx
