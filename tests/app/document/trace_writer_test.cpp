#include "app/document/trace_writer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app/document/trace_metadata.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the line ends as they are on disk, so comparisons are byte for byte. A file
// that cannot be opened reads as an empty string and fails the comparison with any expected text.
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
    TraceRow noGoal = MemberRow();
    noGoal.hasGoal = false;
    EXPECT_EQ(CTraceWriter::FormatRow(noGoal),
              "1000,33.000,2,Squad Member,12.5,-0.25,0,0.1,FollowPath,#eb06d8,"
              "{0000000A-0000-4000-8000-000000000001},3,,\n");
}

// Texts are copied in blocks whose size depends on the text's length: every length from none to past the
// largest block, plain and needing quotes, comes out whole and nothing around it is touched.
TEST(TraceWriterTest, StateNamesOfEveryLengthAreWrittenWhole) {
    for (std::size_t length = 0; length <= 40; ++length) {
        for (const char* quoted : {"", "\""}) {
            TraceRow row = MemberRow();
            row.state.clear();
            for (std::size_t i = 0; i < length; ++i) {
                row.state += static_cast<char>('a' + i % 26);
            }
            // The quote comes last, so the name ab" must be written as "ab""": an opening quote,
            // the letters, the doubled quote and the closing one.
            row.state += quoted;
            std::string field = row.state;
            if (*quoted != '\0') {
                field = "\"" + row.state.substr(0, length) + "\"\"\"";
            }
            EXPECT_EQ(CTraceWriter::FormatRow(row),
                      "1000,33.000,2,Squad Member,12.5,-0.25,0,0.1," + field +
                          ",#eb06d8,{0000000A-0000-4000-8000-000000000001},3,34,1e-07\n")
                << "a name of " << row.state.size() << " characters";
        }
    }
}

TEST(TraceWriterTest, FloatsReadBackExactly) {
    TraceRow row = MemberRow();
    // The sum is not the float nearest to 0.3, so text cut to a few digits would read back as
    // another number. The value of y is the largest finite float.
    row.x = 0.1f + 0.2f;
    row.y = 3.4028235e38f;
    const std::string line = CTraceWriter::FormatRow(row);
    std::istringstream fields(line);
    std::string field;
    // Five reads pass tick, time, entity and kind and leave x in the field; the read after the
    // loop gives y.
    for (int i = 0; i < 5; ++i) {
        std::getline(fields, field, ',');
    }
    EXPECT_EQ(std::stof(field), row.x);
    std::getline(fields, field, ',');
    EXPECT_EQ(std::stof(field), row.y);
}

// The float columns of a row: x, y, z, speed, goal_x, goal_y.
std::vector<std::string> FloatFields(const std::string& line) {
    std::vector<std::string> fields;
    // The newline is cut off first, so goal_y holds nothing but its number. Splitting at every
    // comma is right only while no field is quoted, which holds for MemberRow's texts.
    std::istringstream in(line.substr(0, line.size() - 1));
    for (std::string field; std::getline(in, field, ',');) {
        fields.push_back(field);
    }
    return {fields.at(4), fields.at(5), fields.at(6), fields.at(7), fields.at(12), fields.at(13)};
}

TraceRow EveryFloat(float value) {
    TraceRow row = MemberRow();
    row.x = row.y = row.z = row.speed = row.goalX = row.goalY = value;
    return row;
}

// The same float, or NaN for NaN with the same sign (no text keeps a NaN's payload).
bool SameFloat(float a, float b) {
    // Plain == will not do: a NaN is unequal to itself, and -0 equals 0 although their texts
    // differ. Hence the sign test for NaNs and the comparison of bytes for the rest.
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    }
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(TraceWriterTest, FarTinyZeroAndNonFiniteValuesKeepTheirShortestText) {
    using limits = std::numeric_limits<float>;
    // 16777217 is 2^24 + 1, which no float can hold: the literal itself already rounds to
    // 16777216, and that is the text expected.
    const std::pair<float, const char*> cases[] = {
        {1e12f, "1e+12"},
        {-1e12f, "-1e+12"},
        {limits::max(), "3.4028235e+38"},
        {-limits::max(), "-3.4028235e+38"},
        {limits::min(), "1.1754944e-38"},
        {-std::nextafter(limits::min(), 0.0f), "-1.1754942e-38"},  // the largest denormal: the longest text
        {limits::denorm_min(), "1e-45"},
        {-limits::denorm_min(), "-1e-45"},
        {-0.0f, "-0"},
        {16777217.0f, "16777216"},
        {limits::infinity(), "inf"},
        {-limits::infinity(), "-inf"},
        {limits::quiet_NaN(), "nan"},
        {-limits::quiet_NaN(), "-nan"},
    };
    for (const auto& [value, text] : cases) {
        const std::string line = CTraceWriter::FormatRow(EveryFloat(value));
        // With position 0, rfind tries only the start of the line, so 0 means "begins with". The
        // columns before and after the floats are checked too, since a long number must not spill
        // into its neighbours.
        EXPECT_EQ(line.rfind("1000,33.000,2,Squad Member,", 0), 0u) << line;
        for (const std::string& field : FloatFields(line)) {
            EXPECT_EQ(field, text) << line;
        }
        EXPECT_NE(line.find(",FollowPath,#eb06d8,{0000000A-0000-4000-8000-000000000001},3,"),
                  std::string::npos)
            << line;
    }
}

TEST(TraceWriterTest, EveryFloatColumnReadsBackBitForBitAcrossTheWholeRange) {
    // About 65,000 bit patterns spread over all of them: both signs, zeros, denormals, normals of every
    // exponent, infinities and NaNs.
    std::size_t checked = 0;
    // The counter has 64 bits because a 32-bit one would wrap round before passing 0xFFFFFFFF and
    // the loop would never end. The step is odd, so the low bits vary as well; it gives 65,552
    // patterns.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) {
        const auto pattern = static_cast<std::uint32_t>(bits);
        float value = 0.0f;
        std::memcpy(&value, &pattern, sizeof value);
        const std::string line = CTraceWriter::FormatRow(EveryFloat(value));
        for (const std::string& field : FloatFields(line)) {
            float back = 0.0f;
            const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), back);
            // The end pointer must reach the end of the field: from_chars also succeeds when it
            // reads only the first part of a text.
            ASSERT_TRUE(ec == std::errc{} && end == field.data() + field.size()) << field;
            ASSERT_TRUE(SameFloat(back, value)) << field << " for the bits " << std::hex << pattern;
        }
        ++checked;
    }
    EXPECT_GT(checked, 65000u);
}

TEST(TraceWriterTest, TimeComesFromWholeMilliseconds) {
    // The time is the tick times 33 ms, written as seconds with three decimals: 31 × 33 = 1023
    // gives 1.023, and 30 × 33 = 990 keeps its last zero as 0.990.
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
    // The comma and the quotes force the state into quotes, with each inner quote doubled. The
    // waypoint left empty leaves nothing between its commas, while the numbers left alone are
    // written as 0.
    EXPECT_EQ(CTraceWriter::FormatRow(row),
              "1,0.033,0,Squad Leader,0,0,0,0,\"Wait, \"\"then\"\" go\",#000000,,0,0,0\n");
}

class TraceFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        m_folder = fs::temp_directory_path() / ("trellwick_trace_" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    fs::path m_folder;
};

TEST_F(TraceFileTest, HeaderThenRows) {
    const fs::path path = m_folder / "run.csv";
    CTraceWriter writer;
    ASSERT_TRUE(writer.Open(path.string())) << writer.GetError();
    writer.Write(MemberRow());
    ASSERT_TRUE(writer.Close()) << writer.GetError();
    EXPECT_EQ(ReadFile(path),
              CTraceWriter::Header() + CTraceWriter::FormatRow(MemberRow()));
}

// The metadata is JSON whatever the files are called (quotes, control characters, bytes that are not UTF-8),
// and a trace that is a device has none.
TEST_F(TraceFileTest, MetadataBesideAFileIsJsonAndADeviceHasNone) {
    const fs::path path = m_folder / "run.csv";
    std::ofstream(path) << CTraceWriter::Header();
    TraceMetadata metadata;
    metadata.seed = 4294967295u;
    const std::string odd = std::string("a \"b\"\\c\n\x01 caf\xc3\xa9 \xff\xe2\x82", 20) + ".stm";
    metadata.files = {{RunInputRole::kNetwork, "demo.wpn", "abc"}, {RunInputRole::kLeaderMachine, odd, ""}};
    metadata.readAfterTick = {0, 12};
    std::string error;
    ASSERT_TRUE(WriteTraceMetadata(path.string(), metadata, error)) << error;
    QJsonParseError parse{};
    const QJsonDocument json =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(m_folder / "run.csv-metadata.json")), &parse);
    ASSERT_EQ(parse.error, QJsonParseError::NoError) << parse.errorString().toStdString();
    EXPECT_EQ(json["url"].toString(), "run.csv");
    EXPECT_EQ(json["tableSchema"]["columns"].toArray().size(), 14);
    const QJsonObject run = json["notes"][0].toObject();
    EXPECT_EQ(run["seed"].toInteger(), 4294967295);
    const QJsonArray files = run["files"].toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0]["sha256"].toString(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(files[1]["name"].toString().startsWith(QStringLiteral("a \"b\"\\c\n\x01 caf\u00e9 ")));
    EXPECT_EQ(files[1]["readAfterTick"].toInteger(), 12);

    ASSERT_TRUE(WriteTraceMetadata("/dev/null", metadata, error)) << error;
    EXPECT_FALSE(fs::exists("/dev/null-metadata.json"));
}

TEST_F(TraceFileTest, RowsReachTheFileWhileTheRunGoesOn) {
    const fs::path path = m_folder / "long.csv";
    CTraceWriter writer;
    ASSERT_TRUE(writer.Open(path.string()));
    // The header is there at once, so even a run killed in its first tick leaves a readable file.
    EXPECT_EQ(ReadFile(path), CTraceWriter::Header());
    const std::string row = CTraceWriter::FormatRow(MemberRow());
    // Some megabyte of rows: most of them are in the file before the writer is closed, not all.
    constexpr std::size_t kRows = 10000;
    for (std::size_t i = 0; i < kRows; ++i) {
        writer.Write(MemberRow());
    }
    const std::uintmax_t before = fs::file_size(path);
    EXPECT_GT(before, kRows / 2 * row.size());
    EXPECT_LT(before, kRows * row.size());
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(fs::file_size(path), CTraceWriter::Header().size() + kRows * row.size());
}

TEST_F(TraceFileTest, FailuresAreReportedNotSwallowed) {
    CTraceWriter nowhere;
    EXPECT_FALSE(nowhere.Open((m_folder / "missing" / "run.csv").string()));
    EXPECT_NE(nowhere.GetError().find("cannot write the trace"), std::string::npos) << nowhere.GetError();

    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // A full disk: opening works, writing does not.
    CTraceWriter full;
    EXPECT_FALSE(full.Open("/dev/full"));
    for (int i = 0; i < 100; ++i) {
        full.Write(MemberRow());
    }
    EXPECT_FALSE(full.Close());
    EXPECT_NE(full.GetError().find("No space left"), std::string::npos) << full.GetError();
}

}  // namespace
