/*
 * Feeds waypoint networks in text form to cWaypointNetwork::Read and checks both its result and
 * what the network holds afterwards, since a failed read keeps the waypoints completed before the
 * failure. The input comes from fixture files, from edited copies of one short text, from a
 * generated list of edges and from randomly damaged text. Where a bad count or length could
 * provoke a huge allocation, the probe is reset just before the read and queried just after it.
 * The token functions beneath the reader are also tested directly on a stream.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "network/token_reader.h"
#include "network/waypoint_network.h"
#include "tests/network/allocation_probe.h"

namespace {

// Only builds the path; a missing file shows up as a failed stream in the caller.
std::string Fixture(const std::string& name) {
    return std::string(TRELLWICK_TEST_DATA_DIR) + "/network/" + name;
}

// The parse result is dereferenced unchecked, so the text must be a well-formed id.
UniqueId Id(const char* text) {
    return *UniqueId::Parse(text);
}

TEST(NetworkReader, ReadsEveryFieldAndStopsBeforeThePointsOfInterest) {
    std::ifstream in(Fixture("small.wpn"));
    ASSERT_TRUE(in);
    cWaypointNetwork network;
    ASSERT_TRUE(network.Read(in));
    ASSERT_EQ(network.size(), 3u);

    const cWaypoint* one = network.GetWaypoint(Id("{A0000000-0000-4000-8000-000000000001}"));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->m_position, (Vector3{1, 2, 3}));
    EXPECT_EQ(one->m_orientation, (Quaternion{0, 0, 0.7071f, 0.7071f}));
    EXPECT_EQ(one->m_radius, 0.5f);
    // The third edge repeats the first exactly and is dropped.
    ASSERT_EQ(one->m_edges.size(), 2u);
    EXPECT_EQ(one->m_edges[0].m_destination, Id("{A0000000-0000-4000-8000-000000000002}"));
    EXPECT_EQ(one->m_edges[0].m_costModifier, 1.5f);
    EXPECT_TRUE(one->m_edges[0].m_open);
    EXPECT_EQ(one->m_edges[1].m_costModifier, 0.25f);
    EXPECT_FALSE(one->m_edges[1].m_open);
    EXPECT_EQ(one->m_blindData, (std::vector<std::uint8_t>{0xFF, 0x80, 0xA0, 0x00}));

    // Lower-case digits name the same id; the destination names no waypoint and is kept.
    const cWaypoint* two = network.GetWaypoint(Id("{A0000000-0000-4000-8000-000000000002}"));
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->m_edges.size(), 1u);
    EXPECT_EQ(two->m_edges[0].m_destination, Id("{A0000000-0000-4000-8000-00000000000F}"));
    EXPECT_EQ(network.GetWaypoint(two->m_edges[0].m_destination), nullptr);
    EXPECT_TRUE(two->m_blindData.empty());

    // Digits beyond 2L are ignored.
    const cWaypoint* three = network.GetWaypoint(Id("{A0000000-0000-4000-8000-000000000003}"));
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->m_blindData, (std::vector<std::uint8_t>{0x01, 0x02}));

    // The read must end right after its own closing tag. A reader that took one word more would
    // swallow the tag that the next section starts with.
    std::string next;
    in >> next;
    EXPECT_EQ(next, "<pointsofinterest>");
}

// The result and the count are independent: false with 1 means that the first waypoint was
// complete when a later part of the file failed.
struct FixtureCase {
    const char* file;
    bool result;
    std::size_t waypoints;  // stored when the read ends
};

class BadFiles : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(BadFiles, FailOrPassAndKeepWhatWasRead) {
    const FixtureCase& c = GetParam();
    std::ifstream in(Fixture(c.file));
    ASSERT_TRUE(in);
    cWaypointNetwork network;
    // Reset after the file is opened and the network made, so that the figure below belongs to the
    // read.
    ResetLargestAllocation();
    EXPECT_EQ(network.Read(in), c.result);
    // The limit is 65536. A length or count claimed by the file must not be turned into memory
    // before the data to back it has been read.
    EXPECT_LT(LargestAllocation(), std::size_t{1} << 16);
    EXPECT_EQ(network.size(), c.waypoints);
    // Blind data comes last in a waypoint block, so finding its byte shows that the waypoint was
    // stored whole and not cut off halfway.
    if (c.waypoints > 0) {
        const cWaypoint* first = network.GetWaypoint(Id("{B0000000-0000-4000-8000-000000000001}"));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->m_blindData, (std::vector<std::uint8_t>{0x2A}));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BadFiles,
                         ::testing::Values(FixtureCase{"huge_blind_length.wpn", false, 1},
                                           FixtureCase{"negative_blind_length.wpn", false, 1},
                                           FixtureCase{"negative_counts.wpn", true, 0},
                                           FixtureCase{"huge_count.wpn", false, 1},
                                           FixtureCase{"flag_two.wpn", false, 1},
                                           FixtureCase{"glued_tags.wpn", false, 1}));

// The tests below find pieces of this text by exact spelling, single blanks included. After a
// change here, a pattern that no longer matches leaves a Variant's text unedited, while the tests
// that pass the found position straight to replace would throw.
constexpr const char* kOneWaypoint =
    "<waypointnetwork> <waypoints> 1 <waypoint> <id> {C0000000-0000-4000-8000-000000000001} </id> "
    "<position> 1 2 3 </position> <orientation> 0 0 0 1 </orientation> <radius> 1 </radius> <edges> 1 "
    "<networkedge> <destination> {C0000000-0000-4000-8000-000000000009} </destination> "
    "<costmodifier> 1 </costmodifier> <open> 1 </open> </networkedge> </edges> "
    "<blinddata> 1 <data> 2A </data> </blinddata> </waypoint> </waypoints> </waypointnetwork>";

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct Variant {
    const char* name;
    const char* from;  // replaced once in kOneWaypoint, or everywhere when all is set
    const char* to;
    bool result;
    std::size_t waypoints;
    bool all = false;
};

class Variants : public ::testing::TestWithParam<Variant> {};

TEST_P(Variants, ReadAsTheTokenRulesSay) {
    const Variant& v = GetParam();
    std::string text = kOneWaypoint;
    // Resuming after the inserted text keeps a replacement from being searched again. An empty
    // pattern, as in Unchanged, matches at 0 and changes nothing; it relies on the break below,
    // because with all set it would match there for ever.
    for (std::size_t at = text.find(v.from); at != std::string::npos;
         at = text.find(v.from, at + std::strlen(v.to))) {
        text.replace(at, std::strlen(v.from), v.to);
        if (!v.all) {
            break;
        }
    }
    std::istringstream in(text);
    cWaypointNetwork network;
    EXPECT_EQ(network.Read(in), v.result) << text;
    EXPECT_EQ(network.size(), v.waypoints);
}

// Failures inside the only waypoint leave 0 stored, whereas NoEnd fails after the waypoint is
// complete and leaves 1. A negative edge count reads as no edges. ShortHexWord promises two bytes,
// which take four digits, but supplies two digits. A blind length of 0 still needs some word
// between the data tags, such as the dash written in ManyEdgesDropRepeatsLikeAddEdge. 1e40 lies
// beyond the largest float, about 3.4e38, and 99999999999 does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Tokens, Variants,
    ::testing::Values(
        Variant{"Unchanged", "", "", true, 1}, Variant{"TabsAndLineBreaks", " ", "\r\n\t", true, 1, true},
        Variant{"SignAndExponent", "<radius> 1 ", "<radius> +1.5e0 ", true, 1},
        Variant{"LongerHexIgnored", "<data> 2A ", "<data> 2aFFFF ", true, 1},
        Variant{"NegativeEdgeCount",
                "<edges> 1 <networkedge> <destination> {C0000000-0000-4000-8000-000000000009} </destination> "
                "<costmodifier> 1 </costmodifier> <open> 1 </open> </networkedge> </edges>",
                "<edges> -1 </edges>", true, 1},
        Variant{"RadiusGluedBothSides", "<radius> 1 </radius>", "<radius>1</radius>", false, 0},
        Variant{"ValueGluedToClosingTag", "<radius> 1 </radius>", "<radius> 1</radius>", false, 0},
        Variant{"OpeningTagGluedToValue", "<radius> 1 </radius>", "<radius>1 </radius>", false, 0},
        Variant{"IdGluedToTags", "<id> {C0000000-0000-4000-8000-000000000001} </id>",
                "<id>{C0000000-0000-4000-8000-000000000001}</id>", false, 0},
        Variant{"TagCase", "<waypoint>", "<Waypoint>", false, 0},
        Variant{"MalformedId", "8000-000000000001}", "8000-00000000000Z}", false, 0},
        Variant{"EmptyDataWord", "<blinddata> 1 <data> 2A </data>", "<blinddata> 0 <data> </data>", false, 0},
        Variant{"ShortHexWord", "<blinddata> 1 <data> 2A", "<blinddata> 2 <data> 2A", false, 0},
        Variant{"NotHex", "<data> 2A ", "<data> 2G ", false, 0},
        Variant{"BadFloat", "<costmodifier> 1 ", "<costmodifier> abc ", false, 0},
        Variant{"InfiniteFloat", "<costmodifier> 1 ", "<costmodifier> 1e40 ", false, 0},
        Variant{"FlagWord", "<open> 1 ", "<open> true ", false, 0},
        Variant{"CountOverflow", "<waypoints> 1 ", "<waypoints> 99999999999 ", false, 0},
        Variant{"NoEnd", " </waypointnetwork>", "", false, 1}),
    [](const ::testing::TestParamInfo<Variant>& p) { return std::string(p.param.name); });

TEST(NetworkReader, WaypointOrderDoesNotMatter) {
    std::ifstream file(Fixture("small.wpn"));
    std::stringstream buffer;
    buffer << file.rdbuf();
    const std::string text = buffer.str();
    // Move the last waypoint block to the front.
    const std::size_t firstBlock = text.find("<waypoint>");
    // Closing tags do not match because of their slash, so this is the start of the last block.
    const std::size_t lastBlock = text.rfind("<waypoint>");
    const std::size_t end = text.find("</waypoints>");
    // The order becomes header, last block, earlier blocks, tail. The added line break keeps the
    // moved block's closing tag apart from the opening tag after it, since glued tags fail to
    // read.
    const std::string reordered = text.substr(0, firstBlock) + text.substr(lastBlock, end - lastBlock) +
                                  "\n" + text.substr(firstBlock, lastBlock - firstBlock) + text.substr(end);
    ASSERT_NE(reordered, text);

    cWaypointNetwork a;
    cWaypointNetwork b;
    std::istringstream inA(text);
    std::istringstream inB(reordered);
    ASSERT_TRUE(a.Read(inA));
    ASSERT_TRUE(b.Read(inB));
    ASSERT_EQ(a.size(), b.size());
    // Walking both in step also demands that the iteration order does not depend on the order in
    // the file.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        EXPECT_EQ(ia->first, ib->first);
        EXPECT_EQ(ia->second->m_position, ib->second->m_position);
        EXPECT_EQ(ia->second->m_edges.size(), ib->second->m_edges.size());
        EXPECT_EQ(ia->second->m_blindData, ib->second->m_blindData);
    }
}

TEST(NetworkReader, FirstWaypointWithAnIdStays) {
    std::string text = kOneWaypoint;
    const std::size_t begin = text.find("<waypoint>");
    const std::size_t end = text.find("</waypoints>");
    // The piece runs up to the closing waypoints tag and so includes the blank before it; copies
    // can be joined without gluing tags together.
    std::string second = text.substr(begin, end - begin);
    // 11 is the length of the pattern searched for, as 14 is for the count below; both must follow
    // any change to their strings.
    second.replace(second.find("<radius> 1 "), 11, "<radius> 7 ");
    text.insert(end, second);
    text.replace(text.find("<waypoints> 1 "), 14, "<waypoints> 2 ");
    std::istringstream in(text);
    cWaypointNetwork network;
    // A repeated id is dropped without making the read fail.
    EXPECT_TRUE(network.Read(in));
    ASSERT_EQ(network.size(), 1u);
    EXPECT_EQ(network.begin()->second->m_radius, 1.0f);
}

// A network read into one that already holds waypoints: an id already there keeps its waypoint,
// the others join, and of two with one id in the file the first joins.
TEST(NetworkReader, WaypointsAlreadyInTheNetworkStay) {
    std::string text = kOneWaypoint;
    const std::size_t begin = text.find("<waypoint>");
    const std::size_t end = text.find("</waypoints>");
    std::string block = text.substr(begin, end - begin);
    std::string other = block;
    // The first match is the waypoint's own id; the edge's destination ends in 9 and is left
    // alone.
    other.replace(other.find("000000000001}"), 13, "000000000002}");
    std::string otherLater = other;
    otherLater.replace(otherLater.find("<radius> 1 "), 11, "<radius> 9 ");
    // The file now holds id 1 with radius 1, id 2 with radius 1 and id 2 with radius 9. With id 1
    // already present at radius 5, the network must end with two waypoints of radius 5 and 1.
    text.insert(end, other + otherLater);
    text.replace(text.find("<waypoints> 1 "), 14, "<waypoints> 3 ");

    cWaypointNetwork network;
    auto existing = std::make_unique<cWaypoint>();
    existing->m_id = Id("{C0000000-0000-4000-8000-000000000001}");
    existing->m_radius = 5.0f;
    ASSERT_TRUE(network.AddWaypoint(std::move(existing)));
    std::istringstream in(text);
    EXPECT_TRUE(network.Read(in));
    ASSERT_EQ(network.size(), 2u);
    EXPECT_EQ(network.GetWaypoint(Id("{C0000000-0000-4000-8000-000000000001}"))->m_radius, 5.0f);
    EXPECT_EQ(network.GetWaypoint(Id("{C0000000-0000-4000-8000-000000000002}"))->m_radius, 1.0f);
}

// A large edge list goes through the reader's hashed repeat check; the result must equal the
// plain rule of AddEdge.
TEST(NetworkReader, ManyEdgesDropRepeatsLikeAddEdge) {
    std::ostringstream text;
    text << "<waypointnetwork> <waypoints> 1 <waypoint> <id> {C0000000-0000-4000-8000-000000000001} </id> "
            "<position> 0 0 0 </position> <orientation> 0 0 0 1 </orientation> <radius> 1 </radius> <edges> "
            "400 ";
    cWaypoint expected;
    // 37 destinations, three modifiers and two flag values give at most 222 different edges, so at
    // least 178 of the 400 are repeats. Edges 1 and 112, for example, both have destination 1,
    // modifier -0 and are open. Edges 3 and 151 differ only in the sign of their zero, where the
    // reader must decide as AddEdge does.
    for (int i = 0; i < 400; ++i) {
        cNetworkEdge edge;
        edge.m_destination = UniqueId{};
        edge.m_destination.m_data1 = static_cast<std::uint32_t>(i % 37);
        edge.m_costModifier = (i % 3 == 0) ? 0.0f : (i % 3 == 1 ? -0.0f : 0.5f);
        edge.m_open = i % 5 != 0;
        expected.AddEdge(edge);
        // The modifier is spelled out a second time here and must stay in step with the choice
        // above, or the text and the expected edges describe different lists.
        text << "<networkedge> <destination> " << edge.m_destination.ToString()
             << " </destination> <costmodifier> " << (i % 3 == 1 ? "-0" : (i % 3 == 0 ? "0" : "0.5"))
             << " </costmodifier> <open> " << edge.m_open << " </open> </networkedge> ";
    }
    text
        << "</edges> <blinddata> 0 <data> - </data> </blinddata> </waypoint> </waypoints> </waypointnetwork>";
    std::istringstream in(text.str());
    cWaypointNetwork network;
    ASSERT_TRUE(network.Read(in));
    const auto& edges = network.begin()->second->m_edges;
    // Stops the test on a mismatch, as the loop indexes both lists by the same i.
    ASSERT_EQ(edges.size(), expected.m_edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        EXPECT_EQ(edges[i].m_destination, expected.m_edges[i].m_destination);
        // Compares by value, so 0 and -0 pass as equal here.
        EXPECT_EQ(edges[i].m_costModifier, expected.m_edges[i].m_costModifier);
        EXPECT_EQ(edges[i].m_open, expected.m_edges[i].m_open);
    }
}

TEST(TokenReader, ValuesAndTags) {
    std::istringstream in("<a> -12 3.5 1 0 {c0000000-0000-4000-8000-000000000001} 7 <b>");
    int i = 0;
    float f = 0.0f;
    bool flag = false;
    UniqueId id;
    EXPECT_TRUE(wpn::ExpectTag(in, "<a>"));
    EXPECT_TRUE(wpn::ReadInt(in, i));
    EXPECT_EQ(i, -12);
    EXPECT_TRUE(wpn::ReadFloat(in, f));
    EXPECT_EQ(f, 3.5f);
    EXPECT_TRUE(wpn::ReadFlag(in, flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(wpn::ReadFlag(in, flag));
    EXPECT_FALSE(flag);
    // Lower-case digits are accepted, and ToString gives them back in upper case.
    EXPECT_TRUE(wpn::ReadUniqueId(in, id));
    EXPECT_EQ(id.ToString(), "{C0000000-0000-4000-8000-000000000001}");
    EXPECT_FALSE(wpn::ExpectTag(in, "<b>"));  // a mismatch still consumes the word
    EXPECT_TRUE(wpn::ExpectTag(in, "<b>"));
    EXPECT_FALSE(wpn::ExpectTag(in, "<b>"));  // end of input
    // Running out of words leaves the stream itself failed, unlike a mere mismatch.
    EXPECT_TRUE(in.fail());
}

}  // namespace

namespace {

// Damaged copies of a good file: every read must end, keep only complete waypoints, and leave
// a network whose path queries end too.
TEST(NetworkReader, DamagedFilesEndCleanly) {
    std::ifstream file(Fixture("small.wpn"));
    std::stringstream buffer;
    buffer << file.rdbuf();
    const std::string good = buffer.str();
    // The engine's numbers are the same everywhere, but the distributions may differ between
    // standard libraries, so the seed alone does not fix the damaged texts.
    std::mt19937_64 rng(11);
    // Needs a fixture with text in it: at size 0 the upper bound would wrap round.
    std::uniform_int_distribution<std::size_t> at(0, good.size() - 1);
    // Characters that separate words or shape tags, ids and numbers, plus a zero byte, which a
    // std::string carries like any other.
    static constexpr char kBytes[] = {' ', '<', '>', '/', '-', '9', 'F', '{', '}', '\0', '\n', 'e', '.'};
    std::uniform_int_distribution<std::size_t> byte(0, std::size(kBytes) - 1);
    for (int round = 0; round < 3000; ++round) {
        std::string text = good;
        const int damage = 1 + round % 4;
        for (int d = 0; d < damage; ++d) {
            switch (rng() % 3) {
                case 0:
                    // Positions are drawn for the undamaged length and reduced to the current one,
                    // because erasing may have shortened the text. Four turns remove at most 48
                    // characters, far less than three waypoints take up, so the modulus stays
                    // above zero.
                    text[at(rng) % text.size()] = kBytes[byte(rng)];
                    break;
                case 1:
                    text.erase(at(rng) % text.size(), 1 + rng() % 12);
                    break;
                default:
                    text.insert(at(rng) % text.size(), 1, kBytes[byte(rng)]);
                    break;
            }
        }
        std::istringstream in(text);
        cWaypointNetwork network;
        ResetLargestAllocation();
        // The result is ignored: some damage, such as an extra blank between words, leaves the
        // file readable.
        network.Read(in);
        ASSERT_LT(LargestAllocation(), std::size_t{1} << 16) << text;
        ASSERT_LE(network.size(), 3u);
        WaypointPath path;
        // Covers each ordered pair, a waypoint to itself included. Only the return of the search
        // matters here, not the route it finds.
        for (const auto& [from, a] : network) {
            for (const auto& [to, b] : network) {
                network.Search(from, to, path);
            }
        }
    }
}

}  // namespace
