/*
 * Parses the tagged text by descent: ReadNetwork calls ReadWaypoint for each counted waypoint,
 * which calls ReadEdge for each counted edge. Tags and ids are words parted by white space, while
 * numbers go through ReadValue, which also checks the character after them. Steps are chained so
 * that the first mismatch ends the read; nothing is rewound, and what was filled in by then stays.
 */
#pragma once
// The network reader as it was first written, on the standard extractions of the stream: the
// reference the real reader must agree with on every file (result, network and the state the
// stream is left in), and the peer its benchmark is measured against. Kept as it was, but for the
// hash set that sped up long edge lists without changing a result.

#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "network/waypoint_network.h"

namespace legacy {

inline bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A value extracted by the stream stops at the first character that cannot continue it; if that
// character is not white space, something is glued to the value and the read fails.
inline bool EndsToken(std::istream& in) {
    if (!in) {
        return false;
    }
    // A number that ends with the input sets eofbit but not failbit, and counts as complete.
    if (in.eof()) {
        return true;
    }
    // Peeks without consuming, so the character is still there for the next read. For "12abc" read
    // as an int, 12 is taken, the "a" is seen here and the read fails.
    const int c = in.rdbuf()->sgetc();
    if (c == std::char_traits<char>::eof() || IsSpace(c)) {
        return true;
    }
    in.setstate(std::ios_base::failbit);
    return false;
}

template <typename T>
bool ReadValue(std::istream& in, T& value) {
    in >> value;
    return EndsToken(in);
}

inline bool ReadWord(std::istream& in, std::string& word) {
    word.clear();
    return static_cast<bool>(in >> word);
}

// Needs white space around a tag, since a whole word is compared. A wrong word is consumed and
// gives false without setting failbit, unlike a malformed number or id.
inline bool ExpectTag(std::istream& in, std::string_view tag) {
    std::string word;
    return ReadWord(in, word) && word == tag;
}

inline bool ReadInt(std::istream& in, int& value) {
    return ReadValue(in, value);
}

inline bool ReadFloat(std::istream& in, float& value) {
    return ReadValue(in, value);
}

inline bool ReadFlag(std::istream& in, bool& value) {
    const std::ios_base::fmtflags flags = in.flags();
    // Without boolalpha the stream takes 0 or 1 and fails on "true" or 2. The caller's flags are
    // put back on success and failure alike.
    in.unsetf(std::ios_base::boolalpha);
    const bool ok = ReadValue(in, value);
    in.flags(flags);
    return ok;
}

inline bool ReadVector3(std::istream& in, Vector3& value) {
    return ReadFloat(in, value.x) && ReadFloat(in, value.y) && ReadFloat(in, value.z);
}

inline bool ReadUniqueId(std::istream& in, UniqueId& id) {
    std::string word;
    if (!ReadWord(in, word)) {
        return false;
    }
    const auto parsed = UniqueId::Parse(word);
    if (!parsed) {
        // The word itself was extracted without trouble, so the stream has to be told that it is
        // not an id.
        in.setstate(std::ios_base::failbit);
        return false;
    }
    id = *parsed;
    return true;
}

inline bool ReadEdge(std::istream& in, cNetworkEdge& edge) {
    return ExpectTag(in, "<networkedge>") && ExpectTag(in, "<destination>") &&
           ReadUniqueId(in, edge.m_destination) && ExpectTag(in, "</destination>") &&
           ExpectTag(in, "<costmodifier>") && ReadFloat(in, edge.m_costModifier) &&
           ExpectTag(in, "</costmodifier>") && ExpectTag(in, "<open>") && ReadFlag(in, edge.m_open) &&
           ExpectTag(in, "</open>") && ExpectTag(in, "</networkedge>");
}

inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

inline bool ReadWaypoint(std::istream& in, cWaypoint& w) {
    if (!(ExpectTag(in, "<waypoint>") && ExpectTag(in, "<id>") && ReadUniqueId(in, w.m_id) &&
          ExpectTag(in, "</id>") && ExpectTag(in, "<position>") && ReadVector3(in, w.m_position) &&
          ExpectTag(in, "</position>") && ExpectTag(in, "<orientation>") &&
          ReadFloat(in, w.m_orientation.x) && ReadFloat(in, w.m_orientation.y) &&
          ReadFloat(in, w.m_orientation.z) && ReadFloat(in, w.m_orientation.w) &&
          ExpectTag(in, "</orientation>") && ExpectTag(in, "<radius>") && ReadFloat(in, w.m_radius) &&
          ExpectTag(in, "</radius>") && ExpectTag(in, "<edges>"))) {
        return false;
    }
    int edgeCount = 0;
    if (!ReadInt(in, edgeCount)) {
        return false;
    }
    // A count of zero or less reads no edges, and the closing tag must then follow at once.
    for (int i = 0; i < edgeCount; ++i) {
        cNetworkEdge edge;
        if (!ReadEdge(in, edge)) {
            return false;
        }
        w.AddEdge(edge);
    }
    if (!ExpectTag(in, "</edges>")) {
        return false;
    }
    w.m_blindData.clear();
    int length = 0;
    std::string hex;
    // The hex digits are read as one word, so they cannot contain white space, and a word is
    // required even when the length is 0.
    if (!ExpectTag(in, "<blinddata>") || !ReadInt(in, length) || !ExpectTag(in, "<data>") ||
        !ReadWord(in, hex)) {
        return false;
    }
    // Checked before the buffer is allocated, so a huge length with little text behind it costs no
    // memory. It also keeps both indexes below within the word: 5 digits allow a length of up to
    // 2. Digits beyond the length are ignored.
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
        // The high digit comes first: "1F" gives 1 * 16 + 15 = 31.
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    // Stored only once all digits are decoded, so a bad digit leaves the blind data empty.
    w.m_blindData = std::move(bytes);
    return ExpectTag(in, "</data>") && ExpectTag(in, "</blinddata>") && ExpectTag(in, "</waypoint>");
}

inline bool ReadNetwork(std::istream& in, cWaypointNetwork& network) {
    if (!ExpectTag(in, "<waypointnetwork>") || !ExpectTag(in, "<waypoints>")) {
        return false;
    }
    int count = 0;
    if (!ReadInt(in, count)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        auto waypoint = std::make_unique<cWaypoint>();
        if (!ReadWaypoint(in, *waypoint)) {
            return false;
        }
        // Waypoints are handed over one by one, so after a later failure the network still holds
        // those read before it.
        network.AddWaypoint(std::move(waypoint));
    }
    return ExpectTag(in, "</waypoints>") && ExpectTag(in, "</waypointnetwork>");
}

}  // namespace legacy
