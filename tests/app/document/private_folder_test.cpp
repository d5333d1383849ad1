#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/document/private_folder.h"
#include "app/document/run_rebuild.h"

namespace {

namespace fs = std::filesystem;

std::size_t FilesIn(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

// A process id that no process has: a child that has ended and been reaped.
pid_t DeadProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(RunInputFolder, EveryVersionOfAFileIsWrittenOnceUnderItsOwnName) {
    CRunInputFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const RunInput member{RunInputRole::kMemberMachine, "SquadMember.stm", "<states>\n"};
    const RunInput changed{RunInputRole::kMemberMachine, "SquadMember.stm", "<states>\n\n"};
    const RunInput renamed{RunInputRole::kMemberMachine, "sub/Other.stm", "<states>\n"};
    const std::string first = folder.Write(member);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(folder.Write(member), first);
    }
    const std::string second = folder.Write(changed);
    const std::string third = folder.Write(renamed);
    EXPECT_EQ(folder.Write(changed), second);
    EXPECT_EQ(folder.GetVersionCount(), 3u);
    EXPECT_EQ(FilesIn(folder.Path()), 3u);
    EXPECT_EQ(fs::path(first).filename(), "SquadMember.stm");
    EXPECT_EQ(fs::path(third).filename(), "Other.stm");
    std::ifstream in(second, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), changed.bytes);
}

TEST(PrivateFolder, GoesWithItsObjectOrAtOnceAndStaleOnesOfDeadProcessesAreCleared) {
    const fs::path scratch =
        fs::temp_directory_path() / ("private_folder_test_" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const pid_t dead = DeadProcess();
    const fs::path stale = scratch / ("trellwick-" + std::to_string(dead) + "-Ab12Cd");
    const fs::path own = scratch / ("trellwick-" + std::to_string(::getpid()) + "-Ab12Cd");
    const fs::path foreign = scratch / "trellwick-abc-Ab12Cd";
    const fs::path target = scratch / "target";
    const fs::path link = scratch / ("trellwick-" + std::to_string(dead) + "-Zz99Yy");
    for (const fs::path& folder : {stale, own, foreign, target}) {
        fs::create_directories(folder / "inner");
        std::ofstream(folder / "inner" / "file") << "x";
    }
    fs::create_directory_symlink(target, link);

    ::setenv("TMPDIR", scratch.c_str(), 1);
    std::string made;
    {
        const CPrivateFolder folder;
        made = folder.Path();
        ASSERT_TRUE(folder.IsValid());
        EXPECT_EQ(fs::path(made).parent_path(), scratch);
        // Only the dead process's real folder went; the link and what it points to stay.
        EXPECT_FALSE(fs::exists(stale));
        EXPECT_TRUE(fs::exists(own / "inner" / "file"));
        EXPECT_TRUE(fs::exists(foreign / "inner" / "file"));
        EXPECT_TRUE(fs::exists(target / "inner" / "file"));
        EXPECT_TRUE(fs::is_symlink(link));
        std::ofstream(made + "/file") << "x";
    }
    EXPECT_FALSE(fs::exists(made));
    {
        const CPrivateFolder folder;
        made = folder.Path();
        std::ofstream(made + "/file") << "x";
        RemovePrivateFolders();
        EXPECT_FALSE(fs::exists(made));
    }
    ::unsetenv("TMPDIR");
    fs::remove_all(scratch);
}

}  // namespace
