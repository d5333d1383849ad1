// The reader against the reader it replaced (tests/network/legacy_reader.h): on every fixture and
// fuzz seed, every cut of them and damaged copies, both must return the same, build the same
// network and leave the stream in the same state, so that the points of interest after them read
// the same too.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "network/token_reader.h"
#include "network/waypoint_network.h"
#include "tests/network/legacy_reader.h"
#include "tests/network/network_compare.h"

namespace {

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every .wpn file the tests and the fuzzer start from, and the shipped demo.
std::vector<std::filesystem::path> Seeds() {
    const std::filesystem::path data = TRELLWICK_TEST_DATA_DIR;
    std::vector<std::filesystem::path> files{data.parent_path().parent_path() / "data" / "demo.wpn"};
    for (const auto& dir : {data / "network", data.parent_path().parent_path() / "fuzz" / "corpus" / "wpn"}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            files.push_back(entry.path());
        }
    }
    return files;
}

// A failed stream fails every later read, wherever it stopped and whether or not it saw the end,
// so of a failed stream only the failure counts; a good one must be in the very same state.
bool SameState(const std::istream& a, const std::istream& b) {
    return a.fail() == b.fail() && (a.fail() || a.rdstate() == b.rdstate());
}

// Reads text with both readers and reports the first way they differ, or nothing. The first
// reader never knew byte-order marks; it is given the text without one.
std::string Compare(const std::string& text) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    const bool marked = text.starts_with(kMark);
    std::istringstream oldIn(marked ? text.substr(kMark.size()) : text);
    std::istringstream newIn(text);
    cWaypointNetwork oldNetwork;
    cWaypointNetwork newNetwork;
    const bool oldResult = legacy::ReadNetwork(oldIn, oldNetwork);
    const bool newResult = newNetwork.Read(newIn);
    if (oldResult != newResult) {
        return "results";
    }
    if (std::string d = netcmp::Difference(oldNetwork, newNetwork); !d.empty()) {
        return d;
    }
    if (!SameState(oldIn, newIn)) {
        return "stream states";
    }
    // A stream still good goes on to the points of interest: both must stand at the same place.
    if (oldIn.good() && std::streamoff(oldIn.tellg()) + (marked ? 3 : 0) != std::streamoff(newIn.tellg())) {
        return "stream positions";
    }
    return {};
}

TEST(ReaderAgainstTheFirstReader, EverySeedAndEveryCutOfIt) {
    for (const auto& path : Seeds()) {
        const std::string text = Slurp(path);
        ASSERT_FALSE(text.empty()) << path;
        EXPECT_EQ(Compare(text), "") << path;
        // Every cut of the small files; of the large ones every few bytes and the last hundred.
        const std::size_t step = text.size() > 4096 ? 29 : 1;
        for (std::size_t cut = 0; cut < text.size(); ++cut) {
            if (cut % step != 0 && cut + 100 < text.size()) {
                continue;
            }
            ASSERT_EQ(Compare(text.substr(0, cut)), "") << path << " cut at " << cut;
        }
    }
}

TEST(ReaderAgainstTheFirstReader, DamagedCopies) {
    std::vector<std::string> seeds;
    for (const auto& path : Seeds()) {
        if (std::filesystem::file_size(path) < 4096) {
            seeds.push_back(Slurp(path));
        }
    }
    std::mt19937_64 rng(19);
    // Bytes that make tokens, split them, glue them and make numbers odd.
    static constexpr std::string_view kBytes = " \t\n\r\v\f<>/-+.eE0159aFx{}\0\xEF\xBB\xBF";
    for (int round = 0; round < 4000; ++round) {
        std::string text = seeds[rng() % seeds.size()];
        for (int d = 0, damage = 1 + round % 5; d < damage && !text.empty(); ++d) {
            const std::size_t at = rng() % text.size();
            const char byte = kBytes[rng() % kBytes.size()];
            switch (rng() % 3) {
                case 0:
                    text[at] = byte;
                    break;
                case 1:
                    text.erase(at, 1 + rng() % 12);
                    break;
                default:
                    text.insert(at, 1, byte);
                    break;
            }
        }
        ASSERT_EQ(Compare(text), "") << text;
    }
}

// Each token read alone, on values that sit at the edges of what the stream's extraction takes.
TEST(ReaderAgainstTheFirstReader, SingleTokens) {
    const std::string tokens[] = {"0",
                                  "-0",
                                  "+0",
                                  "1",
                                  "+1",
                                  "-1",
                                  "00",
                                  "01",
                                  "2",
                                  "+-1",
                                  "-+1",
                                  "+",
                                  "-",
                                  ".",
                                  "+.",
                                  "-.",
                                  ".5",
                                  "+.5",
                                  "-.5",
                                  "5.",
                                  "1e5",
                                  "1E5",
                                  "1e+5",
                                  "1e-5",
                                  "1e",
                                  "1e+",
                                  "e5",
                                  ".e5",
                                  "1.5e3x",
                                  "0x10",
                                  "0x1p3",
                                  "inf",
                                  "-inf",
                                  "nan",
                                  "NaN",
                                  "infinity",
                                  "1e40",
                                  "-1e40",
                                  "3.4028235e38",
                                  "3.4028236e38",
                                  "1e-50",
                                  "-1e-50",
                                  "1e-45",
                                  "7e-46",
                                  "1e-400",
                                  "2147483647",
                                  "2147483648",
                                  "-2147483648",
                                  "-2147483649",
                                  "99999999999999999999999",
                                  "0.0000000000000000000000000000000000000000000000000001",
                                  "1,5",
                                  "1.5.5",
                                  "12abc",
                                  "{c0000000-0000-4000-8000-000000000001}",
                                  "{C0000000-0000-4000-8000-00000000000G}",
                                  "<a>",
                                  "\xEF\xBB\xBF",
                                  "\xEF\xBB\xBF<a>",
                                  "\xC3\xA9"};
    const std::string separators[] = {"", " ", "\n", " x", "\t<a>"};
    for (const std::string& token : tokens) {
        for (const std::string& after : separators) {
            for (const std::string& before : {std::string(), std::string(" \n\t")}) {
                const std::string text = before + token + after;
                const std::string context = "'" + text + "'";
                auto check = [&](auto readOld, auto readNew, auto same) {
                    std::istringstream oldIn(text);
                    std::istringstream newIn(text);
                    const bool oldOk = readOld(oldIn);
                    const bool newOk = readNew(newIn);
                    EXPECT_EQ(oldOk, newOk) << context;
                    EXPECT_TRUE(SameState(oldIn, newIn))
                        << context << " " << oldIn.rdstate() << " " << newIn.rdstate();
                    if (oldOk && newOk) {
                        EXPECT_TRUE(same()) << context;
                        EXPECT_EQ(oldIn.tellg(), newIn.tellg()) << context;
                    }
                };
                float f1 = 0.0f;
                float f2 = 0.0f;
                check([&](std::istream& in) { return legacy::ReadFloat(in, f1); },
                      [&](std::istream& in) { return wpn::ReadFloat(in, f2); },
                      [&] { return netcmp::SameBits(f1, f2); });
                int i1 = 0;
                int i2 = 0;
                check([&](std::istream& in) { return legacy::ReadInt(in, i1); },
                      [&](std::istream& in) { return wpn::ReadInt(in, i2); }, [&] { return i1 == i2; });
                bool b1 = false;
                bool b2 = false;
                check([&](std::istream& in) { return legacy::ReadFlag(in, b1); },
                      [&](std::istream& in) { return wpn::ReadFlag(in, b2); }, [&] { return b1 == b2; });
                UniqueId u1;
                UniqueId u2;
                check([&](std::istream& in) { return legacy::ReadUniqueId(in, u1); },
                      [&](std::istream& in) { return wpn::ReadUniqueId(in, u2); }, [&] { return u1 == u2; });
                check([&](std::istream& in) { return legacy::ExpectTag(in, "<a>"); },
                      [&](std::istream& in) { return wpn::ExpectTag(in, "<a>"); }, [] { return true; });
                std::string w1;
                std::string w2;
                check([&](std::istream& in) { return legacy::ReadWord(in, w1); },
                      [&](std::istream& in) { return wpn::ReadWord(in, w2); }, [&] { return w1 == w2; });
            }
        }
    }
}

}  // namespace
