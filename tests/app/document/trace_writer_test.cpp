#include "app/document/trace_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TraceRow MemberRow() {
    TraceRow row;
    row.tick = 1000;
    row.entity = 2;
    row.kind = "Squad Member";
    row.x = 12.5f;
    row.y = -0.25f;
    row.z = 0.0f;
    row.speed = 0.1f;
    row.state = "FollowPath";
    row.colour = 0x00d806ebu;  // red 235, green 6, blue 216
    row.waypoint = "{0000000A-0000-4000-8000-000000000001}";
    row.pathLength = 3;
    row.goalX = 34.0f;
    row.goalY = 1e-7f;
    return row;
}

TEST(TraceWriterTest, RowHoldsEveryColumnInHeaderOrder) {
    EXPECT_EQ(CTraceWriter::Header(),
              "tick,time,entity,kind,x,y,z,speed,state,colour,waypoint,path_length,goal_x,goal_y\n");
    EXPECT_EQ(CTraceWriter::FormatRow(MemberRow()),
              "1000,33.000,2,Squad Member,12.5,-0.25,0,0.1,FollowPath,#eb06d8,"
              "{0000000A-0000-4000-8000-000000000001},3,34,1e-07\n");
}

TEST(TraceWriterTest, FloatsReadBackExactly) {
    TraceRow row = MemberRow();
    row.x = 0.1f + 0.2f;
    row.y = 3.4028235e38f;
    const std::string line = CTraceWriter::FormatRow(row);
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 5; ++i) {
        std::getline(fields, field, ',');
    }
    EXPECT_EQ(std::stof(field), row.x);
    std::getline(fields, field, ',');
    EXPECT_EQ(std::stof(field), row.y);
}

TEST(TraceWriterTest, TimeComesFromWholeMilliseconds) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {1, "1,0.033,"}, {30, "30,0.990,"}, {31, "31,1.023,"}, {100000, "100000,3300.000,"}};
    for (const auto& [tick, start] : cases) {
        TraceRow row;
        row.tick = tick;
        EXPECT_EQ(CTraceWriter::FormatRow(row).rfind(start, 0), 0u) << CTraceWriter::FormatRow(row);
    }
}

TEST(TraceWriterTest, EmptyFieldsAndQuotedNames) {
    TraceRow row;
    row.tick = 1;
    row.kind = "Squad Leader";
    row.state = "Wait, \"then\" go";
    EXPECT_EQ(CTraceWriter::FormatRow(row),
              "1,0.033,0,Squad Leader,0,0,0,0,\"Wait, \"\"then\"\" go\",#000000,,0,0,0\n");
}

class TraceFileTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("trellwick_trace_" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    fs::path m_folder;
};

TEST_F(TraceFileTest, SeedThenHeaderThenRows) {
    const fs::path path = m_folder / "run.csv";
    CTraceWriter writer;
    ASSERT_TRUE(writer.Open(path.string(), 12345)) << writer.GetError();
    writer.Write(MemberRow());
    ASSERT_TRUE(writer.Close()) << writer.GetError();
    EXPECT_EQ(ReadFile(path),
              "# seed 12345\n" + CTraceWriter::Header() + CTraceWriter::FormatRow(MemberRow()));
}

TEST_F(TraceFileTest, RowsReachTheFileWhileTheRunGoesOn) {
    const fs::path path = m_folder / "long.csv";
    CTraceWriter writer;
    ASSERT_TRUE(writer.Open(path.string(), 1));
    // The header is there at once, so even a run killed in its first tick leaves a readable file.
    EXPECT_EQ(ReadFile(path), "# seed 1\n" + CTraceWriter::Header());
    const std::string row = CTraceWriter::FormatRow(MemberRow());
    for (int i = 0; i < 2000; ++i) {
        writer.Write(MemberRow());
    }
    const std::uintmax_t before = fs::file_size(path);
    EXPECT_GT(before, 1000 * row.size());
    EXPECT_LT(before, 2000 * row.size());
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(fs::file_size(path), ("# seed 1\n" + CTraceWriter::Header()).size() + 2000 * row.size());
}

TEST_F(TraceFileTest, FailuresAreReportedNotSwallowed) {
    CTraceWriter nowhere;
    EXPECT_FALSE(nowhere.Open((m_folder / "missing" / "run.csv").string(), 1));
    EXPECT_NE(nowhere.GetError().find("cannot write the trace"), std::string::npos) << nowhere.GetError();

    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // A full disk: opening works, writing does not.
    CTraceWriter full;
    EXPECT_FALSE(full.Open("/dev/full", 1));
    for (int i = 0; i < 100; ++i) {
        full.Write(MemberRow());
    }
    EXPECT_FALSE(full.Close());
    EXPECT_NE(full.GetError().find("No space left"), std::string::npos) << full.GetError();
}

}  // namespace
