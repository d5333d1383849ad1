// The .wpn writer against the reader: whatever the reader builds, written and read again, is the same
// network and the same points of interest, and writing that again gives the same bytes.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "network/token_reader.h"
#include "network/waypoint_network.h"
#include "network/wpn_writer.h"
#include "sim/point_of_interest.h"
#include "tests/network/network_compare.h"
#include "tests/network/network_generator.h"

namespace {

struct Scene {
    cWaypointNetwork network;
    PointOfInterestMap points;
    bool networkRead = false;
    bool pointsRead = false;

    std::vector<wpn::PointRecord> Records() const {
        std::vector<wpn::PointRecord> records;
        for (const auto& [id, point] : points) {
            records.push_back({id, point->m_position, point->m_radius});
        }
        return records;
    }
    std::string Write() const {
        std::string text;
        std::string error;
        EXPECT_TRUE(wpn::WriteNetworkText(network, Records(), text, error)) << error;
        return text;
    }
};

void ReadScene(const std::string& bytes, Scene& scene) {
    std::istringstream in(bytes);
    scene.networkRead = scene.network.Read(in);
    scene.pointsRead = ReadPointsOfInterest(scene.points, in);
}

std::string PointsDifference(const PointOfInterestMap& a, const PointOfInterestMap& b) {
    if (a.size() != b.size()) {
        return "point counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    }
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        const cPointOfInterest& p = *ia->second;
        const cPointOfInterest& q = *ib->second;
        if (p.m_id != q.m_id || !netcmp::SameBits(p.m_position.x, q.m_position.x) ||
            !netcmp::SameBits(p.m_position.y, q.m_position.y) ||
            !netcmp::SameBits(p.m_position.z, q.m_position.z) || !netcmp::SameBits(p.m_radius, q.m_radius)) {
            return "point " + p.m_id.ToString();
        }
    }
    return {};
}

// Read, write, read again: the same scene, and the second writing the same bytes as the first.
void ExpectRoundTrip(const Scene& first, const std::string& label) {
    const std::string written = first.Write();
    Scene second;
    ReadScene(written, second);
    EXPECT_TRUE(second.networkRead) << label;
    EXPECT_TRUE(second.pointsRead) << label;
    EXPECT_EQ(netcmp::Difference(first.network, second.network), "") << label;
    EXPECT_EQ(PointsDifference(first.points, second.points), "") << label;
    EXPECT_EQ(second.Write(), written) << label;
}

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WpnWriter, EveryFixtureTheReaderTakesReadsBackTheSame) {
    const std::filesystem::path tests = TRELLWICK_TEST_DATA_DIR;
    const std::filesystem::path data = TRELLWICK_DATA_DIR;
    const std::filesystem::path root = data.parent_path();
    int accepted = 0;
    int refused = 0;
    for (const auto& dir : {data, tests, root / "fuzz" / "corpus"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            if (entry.path().extension() != ".wpn" || !entry.is_regular_file()) {
                continue;
            }
            Scene scene;
            ReadScene(Slurp(entry.path()), scene);
            // A file the reader refuses is no network to give back; it stays refused.
            if (!scene.networkRead) {
                ++refused;
                continue;
            }
            ++accepted;
            ExpectRoundTrip(scene, entry.path().string());
        }
    }
    // The demo, the examples, the template and the tests' own scenes at the least; and the damaged ones.
    EXPECT_GE(accepted, 15);
    EXPECT_GE(refused, 5);
}

// Random positions over many magnitudes, orientations, radii and cost modifiers, blind data of every length
// up to a few bytes, one-way and two-way edges, closed ones, edges to nowhere, and points of interest.
void Generate(Scene& scene, std::uint64_t seed, int count) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pick(0, count - 1);
    const auto number = [&] { return std::ldexp(unit(rng), exponent(rng)); };
    std::vector<std::unique_ptr<cWaypoint>> made;
    std::vector<UniqueId> ids;
    for (int i = 0; i < count; ++i) {
        auto w = std::make_unique<cWaypoint>();
        w->m_id = netgen::RandomId(rng);
        w->m_position = {number(), number(), percent(rng) < 80 ? 0.0f : number()};
        w->m_orientation = {unit(rng), unit(rng), unit(rng), unit(rng)};
        w->m_radius = std::fabs(number());
        w->m_blindData.resize(static_cast<std::size_t>(percent(rng) % 7));
        for (auto& b : w->m_blindData) {
            b = static_cast<std::uint8_t>(byte(rng));
        }
        ids.push_back(w->m_id);
        made.push_back(std::move(w));
    }
    for (int i = 0; i < count; ++i) {
        const int edges = percent(rng) % 5;
        for (int e = 0; e < edges; ++e) {
            cNetworkEdge edge;
            const int to = pick(rng);
            edge.m_destination = percent(rng) < 3 ? netgen::RandomId(rng) : ids[to];
            edge.m_costModifier = percent(rng) < 70 ? 1.0f : number();
            edge.m_open = percent(rng) >= 10;
            made[i]->AddEdge(edge);
            if (percent(rng) < 50) {
                cNetworkEdge back = edge;
                back.m_destination = ids[i];
                made[to]->AddEdge(back);
            }
        }
    }
    for (auto& w : made) {
        scene.network.AddWaypoint(std::move(w));
    }
    for (int i = 0; i < count / 50 + 2; ++i) {
        auto point = std::make_unique<cPointOfInterest>();
        point->m_id = netgen::RandomId(rng);
        point->m_position = {number(), number(), 0.0f};
        point->m_radius = std::fabs(number());
        const UniqueId id = point->m_id;
        scene.points.emplace(id, std::move(point));
    }
}

TEST(WpnWriter, GeneratedNetworksReadBackTheSame) {
    for (const auto& [seed, count] : {std::pair{1u, 1}, std::pair{2u, 37}, std::pair{3u, 10000}}) {
        Scene scene;
        Generate(scene, seed, count);
        ASSERT_EQ(scene.network.size(), static_cast<std::size_t>(count));
        ExpectRoundTrip(scene, "seed " + std::to_string(seed));
    }
}

TEST(WpnWriter, EveryNumberReadsBackToItsOwnBits) {
    const float cases[] = {0.0f,
                           -0.0f,
                           1.0f,
                           -3.0f,
                           0.1f,
                           1.0f / 3.0f,
                           1e-7f,
                           123456.7f,
                           16777217.0f,
                           FLT_MAX,
                           -FLT_MAX,
                           FLT_MIN,
                           FLT_EPSILON,
                           2.5e-38f,
                           std::nextafter(1.0f, 2.0f),
                           std::numeric_limits<float>::denorm_min(),
                           1e-40f};
    for (const float value : cases) {
        const std::string text = wpn::FloatText(value);
        std::istringstream in(text);
        wpn::TokenReader reader(in);
        float back = 12345.0f;
        ASSERT_TRUE(reader.ReadFloat(back)) << text;
        EXPECT_TRUE(netcmp::SameBits(value, back)) << text << " read back as " << back;
    }
    // The shortest form, the same under every locale: no grouping, a point, an exponent only when shorter.
    EXPECT_EQ(wpn::FloatText(0.5f), "0.5");
    EXPECT_EQ(wpn::FloatText(1234567.0f), "1234567");
    EXPECT_EQ(wpn::FloatText(1e-7f), "1e-07");
    EXPECT_EQ(wpn::FloatText(std::numeric_limits<float>::infinity()), "");
}

TEST(WpnWriter, WhatCannotReadBackIsRefusedAndTheTextKept) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        void (*spoil)(cWaypoint&);
    } cases[] = {
        {"position", [](cWaypoint& w) { w.m_position.y = std::numeric_limits<float>::quiet_NaN(); }},
        {"radius", [](cWaypoint& w) { w.m_radius = std::numeric_limits<float>::infinity(); }},
        {"cost",
         [](cWaypoint& w) { w.m_edges.back().m_costModifier = -std::numeric_limits<float>::infinity(); }},
        {"blind data", [](cWaypoint& w) { w.m_blindData.resize(wpn::kMaxTokenBytes / 2 + 1); }},
    };
    for (const auto& c : cases) {
        cWaypoint w;
        w.AddEdge(cNetworkEdge());
        c.spoil(w);
        const cWaypoint* list[] = {&w};
        std::string text = "kept";
        std::string error;
        EXPECT_FALSE(wpn::WriteNetworkText(list, {}, text, error)) << c.name;
        EXPECT_EQ(text, "kept") << c.name;
        EXPECT_NE(error.find(w.m_id.ToString()), std::string::npos) << c.name << ": " << error;
    }
    const wpn::PointRecord points[] = {{UniqueId::Generate(), {nan, 0.0f, 0.0f}, 1.0f},
                                       {UniqueId::Generate(), {0.0f, 0.0f, 0.0f}, inf}};
    for (const wpn::PointRecord& point : points) {
        std::string text = "kept";
        std::string error;
        EXPECT_FALSE(wpn::WriteNetworkText(std::span<const cWaypoint* const>(), {&point, 1}, text, error));
        EXPECT_EQ(text, "kept");
        EXPECT_NE(error.find(point.id.ToString()), std::string::npos) << error;
    }
}

TEST(WpnWriter, EmptySceneIsAFileTheReaderTakes) {
    Scene empty;
    EXPECT_EQ(empty.Write(),
              "<waypointnetwork>\n<waypoints>\n0\n</waypoints>\n</waypointnetwork>\n<pointsofinterest>\n0\n"
              "</pointsofinterest>\n");
    ExpectRoundTrip(empty, "empty");
}

}  // namespace
