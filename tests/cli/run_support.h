// Starting the built program as a user would: a scratch folder per test, the program's status and output.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace cli_run {

namespace fs = std::filesystem;

inline const fs::path kProgram = TRELLWICK_EXECUTABLE;
inline const fs::path kFixtures = fs::path(TRELLWICK_TEST_DATA_DIR) / "cli";
inline const fs::path kData = TRELLWICK_DATA_DIR;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` in `folder`; stdout and stderr are caught in files of that folder. A run
// that hangs is killed after `limit`, which fails the test through its status. A program that runs until it
// is told to stop (the window) gets `stopSignal` as soon as `done` holds, and again each time `done` holds
// after that, up to `signalCount` signals in all.
inline Outcome RunProgram(const fs::path& program, const std::vector<std::string>& arguments,
                          const fs::path& folder, std::chrono::seconds limit = std::chrono::seconds(120),
                          const std::function<bool()>& done = nullptr, int stopSignal = SIGTERM,
                          int signalCount = 1) {
    const fs::path outFile = folder / ".stdout";
    const fs::path errFile = folder / ".stderr";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        std::string name = program.string();
        argv.push_back(name.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    int sent = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (sent < signalCount && done && done()) {
            ::kill(child, stopSignal);
            ++sent;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadFile(outFile);
    outcome.err = ReadFile(errFile);
    return outcome;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The fields of a row that quotes none, empty ones at the end too.
inline std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// A scratch folder per test; the program looks for its scenario files in the working directory first, so each
// test lays out the scenario it needs here.
class RunTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_folder = fs::temp_directory_path() /
                   ("trellwick_run_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        if (!HasFailure()) {
            fs::remove_all(m_folder);
        }
    }

    // The worked examples of docs/file-formats.md as the scenario.
    void UseExampleScenario() const {
        fs::copy_file(kFixtures / "square.wpn", m_folder / "demo.wpn");
        fs::copy_file(kFixtures / "SquadLeader.stm", m_folder / "SquadLeader.stm");
        fs::copy_file(kFixtures / "SquadMember.stm", m_folder / "SquadMember.stm");
    }

    Outcome Trellwick(const std::vector<std::string>& arguments) const {
        return RunProgram(kProgram, arguments, m_folder);
    }

    fs::path m_folder;
};

// Files of the folder whose names start with '.', but for the caught output streams: what a temporary file
// left behind would look like.
inline std::vector<std::string> LeftOvers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.' && name != ".stdout" && name != ".stderr") {
            names.push_back(name);
        }
    }
    return names;
}

// The trace of a stopped run: whole rows of whole ticks, four entities each.
inline void ExpectWholeTrace(const std::string& trace) {
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    const std::vector<std::string> lines = Lines(trace);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ((lines.size() - 1) % 4, 0u) << lines.size();
    EXPECT_EQ(Fields(lines.back()).size(), 14u) << lines.back();
}

// Two waypoints on the x axis joined both ways, and a point of interest at each given x.
inline std::string LineNetwork(const std::string& westX, const std::string& eastX,
                               const std::string& firstPoiX, const std::string& secondPoiX) {
    const char* ids[] = {"{0000000A-0000-4000-8000-000000000001}", "{0000000B-0000-4000-8000-000000000002}"};
    const std::string xs[] = {westX, eastX};
    std::string text = "<waypointnetwork>\n<waypoints>\n2\n";
    for (int i = 0; i < 2; ++i) {
        text += "<waypoint>\n<id> " + std::string(ids[i]) + " </id>\n<position> " + xs[i] +
                " 0 0 </position>\n<orientation> 0 0 0 1 </orientation>\n<radius> 1 </radius>\n<edges> 1\n"
                "<networkedge>\n<destination> " +
                ids[1 - i] +
                " </destination>\n<costmodifier> 1 </costmodifier>\n<open> 1 </open>\n</networkedge>\n"
                "</edges>\n<blinddata> 4 <data> FF000000 </data> </blinddata>\n</waypoint>\n";
    }
    text += "</waypoints>\n</waypointnetwork>\n<pointsofinterest>\n2\n";
    const std::string poiXs[] = {firstPoiX, secondPoiX};
    for (int i = 0; i < 2; ++i) {
        text += "<pointofinterest>\n<id> {C0FFEE00-0000-4000-8000-00000000000" + std::to_string(i + 1) +
                "} </id>\n<position> " + poiXs[i] +
                " 0 0 </position>\n<radius> 1.5 </radius>\n"
                "</pointofinterest>\n";
    }
    return text + "</pointsofinterest>\n";
}

}  // namespace cli_run
