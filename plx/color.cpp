#include "plx/color.h"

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

const std::map<std::string, Color, std::less<>>& ColorNames() {
    static const std::map<std::string, Color, std::less<>> names = [] {
        std::map<std::string, Color, std::less<>> m;
        for (const NamedColor& c : kColorTable) {
            m.emplace(c.name, MakeColor(c.red, c.green, c.blue));
        }
        return m;
    }();
    return names;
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
        if (hue == 1.0) {
            hue = 0.0;
        }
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
    return MakeColor(static_cast<unsigned>(r * 255.0), static_cast<unsigned>(g * 255.0),
                     static_cast<unsigned>(b * 255.0));
}

}  // namespace

Color ParseColor(std::string_view text) {
    const std::string s(text);  // sscanf wants a terminated string
    unsigned r = 0, g = 0, b = 0, a = 0;
    if (std::sscanf(s.c_str(), "#%2x%2x%2x%2x", &r, &g, &b, &a) >= 3) {
        return MakeColor(r, g, b, a);
    }
    double h = 0, sat = 0, v = 0;
    if (std::sscanf(s.c_str(), "%lf%lf%lf", &h, &sat, &v) == 3) {
        return HsvToColor(h, sat, v);
    }
    return ColorByName(text);
}

Color ColorByName(std::string_view text) {
    std::string key;
    key.reserve(text.size());
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') {
            key += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            key += c;
        }
    }
    const auto& names = ColorNames();
    const auto it = names.find(key);
    return it == names.end() ? 0 : it->second;
}

std::size_t ColorNameCount() {
    return ColorNames().size();
}

}  // namespace plx
