// The program given files that are not what they seem: networks that are folders, FIFOs or links that lead
// nowhere, names the file system refuses, backups whose names are links, outputs that cannot be finished on
// a full disk, and Qt's own options naming files in runs with and without a window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/run_support.h"

namespace {

using namespace cli_run;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What the program printed first: a sanitized build may add its own summary after it.
std::string Opening(const std::string& text, const std::string& expected) {
    return text.substr(0, expected.size());
}

// How the child is started beyond RunProgram: a limit on the size of any file it writes (what a full disk
// does to a write, without needing one), a user it runs as (when the test runs as root, which permissions
// do not stop), the window's platform.
struct Limits {
    std::optional<rlim_t> fileSize;
    std::optional<uid_t> user;
    bool window = false;  // offscreen, with no display named
};

Outcome RunLimited(const std::vector<std::string>& arguments, const fs::path& folder, const Limits& limits) {
    const fs::path outFile = folder / ".stdout";
    const fs::path errFile = folder / ".stderr";
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        if (limits.window) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else {
            ::unsetenv("QT_QPA_PLATFORM");
        }
        if (limits.user && (::setgid(*limits.user) != 0 || ::setuid(*limits.user) != 0)) {
            ::_exit(125);
        }
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        if (limits.fileSize) {
            // A write past the limit then fails with EFBIG instead of ending the program.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*limits.fileSize, *limits.fileSize};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        std::string name = kProgram.string();
        argv.push_back(name.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execv(kProgram.c_str(), argv.data());
        ::_exit(127);
    }
    // A run that hangs is killed, which fails the test through its status.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadFile(outFile);
    outcome.err = ReadFile(errFile);
    return outcome;
}

using HostileFiles = RunTest;

TEST_F(HostileFiles, ANetworkThatIsNoFileIsRefusedWithItsReasonAsAMissingOneIs) {
    UseExampleScenario();
    const std::string network = ReadFile(m_folder / "demo.wpn");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "it is a folder, not a file"},
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "it is a FIFO, not a file"},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "it is a device, not a file"},
        {"link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         "too many levels of symbolic links"},
        {"link to nothing", [](const fs::path& p) { fs::create_symlink("gone.wpn", p); },
         "it is a symbolic link to a file that does not exist"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // As the demonstration's network found in the working folder, and as a network named to open or
        // check.
        fs::remove(m_folder / "demo.wpn");
        test.make(m_folder / "demo.wpn");
        fs::remove(m_folder / "net.wpn");
        test.make(m_folder / "net.wpn");
        const Outcome demo = Trellwick({"--headless", "--ticks", "2"});
        EXPECT_EQ(demo.status, 2) << demo.err;
        EXPECT_TRUE(Contains(demo.err, "cannot open 'demo.wpn': " + std::string(test.reason))) << demo.err;
        const Outcome named = Trellwick({"--headless", "--ticks", "2", "net.wpn"});
        EXPECT_EQ(named.status, 2) << named.err;
        EXPECT_TRUE(Contains(named.err, test.reason)) << named.err;
        if (test.what == std::string("folder")) {
            continue;  // --check reads the files a folder holds
        }
        const Outcome check = Trellwick({"--check", "net.wpn"});
        EXPECT_EQ(check.status, 1) << check.out << check.err;
        EXPECT_TRUE(Contains(check.out, "net.wpn: error: ")) << check.out;
        EXPECT_TRUE(Contains(check.out, test.reason)) << check.out;
    }
    // Only a demonstration network that is not there at all is looked for elsewhere: the installed one.
    fs::remove(m_folder / "demo.wpn");
    EXPECT_EQ(Trellwick({"--headless", "--ticks", "2"}).status, 0);
    WriteFile(m_folder / "demo.wpn", network);
}

TEST_F(HostileFiles, FileNamesTheSystemRefusesAreReportedByTheirRealCause) {
    UseExampleScenario();
    const std::string longName(4000, 'n');
    const std::string longComponent = std::string(300, 'c') + ".wpn";
    for (const std::string& name : {longName + ".wpn", longComponent}) {
        const Outcome run = Trellwick({"--headless", "--ticks", "1", name});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(Contains(run.err, "name too long")) << run.err.substr(run.err.size() - 80);
        EXPECT_FALSE(Contains(run.err, "no such file"));
        const Outcome check = Trellwick({"--check", name});
        EXPECT_EQ(check.status, 1);
        EXPECT_TRUE(Contains(check.out, ": error: name too long")) << check.out.substr(check.out.size() - 80);
    }
    // A network in a folder that cannot be entered is no missing file. Root passes every permission, so the
    // program then runs as nobody.
    fs::create_directory(m_folder / "locked");
    fs::copy_file(m_folder / "demo.wpn", m_folder / "locked" / "net.wpn");
    fs::permissions(m_folder / "locked", fs::perms::none);
    fs::permissions(m_folder, fs::perms::all);  // nobody writes the caught streams here
    Limits limits;
    if (::geteuid() == 0) {
        limits.user = 65534;
    }
    const Outcome run = RunLimited({"--headless", "--ticks", "1", "locked/net.wpn"}, m_folder, limits);
    const Outcome check = RunLimited({"--check", "locked/net.wpn"}, m_folder, limits);
    fs::permissions(m_folder / "locked", fs::perms::owner_all);
    EXPECT_EQ(run.status, 2) << run.err;
    const std::string denied =
        "trellwick: cannot open 'locked/net.wpn': permission denied: a folder on its path cannot be "
        "searched\n";
    EXPECT_EQ(Opening(run.err, denied), denied);
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_TRUE(Contains(check.out, "locked/net.wpn: error: permission denied")) << check.out;
}

TEST_F(HostileFiles, FixLengthsNeverWritesThroughALinkAndFixesALinkedFileAtItsTarget) {
    UseExampleScenario();
    const std::string right = ReadFile(m_folder / "SquadMember.stm");
    std::string wrong = right;
    wrong.replace(wrong.find("HasRoute 228"), 12, "HasRoute 230");
    const std::string precious = "not to be touched\n";
    struct Case {
        const char* what;
        bool backupIsSymbolicLink;  // otherwise a hard link
    };
    for (const Case& test : {Case{"symbolic", true}, Case{"hard", false}}) {
        SCOPED_TRACE(test.what);
        WriteFile(m_folder / "SquadMember.stm", wrong);
        WriteFile(m_folder / "precious.txt", precious);
        fs::remove(m_folder / "SquadMember.stm~");
        if (test.backupIsSymbolicLink) {
            fs::create_symlink("precious.txt", m_folder / "SquadMember.stm~");
        } else {
            fs::create_hard_link(m_folder / "precious.txt", m_folder / "SquadMember.stm~");
        }
        const Outcome outcome = Trellwick({"--check", "--fix-lengths", "SquadMember.stm"});
        EXPECT_EQ(outcome.status, 0) << outcome.out;
        EXPECT_EQ(ReadFile(m_folder / "precious.txt"), precious);
        EXPECT_EQ(ReadFile(m_folder / "SquadMember.stm"), right);
        EXPECT_FALSE(fs::is_symlink(m_folder / "SquadMember.stm~"));
        EXPECT_EQ(ReadFile(m_folder / "SquadMember.stm~"), wrong);
    }

    // A machine file that is a link to a file elsewhere: the file there is fixed, the link stays a link.
    fs::create_directory(m_folder / "real");
    WriteFile(m_folder / "real" / "SquadMember.stm", wrong);
    fs::permissions(m_folder / "real" / "SquadMember.stm", fs::perms(0640));
    fs::remove(m_folder / "SquadMember.stm");
    fs::remove(m_folder / "SquadMember.stm~");
    fs::create_symlink("real/SquadMember.stm", m_folder / "SquadMember.stm");
    const Outcome outcome = Trellwick({"--check", "--fix-lengths", "SquadMember.stm"});
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_TRUE(Contains(outcome.out, "the original is kept as SquadMember.stm~")) << outcome.out;
    EXPECT_TRUE(fs::is_symlink(m_folder / "SquadMember.stm"));
    EXPECT_EQ(ReadFile(m_folder / "real" / "SquadMember.stm"), right);
    EXPECT_EQ(fs::status(m_folder / "real" / "SquadMember.stm").permissions(), fs::perms(0640));
    EXPECT_EQ(ReadFile(m_folder / "SquadMember.stm~"), wrong);
    EXPECT_TRUE(LeftOvers(m_folder).empty());
    EXPECT_TRUE(LeftOvers(m_folder / "real").empty());
}

TEST_F(HostileFiles, AnOutputThatCannotBeFinishedLeavesTheFileItWouldReplace) {
    UseExampleScenario();
    // Good outputs of a first run, then the same run where no file may grow past 4 KiB, as on a full disk.
    const Outcome first =
        Trellwick({"--headless", "--ticks", "60", "--seed", "3", "--save-run", "r.trun", "--trace", "t.csv"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string run = ReadFile(m_folder / "r.trun");
    const std::string trace = ReadFile(m_folder / "t.csv");
    ASSERT_GT(run.size(), 4096u);
    ASSERT_GT(trace.size(), 4096u);
    for (const char* output : {"--save-run", "--trace"}) {
        SCOPED_TRACE(output);
        Limits limits;
        limits.fileSize = 4096;
        const Outcome full = RunLimited({"--headless", "--ticks", "90", "--seed", "4", output,
                                         output == std::string("--trace") ? "t.csv" : "r.trun"},
                                        m_folder, limits);
        EXPECT_NE(full.status, 0) << full.err;
        EXPECT_TRUE(Contains(full.err, "the file that was there is kept as it was")) << full.err;
        EXPECT_EQ(ReadFile(m_folder / "r.trun"), run);
        EXPECT_EQ(ReadFile(m_folder / "t.csv"), trace);
        EXPECT_TRUE(LeftOvers(m_folder).empty()) << LeftOvers(m_folder).front();
    }
    // Without the limit both are replaced whole; an output that is a link keeps being one.
    fs::rename(m_folder / "t.csv", m_folder / "t-real.csv");
    fs::create_symlink("t-real.csv", m_folder / "t.csv");
    const Outcome again =
        Trellwick({"--headless", "--ticks", "90", "--seed", "4", "--save-run", "r.trun", "--trace", "t.csv"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(ReadFile(m_folder / "r.trun"), run);
    EXPECT_TRUE(fs::is_symlink(m_folder / "t.csv"));
    EXPECT_EQ(ReadFile(m_folder / "t-real.csv").rfind("tick,time,", 0), 0u);
    EXPECT_EQ(Lines(ReadFile(m_folder / "t-real.csv")).size(), 1u + 90u * 4u);
    EXPECT_TRUE(LeftOvers(m_folder).empty());
}

TEST_F(HostileFiles, QtsOwnOptionsAreLeftOutOfAHeadlessRunAndTheirFilesCheckedInTheWindow) {
    UseExampleScenario();
    ASSERT_EQ(::mkfifo((m_folder / "style.fifo").c_str(), 0644), 0);
    // Without a display: -platform xcb would end the program, /dev/zero would fill the memory.
    const Outcome headless =
        RunLimited({"--headless", "--ticks", "3", "-platform", "xcb", "-stylesheet", "/dev/zero", "-reverse"},
                   m_folder, {});
    EXPECT_EQ(headless.status, 0) << headless.err;
    const std::string ignored =
        "trellwick: a headless run has no window system; -platform xcb is ignored\n"
        "trellwick: a headless run has no window system; -stylesheet /dev/zero is ignored\n"
        "trellwick: a headless run has no window system; -reverse is ignored\n";
    EXPECT_EQ(Opening(headless.err, ignored), ignored);
    EXPECT_FALSE(Contains(
        RunLimited({"--headless", "--ticks", "3", "-platform", "offscreen"}, m_folder, {}).err, "ignored"));

    Limits window;
    window.window = true;
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"-stylesheet", "/dev/zero"},
         "cannot open the style sheet '/dev/zero' (-stylesheet): it is a device, not a file"},
        {{"-stylesheet=style.fifo"},
         "cannot open the style sheet 'style.fifo' (-stylesheet): it is a FIFO, not a file"},
        {{"--stylesheet", "none.qss"}, "cannot open the style sheet 'none.qss' (-stylesheet): no such file"},
        {{"-qwindowicon", "style.fifo"},
         "cannot open the icon 'style.fifo' (-qwindowicon): it is a FIFO, not a file"},
    };
    for (const Case& test : cases) {
        const Outcome outcome = RunLimited(test.arguments, m_folder, window);
        EXPECT_EQ(outcome.status, 2) << test.arguments.front() << ": " << outcome.err;
        const std::string expected = "trellwick: " + std::string(test.message) + "\n";
        EXPECT_EQ(Opening(outcome.err, expected), expected);
    }
}

}  // namespace
