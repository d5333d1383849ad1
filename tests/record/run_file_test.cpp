#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

// A cut anywhere names the section it falls in, frame or payload, so a person knows what is missing.
TEST(RunFile, EveryTruncationIsRefusedAndNamesTheSectionCut) {
    const std::string bytes = WriteRunFile(SmallRun());
    struct Section {
        std::size_t begin;
        std::size_t end;
        const char* name;
    };
    std::vector<Section> sections;
    const std::pair<const char*, const char*> tags[] = {
        {"HEAD", "header"}, {"FILE", "files"}, {"JRNL", "journal"}, {"DGST", "digests"}, {"END.", "end"}};
    for (const auto& [tag, name] : tags) {
        const std::size_t payload = PayloadOf(bytes, tag);
        sections.push_back({payload - 8, payload + GetU32(bytes, payload - 4) + 4, name});
    }
    ASSERT_EQ(sections.back().end, bytes.size());
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        RunFile read;
        std::string error;
        ASSERT_FALSE(ReadRunFile(std::string_view(bytes).substr(0, size), read, error)) << size;
        if (size < 8) {
            EXPECT_NE(error.find("not a Trellwick run file"), std::string::npos) << size << ": " << error;
            continue;
        }
        EXPECT_EQ(error.rfind("truncated: ", 0), 0u) << size << ": " << error;
        if (size < 12) {
            EXPECT_NE(error.find("format version"), std::string::npos) << size << ": " << error;
            continue;
        }
        // The file that ends right where a section begins lacks that section.
        const auto cut = std::find_if(sections.begin(), sections.end(),
                                      [size](const Section& s) { return size >= s.begin && size < s.end; });
        ASSERT_NE(cut, sections.end()) << size;
        EXPECT_NE(error.find("the " + std::string(cut->name) + " section"), std::string::npos)
            << size << ": " << error;
        for (const Section& other : sections) {
            if (&other != &*cut) {
                EXPECT_EQ(error.find("the " + std::string(other.name) + " section"), std::string::npos)
                    << size << ": " << error;
            }
        }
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
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"section length",
         [] {
             std::string b = WriteRunFile(SmallRun());
             PutU32(b, PayloadOf(b, "FILE") - 4, 0xffffffffu);
             return b;
         }(),
         "truncated: the files section at byte"},
        {"file count", Patched("FILE", 0, 0xffffffffu), "4294967295 files in one list, more than the 3"},
        {"file count the bytes cannot hold", Patched("FILE", 0, 3u + 1000u), "more than the 3"},
        {"file name length", Patched("FILE", 5, 0xfffffff0u), "more than the 4096 allowed"},
        {"file contents length", Patched("FILE", 5 + 4 + 8, 0x7fffffffu), "more than the 67108864 allowed"},
        {"contents past the end", Patched("FILE", 5 + 4 + 8, 0x100000u), "truncated"},
        {"journal count", Patched("JRNL", 0, 0x40000000u), "more than the 1000000 a run file may hold"},
        {"journal count the bytes cannot hold", Patched("JRNL", 0, 1000u), "cannot fit"},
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

// A section of the given payload with its frame, as the writer makes it.
std::string Section(const std::string& tag, const std::string& payload) {
    std::string bytes = tag + std::string(4, '\0') + payload + std::string(4, '\0');
    PutU32(bytes, 4, static_cast<std::uint32_t>(payload.size()));
    PutU32(bytes, 8 + payload.size(), Crc32(payload));
    return bytes;
}

// The good run with the payload of one section replaced.
std::string WithPayload(const std::string& tag, const std::string& payload) {
    const std::string bytes = WriteRunFile(SmallRun());
    const std::size_t at = PayloadOf(bytes, tag) - 8;
    const std::size_t length = 8 + GetU32(bytes, at + 4) + 4;
    return bytes.substr(0, at) + Section(tag, payload) + bytes.substr(at + length);
}

std::string Count(std::uint32_t count) {
    std::string bytes(4, '\0');
    PutU32(bytes, 0, count);
    return bytes;
}

// Lists of many empty files and journals of many entries, every count one the bytes can hold: only the limits
// stand between them and gigabytes of bookkeeping (55 million empty files in 495 MB once took over 4 GB).
TEST(RunFile, ListsAndJournalsBeyondTheLimitsAreRefusedBeforeTheyAreUnpacked) {
    const std::string emptyFile("\x01\0\0\0\0\0\0\0\0", 9);
    std::string manyFiles = Count(1000000);
    for (int i = 0; i < 1000000; ++i) {
        manyFiles += emptyFile;
    }
    // The least an entry takes, with an empty list: what a count is held to by the bytes.
    const std::string emptyEntry = std::string("\x28\0\0\0\0\0\0\0\x02", 9) + Count(0);
    std::string tooManyEntries = Count(static_cast<std::uint32_t>(kMaxJournalEntries + 1));
    for (std::size_t i = 0; i <= kMaxJournalEntries; ++i) {
        tooManyEntries += emptyEntry;
    }
    const std::string leader = std::string("\x02", 1) + Count(0) + Count(0);
    const std::string member = std::string("\x03", 1) + Count(0) + Count(0);
    const std::string network = std::string("\x01", 1) + Count(0) + Count(0);
    const auto entry = [](const std::string& kind, std::uint32_t files, const std::string& list) {
        return Count(1) + std::string("\x28\0\0\0\0\0\0\0", 8) + kind + Count(files) + list;
    };
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"a million empty files", WithPayload("FILE", manyFiles),
         "damaged: 1000000 files in one list, more than the 3 a run file may hold in the files section at "
         "byte"},
        {"a journal entry with a million empty files",
         WithPayload("JRNL", Count(1) + std::string(8, '\0') + "\x02" + manyFiles),
         "1000000 files in one list, more than the 3 a run file may hold in the journal section"},
        {"a million and one journal entries", WithPayload("JRNL", tooManyEntries),
         "damaged: 1000001 journal entries, more than the 1000000 a run file may hold in the journal "
         "section"},
        {"a reload without its files", WithPayload("JRNL", entry("\x02", 0, "")),
         "journal entry 0 does not carry what it needs (a reload of the machines carries"},
        {"a reload with a network too", WithPayload("JRNL", entry("\x02", 3, leader + member + network)),
         "journal entry 0 does not carry what it needs"},
        {"an opening with a machine", WithPayload("JRNL", entry("\x01", 1, leader)),
         "journal entry 0 does not carry what it needs (the opening of a network carries its one network "
         "file)"},
    };
    for (const auto& c : cases) {
        RunFile read;
        std::string error;
        EXPECT_FALSE(ReadRunFile(c.bytes, read, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
    // What the journal may hold reads: the same entry, a million times, the most there may be.
    std::string most = Count(static_cast<std::uint32_t>(kMaxJournalEntries));
    for (std::size_t i = 0; i < kMaxJournalEntries; ++i) {
        most += std::string("\x28\0\0\0\0\0\0\0\x01", 9) + Count(1) + network;
    }
    RunFile read;
    std::string error;
    ASSERT_TRUE(ReadRunFile(WithPayload("JRNL", most), read, error)) << error;
    EXPECT_EQ(read.journal.size(), kMaxJournalEntries);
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

// What is no run file is called what it is: a file of /proc says it holds nothing and is read as text, a
// FIFO is refused without waiting for a writer, a folder is a folder.
TEST(RunFile, WhatIsNoRunFileIsNamedForWhatItIs) {
    const std::string fifo = ::testing::TempDir() + "/run_file_test_" + std::to_string(::getpid()) + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {"/proc/self/status", "run file '/proc/self/status': not a Trellwick run file"},
        {fifo, "': it is a FIFO, not a file"},
        {::testing::TempDir(), "': it is a folder, not a file"},
        {"/dev/zero", "': it is a device, not a file"},
    };
    for (const auto& c : cases) {
        RunFile read;
        std::string error;
        EXPECT_FALSE(LoadRunFile(c.path, read, error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
        EXPECT_EQ(error.find("larger than"), std::string::npos) << c.path << ": " << error;
    }
    std::remove(fifo.c_str());
}

TEST(RunFile, ReadingStopsWhenAskedTo) {
    const std::string bytes = WriteRunFile(SmallRun());
    RunFile read;
    std::string error;
    EXPECT_FALSE(ReadRunFile(bytes, read, error, [] { return true; }));
    EXPECT_EQ(error, kRunFileReadStopped);
    const std::string path = ::testing::TempDir() + "/run_file_stop_" + std::to_string(::getpid()) + ".trun";
    ASSERT_TRUE(SaveRunFile(path, SmallRun(), error)) << error;
    EXPECT_FALSE(LoadRunFile(path, read, error, [] { return true; }));
    EXPECT_EQ(error, kRunFileReadStopped);
    std::remove(path.c_str());
}

}  // namespace
