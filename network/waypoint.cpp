#include "network/waypoint.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "network/token_reader.h"

namespace {

bool SameEdge(const cNetworkEdge& a, const cNetworkEdge& b) {
    return a.m_destination == b.m_destination && a.m_costModifier == b.m_costModifier && a.m_open == b.m_open;
}

// Lets the reader drop repeated edges in constant time, so a waypoint listing a huge number of
// edges costs linear time rather than a scan of all earlier edges per edge.
struct EdgeHash {
    std::size_t operator()(const cNetworkEdge& e) const noexcept {
        // +0.0 and -0.0 compare equal, so they must hash alike.
        const float modifier = e.m_costModifier == 0.0f ? 0.0f : e.m_costModifier;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &modifier, sizeof bits);
        return std::hash<UniqueId>{}(e.m_destination) ^ (std::size_t{bits} * 0x9E3779B97F4A7C15ull) ^
               static_cast<std::size_t>(e.m_open);
    }
};
struct EdgeEqual {
    bool operator()(const cNetworkEdge& a, const cNetworkEdge& b) const { return SameEdge(a, b); }
};

}  // namespace

cWaypoint::cWaypoint() : m_id(UniqueId::Generate()) {}

void cWaypoint::AddEdge(const cNetworkEdge& edge) {
    if (std::none_of(m_edges.begin(), m_edges.end(),
                     [&](const cNetworkEdge& e) { return SameEdge(e, edge); })) {
        m_edges.push_back(edge);
    }
}

bool cWaypoint::Read(std::istream& in) {
    using namespace wpn;
    if (!(ExpectTag(in, "<waypoint>") && ExpectTag(in, "<id>") && ReadUniqueId(in, m_id) &&
          ExpectTag(in, "</id>") && ExpectTag(in, "<position>") && ReadVector3(in, m_position) &&
          ExpectTag(in, "</position>") && ExpectTag(in, "<orientation>") && ReadFloat(in, m_orientation.x) &&
          ReadFloat(in, m_orientation.y) && ReadFloat(in, m_orientation.z) &&
          ReadFloat(in, m_orientation.w) && ExpectTag(in, "</orientation>") && ExpectTag(in, "<radius>") &&
          ReadFloat(in, m_radius) && ExpectTag(in, "</radius>") && ExpectTag(in, "<edges>"))) {
        return false;
    }

    int edgeCount = 0;
    if (!ReadInt(in, edgeCount)) {
        return false;
    }
    constexpr int kScanLimit = 16;  // below this many edges a plain scan is the cheaper check
    std::unordered_set<cNetworkEdge, EdgeHash, EdgeEqual> seen;
    for (int i = 0; i < edgeCount; ++i) {
        cNetworkEdge edge;
        if (!edge.Read(in)) {
            return false;
        }
        if (i < kScanLimit) {
            AddEdge(edge);
            continue;
        }
        if (seen.empty()) {
            seen.insert(m_edges.begin(), m_edges.end());
        }
        if (seen.insert(edge).second) {
            m_edges.push_back(edge);
        }
    }
    if (!ExpectTag(in, "</edges>")) {
        return false;
    }

    // Blind data. The length is checked against the hexadecimal word before anything is
    // allocated, so a file cannot ask for more memory than its own text can fill.
    m_blindData.clear();
    m_blindData.shrink_to_fit();
    int length = 0;
    std::string hex;
    if (!ExpectTag(in, "<blinddata>") || !ReadInt(in, length) || !ExpectTag(in, "<data>") ||
        !ReadWord(in, hex)) {
        return false;
    }
    if (length < 0 || hex.size() / 2 < static_cast<std::size_t>(length)) {
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexDigitValue(hex[2 * i]);
        const int low = HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    m_blindData = std::move(bytes);
    return ExpectTag(in, "</data>") && ExpectTag(in, "</blinddata>") && ExpectTag(in, "</waypoint>");
}
