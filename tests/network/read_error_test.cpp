// What the network reader says when it stops: the line, the token found there and what should
// have stood there; and what it takes or refuses besides (byte-order marks, locales, tokens of any
// length).

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ios>
#include <locale>
#include <sstream>
#include <streambuf>
#include <string>

#include "network/token_reader.h"
#include "network/waypoint_network.h"
#include "tests/network/allocation_probe.h"

namespace {

// One waypoint, one item a line, so that each case can name its line.
constexpr const char* kFile =
    "<waypointnetwork>\n"                                                                      // 1
    "<waypoints> 1\n"                                                                          // 2
    "<waypoint>\n"                                                                             // 3
    "  <id> {C0000000-0000-4000-8000-000000000001} </id>\n"                                    // 4
    "  <position> 1 2 3 </position>\n"                                                         // 5
    "  <orientation> 0 0 0 1 </orientation>\n"                                                 // 6
    "  <radius> 1 </radius>\n"                                                                 // 7
    "  <edges> 1\n"                                                                            // 8
    "    <networkedge> <destination> {C0000000-0000-4000-8000-000000000009} </destination>\n"  // 9
    "    <costmodifier> 1 </costmodifier> <open> 1 </open> </networkedge>\n"                   // 10
    "  </edges>\n"                                                                             // 11
    "  <blinddata> 1 <data> 2A </data> </blinddata>\n"                                         // 12
    "</waypoint>\n"                                                                            // 13
    "</waypoints>\n"                                                                           // 14
    "</waypointnetwork>\n";                                                                    // 15

struct ErrorCase {
    const char* name;
    const char* from;  // replaced once in kFile; everything from it on is cut when to is null
    const char* to;
    std::size_t line;
    const char* token;
    const char* message;
};

class ReadErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReadErrors, NameTheLineTheTokenAndWhatWasExpected) {
    const ErrorCase& c = GetParam();
    std::string text = kFile;
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    if (c.to == nullptr) {
        text.erase(at);
    } else {
        text.replace(at, std::strlen(c.from), c.to);
    }
    std::istringstream in(text);
    cWaypointNetwork network;
    wpn::ReadError error;
    EXPECT_FALSE(network.Read(in, error));
    EXPECT_TRUE(error.Failed());
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.token, c.token);
    EXPECT_EQ(error.message, c.message);
    EXPECT_NE(error.message.find(error.expected), std::string::npos);
    EXPECT_EQ(error.Format("x.wpn"), "x.wpn:" + std::to_string(c.line) + ": " + c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Network, ReadErrors,
    ::testing::Values(
        ErrorCase{"GluedTag", "<radius> 1 </radius>", "<radius>1</radius>", 7, "<radius>1</radius>",
                  "expected '<radius>', found '<radius>1</radius>'"
                  "; every tag and every value is a token of its own, with white space between"},
        ErrorCase{"ValueGluedToTag", "<radius> 1 </radius>", "<radius> 1</radius>", 7, "1</radius>",
                  "expected a number, found '1</radius>'"
                  "; every tag and every value is a token of its own, with white space between"},
        ErrorCase{"TagCase", "<waypoint>", "<Waypoint>", 3, "<Waypoint>",
                  "expected '<waypoint>', found '<Waypoint>'"},
        ErrorCase{"WaypointCount", "<waypoints> 1", "<waypoints> one", 2, "one",
                  "expected the number of waypoints, found 'one'"},
        ErrorCase{"EdgeCount", "<edges> 1", "<edges> 1.5", 8, "1.5",
                  "expected the number of edges, found '1.5'"},
        ErrorCase{"FlagTwo", "<open> 1 ", "<open> 2 ", 10, "2", "expected 0 or 1, found '2'"},
        ErrorCase{"DecimalComma", "<costmodifier> 1 ", "<costmodifier> 1,5 ", 10, "1,5",
                  "expected a number, found '1,5'; numbers are written with a '.' as the decimal point"},
        ErrorCase{"FloatTooLarge", "<costmodifier> 1 ", "<costmodifier> 1e40 ", 10, "1e40",
                  "expected a number, found '1e40'"},
        ErrorCase{"MalformedId", "8000-000000000001}", "8000-00000000000Z}", 4,
                  "{C0000000-0000-4000-8000-00000000000Z}",
                  "expected an id such as {00000000-0000-0000-0000-000000000000}, found "
                  "'{C0000000-0000-4000-8000-00000000000Z}'"},
        ErrorCase{"NegativeBlindLength", "<blinddata> 1 ", "<blinddata> -1 ", 12, "-1",
                  "expected the number of blind data bytes, 0 or more, found '-1'"},
        ErrorCase{"ShortHex", "<blinddata> 1 <data> 2A", "<blinddata> 2 <data>\n2A", 13, "2A",
                  "expected 4 hexadecimal digits, two for each of the 2 bytes, found '2A'"},
        ErrorCase{"NotHex", "<data> 2A", "<data> 2G", 12, "2G",
                  "expected hexadecimal digits 0-9, A-F or a-f, found '2G'"},
        ErrorCase{"ControlBytesShownEscaped", "<radius> 1 ", "<radius> \x01\x7F ", 7, "\\x01\\x7F",
                  "expected a number, found '\\x01\\x7F'"},
        ErrorCase{"EndsInsideAnEdge", "    <networkedge>", nullptr, 8, "",
                  "expected '<networkedge>', but the file ends here"},
        ErrorCase{"EndsBeforeTheLastTag", "</waypointnetwork>", nullptr, 14, "",
                  "expected '</waypointnetwork>', but the file ends here"}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return std::string(p.param.name); });

TEST(ReadErrors, NothingIsReportedForAGoodFileAndLinesGoOnForTheNextReader) {
    const std::string text = std::string(kFile) + "<pointsofinterest> x\n";
    std::istringstream in(text);
    wpn::TokenReader reader(in);
    cWaypointNetwork network;
    ASSERT_TRUE(network.Read(reader));
    EXPECT_FALSE(reader.Error().Failed());
    EXPECT_EQ(network.size(), 1u);
    int count = 0;
    EXPECT_TRUE(reader.ExpectTag("<pointsofinterest>"));
    EXPECT_FALSE(reader.ReadInt(count, "the number of points of interest"));
    EXPECT_EQ(reader.Error().Format("x.wpn"),
              "x.wpn:16: expected the number of points of interest, found 'x'");
}

// What the reader took ahead of the last token goes back to the stream, for the next reader: from a
// string and from a file, whose buffer is smaller than what follows the network.
TEST(ReadErrors, TheStreamGoesOnRightAfterTheNetwork) {
    std::string text = std::string(kFile) + "<pointsofinterest>";
    for (int i = 0; i < 5000; ++i) {
        text += " <x>";  // more than the reader takes at once
    }
    text += " <last>";
    // Other test runs share the temporary folder: the name is this process's own.
    const std::string path = ::testing::TempDir() + "network_then_more_" + std::to_string(getpid()) + ".wpn";
    {
        std::ofstream file(path, std::ios::binary);
        file << text;
    }
    std::istringstream fromString(text);
    std::ifstream fromFile(path);
    for (std::istream* in :
         {static_cast<std::istream*>(&fromString), static_cast<std::istream*>(&fromFile)}) {
        cWaypointNetwork network;
        ASSERT_TRUE(network.Read(*in));
        std::string next;
        *in >> next;
        EXPECT_EQ(next, "<pointsofinterest>");
        std::string last;
        while (*in >> next) {
            last = next;
        }
        EXPECT_EQ(last, "<last>");
    }
    std::remove(path.c_str());
}

// The readers of one item leave the stream right after it, for whatever reads on; a reader that
// takes one token at a time counts lines too.
TEST(ReadErrors, ItemReadersLeaveTheStreamRightAfterTheirItem) {
    const std::string text = kFile;
    const std::string waypoint =
        text.substr(text.find("<waypoint>"), text.find("</waypoints>") - text.find("<waypoint>"));
    const std::string edge =
        text.substr(text.find("<networkedge>"), text.find("  </edges>") - text.find("<networkedge>"));
    std::istringstream waypointIn(waypoint + " next");
    cWaypoint w;
    EXPECT_TRUE(w.Read(waypointIn));
    std::istringstream edgeIn(edge + " next");
    cNetworkEdge e;
    EXPECT_TRUE(e.Read(edgeIn));
    for (std::istream* in : {static_cast<std::istream*>(&waypointIn), static_cast<std::istream*>(&edgeIn)}) {
        std::string next;
        *in >> next;
        EXPECT_EQ(next, "next");
    }
    std::istringstream lines("\n\n<a>\n x");
    wpn::TokenReader exact(lines, wpn::TokenReader::OneToken{});
    int value = 0;
    EXPECT_TRUE(exact.ExpectTag("<a>"));
    EXPECT_FALSE(exact.ReadInt(value));
    EXPECT_EQ(exact.Error().Format("f"), "f:4: expected a whole number, found 'x'");
}

TEST(ReadErrors, AByteOrderMarkBeforeTheFirstTagIsSkipped) {
    for (const std::string mark : {"\xEF\xBB\xBF", "\xEF\xBB\xBF\n"}) {
        std::istringstream in(mark + kFile);
        cWaypointNetwork network;
        wpn::ReadError error;
        EXPECT_TRUE(network.Read(in, error)) << error.message;
        EXPECT_EQ(network.size(), 1u);
    }
    // Anywhere else it is part of a token like any other bytes: before the second tag, or after white space
    // at the start of the file (where the fuzz target found the reader taking it for a mark).
    std::string late = kFile;
    late.insert(late.find("<waypoints>"), "\xEF\xBB\xBF");
    const std::string file = kFile;
    const std::pair<std::string, std::size_t> refused[] = {{late, 2},
                                                           {"  \xEF\xBB\xBF" + file, 1},
                                                           {"\n\xEF\xBB\xBF" + file, 2},
                                                           {"\f\xEF\xBB\xBF\f\f" + file, 1}};
    for (const auto& [text, line] : refused) {
        std::istringstream in(text);
        cWaypointNetwork network;
        wpn::ReadError error;
        EXPECT_FALSE(network.Read(in, error)) << text;
        EXPECT_EQ(error.line, line) << text;
    }
}

// Endless bytes that are never white space, like /dev/zero: one token without end.
class EndlessToken : public std::streambuf {
public:
    explicit EndlessToken(char c) { std::memset(m_buffer, c, sizeof m_buffer); }

protected:
    int_type underflow() override {
        setg(m_buffer, m_buffer, m_buffer + sizeof m_buffer);
        return traits_type::to_int_type(m_buffer[0]);
    }

private:
    char m_buffer[4096];
};

TEST(ReadErrors, ATokenOverOneMegabyteEndsTheRead) {
    for (const char c : {'\0', 'A', '9'}) {
        EndlessToken source(c);
        std::istream in(&source);
        cWaypointNetwork network;
        wpn::ReadError error;
        ResetLargestAllocation();
        EXPECT_FALSE(network.Read(in, error));
        EXPECT_LE(LargestAllocation(), wpn::kMaxTokenBytes + 1);
        EXPECT_EQ(error.line, 1u);
        EXPECT_EQ(error.message.rfind("expected '<waypointnetwork>', found a token longer than 1 MB", 0), 0u)
            << error.message;
    }
    // Just under the bound a token still reads (here as blind data of half a megabyte).
    std::string text = kFile;
    const std::size_t bytes = wpn::kMaxTokenBytes / 2;
    text.replace(text.find("<blinddata> 1 <data> 2A"), 23,
                 "<blinddata> " + std::to_string(bytes) + " <data> " + std::string(2 * bytes, 'f'));
    std::istringstream in(text);
    cWaypointNetwork network;
    ASSERT_TRUE(network.Read(in));
    EXPECT_EQ(network.begin()->second->m_blindData.size(), bytes);
}

// A German locale writes 1.5 as "1,5" and groups thousands with dots; files read the same under it.
TEST(ReadErrors, NumbersReadTheSameUnderEveryLocale) {
    const std::string text =
        std::string(kFile).replace(std::string(kFile).find("<radius> 1 "), 11, "<radius> 1234.5 ");
    std::istringstream plain(text);
    cWaypointNetwork expected;
    ASSERT_TRUE(expected.Read(plain));

    std::locale german;
    try {
        german = std::locale("de_DE.UTF-8");
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "de_DE.UTF-8 is not generated here; tools/setup.sh makes it";
    }
    const std::locale previous = std::locale::global(german);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    {
        std::istringstream probe("0,5");
        float half = 0.0f;
        probe >> half;
        EXPECT_EQ(half, 0.5f);  // the locale is really in force
        std::istringstream in(text);
        cWaypointNetwork network;
        EXPECT_TRUE(network.Read(in));
        ASSERT_EQ(network.size(), 1u);
        EXPECT_EQ(network.begin()->second->m_radius, 1234.5f);
        cNetworkSummary summary;
        summary.waypoints = 1234567;
        EXPECT_EQ(summary.Describe().rfind("1234567 waypoints, ", 0), 0u);
    }
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
}

}  // namespace

namespace {

// Serves the first part of a text, then fails the way a device or a directory does: by throwing.
class FailsAfter : public std::streambuf {
public:
    explicit FailsAfter(std::string text) : m_text(std::move(text)) {}

protected:
    int_type underflow() override {
        if (m_served) {
            throw std::ios_base::failure("the device failed");
        }
        m_served = true;
        setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
        return traits_type::to_int_type(m_text[0]);
    }

private:
    std::string m_text;
    bool m_served = false;
};

TEST(ReadErrors, AStreamThatThrowsEndsTheReadAsBad) {
    const std::string text = kFile;
    const std::string cut = text.substr(0, text.find("  <radius>"));
    struct Case {
        std::string text;
        std::size_t line;
        const char* message;
    };
    for (const Case& c :
         {Case{"<", 1, "expected '<waypointnetwork>', but the file could not be read further"},
          Case{cut, 6, "expected '<radius>', but the file could not be read further"}}) {
        FailsAfter source(c.text);
        std::istream in(&source);
        cWaypointNetwork network;
        wpn::ReadError error;
        EXPECT_FALSE(network.Read(in, error));
        EXPECT_TRUE(in.bad());
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.message, c.message);
    }
    // A stream that asks for exceptions gets the buffer's, as from the standard extractions.
    FailsAfter source("<");
    std::istream in(&source);
    in.exceptions(std::ios_base::badbit);
    cWaypointNetwork network;
    EXPECT_THROW(network.Read(in), std::ios_base::failure);
    // The reads without a reader behave alike.
    FailsAfter again("<a");
    std::istream plain(&again);
    EXPECT_FALSE(wpn::ExpectTag(plain, "<a>"));
    EXPECT_TRUE(plain.bad());
}

TEST(ReadErrors, ADirectoryReadsAsAFileThatCannotBeRead) {
    std::ifstream in(TRELLWICK_TEST_DATA_DIR);
    ASSERT_TRUE(in.is_open());  // opening a directory succeeds; reading it fails
    cWaypointNetwork network;
    wpn::ReadError error;
    EXPECT_FALSE(network.Read(in, error));
    EXPECT_EQ(error.Format("data"),
              "data:1: expected '<waypointnetwork>', but the file could not be read further");
}

}  // namespace
