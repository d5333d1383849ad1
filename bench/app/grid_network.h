#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// A square grid of n x n waypoints three units apart, each joined to its right and lower neighbours both
// ways, with two points of interest at opposite corners.
inline std::string GridNetwork(int n) {
    std::ostringstream out;
    const auto id = [n](int i, int j) {
        char text[40];
        std::snprintf(text, sizeof text, "{%08X-0000-4000-8000-000000000001}",
                      static_cast<unsigned>(i * n + j + 1));
        return std::string(text);
    };
    out << "<waypointnetwork>\n<waypoints>\n" << n * n << "\n";
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            std::vector<std::string> edges;
            if (j + 1 < n)
                edges.push_back(id(i, j + 1));
            if (j > 0)
                edges.push_back(id(i, j - 1));
            if (i + 1 < n)
                edges.push_back(id(i + 1, j));
            if (i > 0)
                edges.push_back(id(i - 1, j));
            out << "<waypoint> <id> " << id(i, j) << " </id> <position> " << 3 * j << ' ' << 3 * i
                << " 0 </position> <orientation> 0 0 0 1 </orientation> <radius> 0.5 </radius> <edges> "
                << edges.size() << '\n';
            for (std::size_t e = 0; e < edges.size(); ++e) {
                out << "<networkedge> <destination> " << edges[e] << " </destination> <costmodifier> 1 "
                    << "</costmodifier> <open> " << ((i + j + e) % 7 != 0) << " </open> </networkedge>\n";
            }
            out << "</edges> <blinddata> 4 <data> " << ((i + j) % 2 ? "FF000000" : "0000FF00")
                << " </data> </blinddata> </waypoint>\n";
        }
    }
    out << "</waypoints>\n</waypointnetwork>\n<pointsofinterest> 2\n"
        << "<pointofinterest> <id> {C0FFEE00-0000-4000-8000-000000000001} </id> <position> 1 1 0 </position> "
           "<radius> 1 </radius> </pointofinterest>\n"
        << "<pointofinterest> <id> {C0FFEE00-0000-4000-8000-000000000002} </id> <position> "
        << 3 * (n - 1) - 1 << ' ' << 3 * (n - 1) - 1
        << " 0 </position> <radius> 1 </radius> </pointofinterest>\n</pointsofinterest>\n";
    return out.str();
}
