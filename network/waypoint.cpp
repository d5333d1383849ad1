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
    // One item, after which the caller reads on from the stream: nothing is taken ahead.
    wpn::TokenReader reader(in, wpn::TokenReader::OneToken{});
    return Read(reader);
}

bool cWaypoint::Read(wpn::TokenReader& in) {
    if (!(in.ExpectTag("<waypoint>") && in.ExpectTag("<id>") && in.ReadUniqueId(m_id) &&
          in.ExpectTag("</id>") && in.ExpectTag("<position>") && in.ReadVector3(m_position) &&
          in.ExpectTag("</position>") && in.ExpectTag("<orientation>") && in.ReadFloat(m_orientation.x) &&
          in.ReadFloat(m_orientation.y) && in.ReadFloat(m_orientation.z) && in.ReadFloat(m_orientation.w) &&
          in.ExpectTag("</orientation>") && in.ExpectTag("<radius>") && in.ReadFloat(m_radius) &&
          in.ExpectTag("</radius>") && in.ExpectTag("<edges>"))) {
        return false;
    }

    int edgeCount = 0;
    if (!in.ReadInt(edgeCount, "the number of edges")) {
        return false;
    }
    constexpr int kScanLimit = 16;  // below this many edges a plain scan is the cheaper check
    // Room for the usual few edges at once; a count in the millions only gets what it fills.
    m_edges.reserve(m_edges.size() + static_cast<std::size_t>(std::clamp(edgeCount, 0, kScanLimit)));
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
    if (!in.ExpectTag("</edges>")) {
        return false;
    }

    // Blind data. The length is checked against the hexadecimal word before anything is
    // allocated, so a file cannot ask for more memory than its own text can fill.
    m_blindData.clear();
    m_blindData.shrink_to_fit();
    int length = 0;
    if (!in.ExpectTag("<blinddata>") || !in.ReadInt(length, "the number of blind data bytes")) {
        return false;
    }
    const std::size_t lengthLine = in.TokenLine();
    const std::string lengthToken(in.Token());
    std::string hex;
    if (!in.ExpectTag("<data>") || !in.ReadWord(hex, "the blind data as hexadecimal digits")) {
        return false;
    }
    if (length < 0) {
        return in.Reject(lengthLine, lengthToken, "the number of blind data bytes, 0 or more");
    }
    const auto digits = 2 * static_cast<std::size_t>(length);
    if (hex.size() < digits) {
        return in.Reject(in.TokenLine(), hex,
                         std::to_string(digits) + " hexadecimal digits, two for each of the " + lengthToken +
                             (length == 1 ? " byte" : " bytes"));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = wpn::HexDigitValue(hex[2 * i]);
        const int low = wpn::HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return in.Reject(in.TokenLine(), hex, "hexadecimal digits 0-9, A-F or a-f");
        }
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    m_blindData = std::move(bytes);
    return in.ExpectTag("</data>") && in.ExpectTag("</blinddata>") && in.ExpectTag("</waypoint>");
}
