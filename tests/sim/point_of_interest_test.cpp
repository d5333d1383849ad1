/*
 * Tests reading a section of points from text into a map ordered by id, and the look-ups on that
 * map: by id, nearest to a position, and a random pick with one id left out. Reader tests assemble
 * the text from small pieces and check both the result and what is left in the map, because a
 * failed read keeps earlier points. Look-up tests build the map directly, so they don't depend on
 * the reader. A null id or null pointer stands for "no such point".
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "network/waypoint_network.h"
#include "sim/point_of_interest.h"

namespace {

// kIdA sorts before kIdB (hexadecimal A is 10, hexadecimal 10 is 16). The tests of map order and
// of ties rely on this.
const char* const kIdA = "{0000000A-0000-0000-0000-000000000000}";
const char* const kIdB = "{00000010-0000-0000-0000-000000000000}";

// Puts whitespace around each tag and value, as the reader expects, and inserts the arguments
// unchecked so that callers can pass malformed ones.
std::string Point(const std::string& id, const std::string& position, const std::string& radius) {
    return "<pointofinterest> <id> " + id + " </id> <position> " + position + " </position> <radius> " +
           radius + " </radius> </pointofinterest>\n";
}

// Dereferences the parse result directly, so pass only well-formed ids; malformed ones are tested
// through the reader's text.
UniqueId Id(const char* text) {
    return *UniqueId::Parse(text);
}

PointOfInterestMap MapOf(std::initializer_list<std::pair<const char*, Vector3>> points) {
    PointOfInterestMap map;
    for (const auto& [id, position] : points) {
        auto p = std::make_unique<cPointOfInterest>();
        p->m_id = Id(id);
        p->m_position = position;
        // The map takes over ownership of the point. Of two entries with the same id, emplace
        // would keep the first.
        map.emplace(p->m_id, std::move(p));
    }
    return map;
}

TEST(PointsOfInterest, ReadsASectionAndKeepsTheFirstOfTwoPointsWithOneId) {
    // The count covers elements in the text, not points kept: three are read, and the second one
    // with kIdB is dropped, leaving two. A tab separates values as well as a space, and 5e1 reads
    // as 50.
    std::istringstream in("<pointsofinterest>\n3\n" + Point(kIdB, "1 2 3", "1.5") +
                          Point(kIdA, "-4\t5e1 0", "2") + Point(kIdB, "9 9 9", "9") +
                          "</pointsofinterest> trailing words are not read");
    PointOfInterestMap map;
    ASSERT_TRUE(ReadPointsOfInterest(map, in));
    ASSERT_EQ(map.size(), 2u);
    // kIdB comes first in the text, so this shows that the map orders by id and not by arrival.
    EXPECT_EQ(map.begin()->first, Id(kIdA));  // id order
    const cPointOfInterest* b = FindPointOfInterest(map, Id(kIdB));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_id, Id(kIdB));
    EXPECT_EQ(b->m_position, Vector3(1, 2, 3));
    EXPECT_EQ(b->m_radius, 1.5f);
    EXPECT_EQ(FindPointOfInterest(map, Id(kIdA))->m_position, Vector3(-4, 50, 0));
    EXPECT_EQ(FindPointOfInterest(map, UniqueId{}), nullptr);
    // The map owns its points, so b must not be used from here on.
    ClearPointsOfInterest(map);
    EXPECT_TRUE(map.empty());
}

struct BadSection {
    const char* name;
    std::string text;
    // Points expected in the map after the failed read, that is, the complete ones before the
    // mismatch.
    std::size_t pointsKept;
};

class PointsOfInterestBadInput : public ::testing::TestWithParam<BadSection> {};

TEST_P(PointsOfInterestBadInput, FailsAndKeepsThePointsReadBeforeTheMismatch) {
    std::istringstream in(GetParam().text);
    PointOfInterestMap map;
    EXPECT_FALSE(ReadPointsOfInterest(map, in));
    EXPECT_EQ(map.size(), GetParam().pointsKept);
}

const std::string kGood = Point(kIdA, "1 2 3", "1");

// Where 1 is expected, kGood was complete before the error. In MissingClosingTag the count is met
// and the point kept, yet the read still fails. In HugeCountInAShortFile the closing tag turns up
// where a second point should start, so reading ends there despite the count. The names become
// part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, PointsOfInterestBadInput,
    ::testing::Values(
        BadSection{"Empty", "", 0}, BadSection{"NetworkEndsTheFile", "</waypointnetwork>", 0},
        BadSection{"WrongCase", "<PointsOfInterest> 0 </pointsofinterest>", 0},
        BadSection{"GluedRadius",
                   "<pointsofinterest> 2 " + kGood + "<pointofinterest> <id> " + kIdB +
                       " </id> <position> 0 0 0 </position> <radius>1</radius> </pointofinterest>",
                   1},
        BadSection{"ValueGluedToTag", "<pointsofinterest> 1 " + Point(kIdA, "1 2 3", "1</radius>"), 0},
        BadSection{"MalformedId", "<pointsofinterest> 2 " + kGood + Point("{not-an-id}", "0 0 0", "1"), 1},
        BadSection{"MalformedNumber", "<pointsofinterest> 1 " + Point(kIdA, "1 x 3", "1"), 0},
        BadSection{"MissingClosingTag", "<pointsofinterest> 1 " + kGood, 1},
        BadSection{"HugeCountInAShortFile", "<pointsofinterest> 2147483647 " + kGood + "</pointsofinterest>",
                   1},
        BadSection{"CountNotANumber", "<pointsofinterest> many </pointsofinterest>", 0}),
    [](const ::testing::TestParamInfo<BadSection>& p) { return std::string(p.param.name); });

// A count below one isn't an error: the reader goes straight on to the closing tag and succeeds.
TEST(PointsOfInterest, ZeroAndNegativeCountsReadNoPoints) {
    for (const char* text :
         {"<pointsofinterest> 0 </pointsofinterest>", "<pointsofinterest> -5 </pointsofinterest>"}) {
        std::istringstream in(text);
        PointOfInterestMap map;
        EXPECT_TRUE(ReadPointsOfInterest(map, in)) << text;
        EXPECT_TRUE(map.empty());
    }
}

TEST(PointsOfInterest, SectionIsReadFromTheStreamRightAfterTheNetwork) {
    std::istringstream in(
        "<waypointnetwork> <waypoints> 1 <waypoint> <id> {00000001-0000-0000-0000-000000000000} </id>"
        " <position> 0 0 0 </position> <orientation> 0 0 0 1 </orientation> <radius> 1 </radius>"
        " <edges> 0 </edges> <blinddata> 4 <data> FF000000 </data> </blinddata> </waypoint>"
        " </waypoints> </waypointnetwork>\n<pointsofinterest> 1 " +
        kGood + "</pointsofinterest>");
    cWaypointNetwork network;
    PointOfInterestMap map;
    // The network has to be read first, and its reader must stop right after its own closing tag;
    // if it consumed more, the next call would miss its opening tag.
    EXPECT_TRUE(network.Read(in));
    EXPECT_TRUE(ReadPointsOfInterest(map, in));
    EXPECT_EQ(network.size(), 1u);
    EXPECT_EQ(map.size(), 1u);
}

TEST(PointsOfInterest, NearestIsStrictlyCloserAndTiesGoToTheSmallerId) {
    EXPECT_TRUE(FindNearestPointOfInterest({}, {0, 0, 0}).IsNull());
    // From the origin both points are 2 away and the smaller id wins, although kIdB is listed
    // first. From x = -0.5 the distances are 1.5 to kIdB and 2.5 to kIdA.
    const PointOfInterestMap map = MapOf({{kIdB, {-2, 0, 0}}, {kIdA, {2, 0, 0}}});
    EXPECT_EQ(FindNearestPointOfInterest(map, {0, 0, 0}), Id(kIdA));
    EXPECT_EQ(FindNearestPointOfInterest(map, {-0.5f, 0, 0}), Id(kIdB));
    EXPECT_EQ(FindNearestPointOfInterest(map, {-1.9f, 0, 5}), Id(kIdB));  // 3-D distance
}

TEST(PointsOfInterest, RandomPickNeverGivesTheExcludedPointAndEndsWhenThereIsNoOther) {
    // A fixed seed makes the std::rand sequence the same on each run with a given library.
    std::srand(12345);
    EXPECT_TRUE(PickRandomPointOfInterest({}, UniqueId{}).IsNull());
    const PointOfInterestMap one = MapOf({{kIdA, {0, 0, 0}}});
    // With its only point excluded the pick must return a null id instead of drawing again
    // forever.
    EXPECT_TRUE(PickRandomPointOfInterest(one, Id(kIdA)).IsNull());
    const PointOfInterestMap two = MapOf({{kIdA, {0, 0, 0}}, {kIdB, {1, 0, 0}}});
    for (int i = 0; i < 50; ++i) {
        // A null id matches no point here, so nothing is excluded and the single point is
        // returned.
        EXPECT_EQ(PickRandomPointOfInterest(one, UniqueId{}), Id(kIdA));
        EXPECT_EQ(PickRandomPointOfInterest(two, Id(kIdA)), Id(kIdB));
    }
    const PointOfInterestMap five = MapOf({{"{00000001-0000-0000-0000-000000000000}", {}},
                                           {"{00000002-0000-0000-0000-000000000000}", {}},
                                           {"{00000003-0000-0000-0000-000000000000}", {}},
                                           {"{00000004-0000-0000-0000-000000000000}", {}},
                                           {"{00000005-0000-0000-0000-000000000000}", {}}});
    const UniqueId excluded = Id("{00000003-0000-0000-0000-000000000000}");
    std::set<UniqueId> seen;
    // With four candidates equally likely, the chance that 400 draws miss a given one is 0.75 to
    // the power 400, about 1 in 10^50. Four ids seen, none of them the excluded one, means that
    // each of the others came up.
    for (int i = 0; i < 400; ++i) {
        seen.insert(PickRandomPointOfInterest(five, excluded));
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.count(excluded), 0u);
}

}  // namespace
