/*
 * Checks that a recorded run survives being written and read back, and that cut, damaged,
 * oversized, foreign or incomplete files are refused with a fitting error. SmallRun supplies one
 * valid run; the tests write it with WriteRunFile, alter either the run or its bytes, and hand the
 * result to ReadRunFile. The byte helpers carry their own knowledge of the section layout, so a
 * change of the format has to be made in them as well.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "record/run_file.h"

namespace {

// The valid run the other tests start from. They rely on its details: the member machine is the
// last input, the first input has an eight-letter name, and the digests are in tick order.
RunFile SmallRun() {
    RunFile run;
    run.seed = 1234;
    run.inputs = {{RunInputRole::kNetwork, "demo.wpn", "<waypointnetwork>\n</waypointnetwork>\n"},
                  {RunInputRole::kLeaderMachine, "SquadLeader.stm", "<states>\nA\n</states>\n"},
                  {RunInputRole::kMemberMachine, "SquadMember.stm", "<states>\nB\n</states>\n"}};
    run.journal = {{40,
                    JournalKind::kReloadMachines,
                    {{RunInputRole::kLeaderMachine, "SquadLeader.stm", "x"},
                     {RunInputRole::kMemberMachine, "SquadMember.stm", "y"}}},
                   {90, JournalKind::kOpenNetwork, {{RunInputRole::kNetwork, "other.wpn", "z"}}}};
    // A digest is due every 1000 ticks and at the last tick, so 2500 ticks need exactly the three
    // at 1000, 2000 and 2500.
    run.tickCount = 2500;
    run.digests = {{1000, 0x1122334455667788ull}, {2000, 42}, {2500, 7}};
    return run;
}

// Bitwise CRC-32 with the reflected polynomial, computed here without the writer's code, so
// Patched also depends on the two agreeing.
std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t c = 0xffffffffu;
    for (const char byte : bytes) {
        c ^= static_cast<unsigned char>(byte);
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
    }
    return c ^ 0xffffffffu;
}

// Overwrites four bytes, lowest first, and never lengthens the string, so at + 4 must not exceed
// its size.
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    }
}

std::uint32_t GetU32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        // Starts at the highest byte and shifts down to the lowest. The cast keeps a byte of 0x80
        // or more from being sign-extended over the bits already gathered.
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// Offset of the payload of the section with `tag` in a well-formed file.
std::size_t PayloadOf(const std::string& bytes, const std::string& tag) {
    // Sections start after eight signature bytes and the four-byte version.
    std::size_t at = 12;
    while (bytes.compare(at, 4, tag) != 0) {
        // Steps over the tag, the length, the payload and the checksum. The loop ends only on a
        // match, so the tag must be one the file holds.
        at += 4 + 4 + GetU32(bytes, at + 4) + 4;
    }
    return at + 8;
}

// Writes `value` at `offset` inside the payload of section `tag` and gives the section a matching checksum,
// so that only the reader's own limits stand between the value and the memory it claims.
std::string Patched(const std::string& tag, std::size_t offset, std::uint32_t value) {
    std::string bytes = WriteRunFile(SmallRun());
    const std::size_t payload = PayloadOf(bytes, tag);
    PutU32(bytes, payload + offset, value);
    const std::uint32_t length = GetU32(bytes, payload - 4);
    // The checksum follows the payload directly and covers the payload alone, not the tag or the
    // length. The patched value must therefore lie wholly inside the payload.
    PutU32(bytes, payload + length, Crc32(bytes.substr(payload, length)));
    return bytes;
}

TEST(RunFile, ReadsBackWhatWasWritten) {
    const RunFile run = SmallRun();
    RunFile read;
    std::string error;
    ASSERT_TRUE(ReadRunFile(WriteRunFile(run), read, error)) << error;
    EXPECT_EQ(read, run);
    EXPECT_EQ(FindRunInput(read.inputs, RunInputRole::kMemberMachine)->name, "SquadMember.stm");
}

TEST(RunFile, EveryTruncationIsRefusedAsSuch) {
    const std::string bytes = WriteRunFile(SmallRun());
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        RunFile read;
        std::string error;
        ASSERT_FALSE(ReadRunFile(std::string_view(bytes).substr(0, size), read, error)) << size;
        // Below eight bytes even the signature is incomplete, so calling the file foreign is
        // accepted there too; from eight on the error has to say truncated.
        const bool named = error.find("truncated") != std::string::npos ||
                           (size < 8 && error.find("not a Trellwick run file") != std::string::npos);
        EXPECT_TRUE(named) << size << ": " << error;
    }
}

TEST(RunFile, EveryFlippedByteIsRefused) {
    const std::string bytes = WriteRunFile(SmallRun());
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Flips the lowest bit, the highest bit and then all eight, in turn, at every position
        // from the signature to the last byte.
        for (const int mask : {0x01, 0x80, 0xff}) {
            std::string damaged = bytes;
            damaged[at] = static_cast<char>(damaged[at] ^ mask);
            RunFile read;
            std::string error;
            EXPECT_FALSE(ReadRunFile(damaged, read, error)) << "byte " << at << " ^ " << mask;
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(RunFile, HugeLengthsAndCountsAreRefusedBeforeAnythingIsAllocated) {
    // The offsets follow the payload layouts. In FILE the count takes 4 bytes and the role 1, so
    // the first name length is at 5 and, after the 8 letters of demo.wpn, the contents length at 5
    // + 4 + 8 = 17. In JRNL the kind follows the count and an 8-byte tick. In DGST an entry takes
    // 16 bytes, so offset 20 is the second tick; zeroing its low half turns 2000 into 0, which is
    // below the 1000 before it.
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"section length",
         [] {
             std::string b = WriteRunFile(SmallRun());
             // The length field lies just before the payload and outside the checksummed bytes, so
             // it needs no new checksum.
             PutU32(b, PayloadOf(b, "FILE") - 4, 0xffffffffu);
             return b;
         }(),
         "truncated: the files section at byte"},
        {"file count", Patched("FILE", 0, 0xffffffffu), "cannot fit"},
        {"file name length", Patched("FILE", 5, 0xfffffff0u), "more than the 4096 allowed"},
        {"file contents length", Patched("FILE", 5 + 4 + 8, 0x7fffffffu), "more than the 67108864 allowed"},
        {"contents past the end", Patched("FILE", 5 + 4 + 8, 0x100000u), "truncated"},
        {"journal count", Patched("JRNL", 0, 0x40000000u), "cannot fit"},
        {"digest count", Patched("DGST", 0, 0x10000000u), "cannot fit"},
        {"file role", Patched("FILE", 4, 0x777777u), "unknown file role"},
        {"journal kind", Patched("JRNL", 4 + 8, 0x99u), "unknown kind"},
        {"digest order", Patched("DGST", 4 + 16, 0u), "out of order"},
    };
    for (const auto& c : cases) {
        RunFile read;
        std::string error;
        EXPECT_FALSE(ReadRunFile(c.bytes, read, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
}

TEST(RunFile, ForeignNewerAndIncompleteFilesSayWhatTheyAre) {
    std::string newer = WriteRunFile(SmallRun());
    // The version is outside every section and its checksum. The expected text names format 2, so
    // it has to change whenever kRunFileVersion is raised.
    PutU32(newer, 8, kRunFileVersion + 1);
    RunFile noMember = SmallRun();
    noMember.inputs.pop_back();
    // A run of a million million ticks that carries only its last digest would replay for years.
    RunFile endless = SmallRun();
    endless.tickCount = 1000000000000ull;
    endless.digests = {{endless.tickCount, 1}};
    RunFile gap = SmallRun();
    // Leaves digests at 2000 and 2500: still in order and ending at the last tick, but without the
    // one due at 1000.
    gap.digests.erase(gap.digests.begin());
    std::string trailing = WriteRunFile(SmallRun()) + "x";
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"picture", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "not a Trellwick run file"},
        {"text", "<waypointnetwork>\n", "not a Trellwick run file"},
        {"empty", "", "not a Trellwick run file"},
        {"newer", newer, "written by a newer Trellwick: run file format 2"},
        {"no member machine", WriteRunFile(noMember), "lacks the network or one of the two machine files"},
        {"digests missing", WriteRunFile(endless), "does not hold one digest every 1000 ticks"},
        {"digest gap", WriteRunFile(gap), "does not hold one digest every 1000 ticks"},
        {"trailing bytes", trailing, "1 bytes after the end section"},
    };
    for (const auto& c : cases) {
        RunFile read;
        std::string error;
        EXPECT_FALSE(ReadRunFile(c.bytes, read, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
}

TEST(RunFile, SavedAndLoadedThroughTheFileSystem) {
    const std::string path = ::testing::TempDir() + "/run_file_test.trun";
    std::string error;
    ASSERT_TRUE(SaveRunFile(path, SmallRun(), error)) << error;
    RunFile read;
    ASSERT_TRUE(LoadRunFile(path, read, error)) << error;
    EXPECT_EQ(read, SmallRun());
    std::remove(path.c_str());
    // With the file removed, loading must fail and the error must name the path.
    EXPECT_FALSE(LoadRunFile(path, read, error));
    EXPECT_NE(error.find(path), std::string::npos);
}

}  // namespace
