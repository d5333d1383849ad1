#include "network/wpn_writer.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

#include "math/float_text.h"
#include "network/token_reader.h"
#include "network/waypoint.h"
#include "network/waypoint_network.h"

namespace wpn {

namespace {

// A waypoint block is a few hundred bytes; reserving by that estimate spares the string its regrowths.
constexpr std::size_t kWaypointEstimate = 320;
constexpr std::size_t kEdgeEstimate = 170;

class CTextOut {
public:
    explicit CTextOut(std::string& text) : m_text(text) {}

    CTextOut& operator<<(std::string_view piece) {
        m_text.append(piece);
        return *this;
    }
    // Only finite values come here; the callers refuse the others first.
    CTextOut& Number(float value) {
        char buffer[32];
        m_text.append(buffer, PutShortestFloat(buffer, value));
        return *this;
    }
    CTextOut& Count(std::size_t value) {
        char buffer[24];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_text.append(buffer, ec == std::errc{} ? end : buffer);
        return *this;
    }
    CTextOut& Id(const UniqueId& id) {
        char buffer[UniqueId::kTextSize];
        id.ToChars(buffer);
        m_text.append(buffer, sizeof buffer);
        return *this;
    }
    CTextOut& Vector(const Vector3& v) {
        Number(v.x) << " ";
        Number(v.y) << " ";
        return Number(v.z);
    }

private:
    std::string& m_text;
};

bool Finite(std::initializer_list<float> values) {
    for (const float v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// Why the waypoint cannot be written so that it reads back, or empty.
std::string WaypointProblem(const cWaypoint& w) {
    const std::string where = "waypoint " + w.m_id.ToString();
    if (!Finite({w.m_position.x, w.m_position.y, w.m_position.z, w.m_orientation.x, w.m_orientation.y,
                 w.m_orientation.z, w.m_orientation.w, w.m_radius})) {
        return where + " has a number that is not finite";
    }
    for (const cNetworkEdge& edge : w.m_edges) {
        if (!std::isfinite(edge.m_costModifier)) {
            return where + " has an edge whose cost modifier is not finite";
        }
    }
    if (w.m_edges.size() > static_cast<std::size_t>(INT_MAX)) {
        return where + " has more edges than a file can count";
    }
    // The hexadecimal word is one token, and the reader takes no longer token than this.
    if (w.m_blindData.size() > kMaxTokenBytes / 2) {
        return where + " has " + std::to_string(w.m_blindData.size()) +
               " bytes of blind data, more than a file can hold (" + std::to_string(kMaxTokenBytes / 2) + ")";
    }
    return {};
}

void WriteWaypoint(CTextOut& out, const cWaypoint& w) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out << "  <waypoint>\n    <id> ";
    out.Id(w.m_id) << " </id>\n    <position> ";
    out.Vector(w.m_position) << " </position>\n    <orientation> ";
    out.Number(w.m_orientation.x) << " ";
    out.Number(w.m_orientation.y) << " ";
    out.Number(w.m_orientation.z) << " ";
    out.Number(w.m_orientation.w) << " </orientation>\n    <radius> ";
    out.Number(w.m_radius) << " </radius>\n    <edges> ";
    out.Count(w.m_edges.size()) << "\n";
    for (const cNetworkEdge& edge : w.m_edges) {
        out << "      <networkedge>\n        <destination> ";
        out.Id(edge.m_destination) << " </destination>\n        <costmodifier> ";
        out.Number(edge.m_costModifier) << " </costmodifier>\n        <open> ";
        out << (edge.m_open ? "1" : "0") << " </open>\n      </networkedge>\n";
    }
    out << "    </edges>\n    <blinddata> ";
    out.Count(w.m_blindData.size()) << " <data> ";
    if (w.m_blindData.empty()) {
        // The reader takes one word here whatever the length; "-" says there is nothing in it.
        out << "-";
    } else {
        std::string hex(2 * w.m_blindData.size(), '0');
        for (std::size_t i = 0; i < w.m_blindData.size(); ++i) {
            hex[2 * i] = kHex[w.m_blindData[i] >> 4];
            hex[2 * i + 1] = kHex[w.m_blindData[i] & 0xF];
        }
        out << hex;
    }
    out << " </data> </blinddata>\n  </waypoint>\n";
}

}  // namespace

std::string FloatText(float value) {
    if (!std::isfinite(value)) {
        return {};
    }
    std::string text;
    CTextOut(text).Number(value);
    return text;
}

bool WriteNetworkText(std::span<const cWaypoint* const> waypoints, std::span<const PointRecord> points,
                      std::string& text, std::string& error) {
    if (waypoints.size() > static_cast<std::size_t>(INT_MAX) ||
        points.size() > static_cast<std::size_t>(INT_MAX)) {
        error = "more waypoints or points of interest than a file can count";
        return false;
    }
    std::size_t estimate = 64 + points.size() * 160;
    for (const cWaypoint* w : waypoints) {
        if (w == nullptr) {
            error = "a waypoint is missing";
            return false;
        }
        if (std::string problem = WaypointProblem(*w); !problem.empty()) {
            error = std::move(problem);
            return false;
        }
        estimate += kWaypointEstimate + w->m_edges.size() * kEdgeEstimate + 2 * w->m_blindData.size();
    }
    for (const PointRecord& p : points) {
        if (!Finite({p.position.x, p.position.y, p.position.z, p.radius})) {
            error = "point of interest " + p.id.ToString() + " has a number that is not finite";
            return false;
        }
    }

    std::string written;
    written.reserve(estimate);
    CTextOut out(written);
    out << "<waypointnetwork>\n<waypoints>\n";
    out.Count(waypoints.size()) << "\n";
    for (const cWaypoint* w : waypoints) {
        WriteWaypoint(out, *w);
    }
    out << "</waypoints>\n</waypointnetwork>\n<pointsofinterest>\n";
    out.Count(points.size()) << "\n";
    for (const PointRecord& p : points) {
        out << "  <pointofinterest>\n    <id> ";
        out.Id(p.id) << " </id>\n    <position> ";
        out.Vector(p.position) << " </position>\n    <radius> ";
        out.Number(p.radius) << " </radius>\n  </pointofinterest>\n";
    }
    out << "</pointsofinterest>\n";
    text = std::move(written);
    return true;
}

bool WriteNetworkText(const cWaypointNetwork& network, std::span<const PointRecord> points, std::string& text,
                      std::string& error) {
    std::vector<const cWaypoint*> waypoints;
    waypoints.reserve(network.size());
    for (const auto& entry : network) {
        waypoints.push_back(entry.second.get());
    }
    return WriteNetworkText(waypoints, points, text, error);
}

}  // namespace wpn
