#include "layout/layout_service.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "layout/graphviz_layout.h"

namespace layout {
namespace {

using std::chrono::milliseconds;

// Generous: a sanitized build on a busy machine starts a helper in a fraction of this.
constexpr milliseconds kPatience{30000};

const char* const kSquadMachine =
    "digraph StateMachine { \n"
    "\tIdle[label = \"Idle\"][fontsize=8][fontname=Courier][color=red];\n"
    "\tAlert[label = \"Alert\"][fontsize=8][fontname=Courier];\n"
    "\tIdle->Alert[label = \">= 10.000\"][minlen=2][fontname=Courier][fontsize=8]\n"
    ";};\n";

const char* const kPlainMachine =
    "digraph StateMachine {\n"
    "\tIdle[label = \"Idle\\nInit: 0.000\\nValue: 4.000\"][color=red];\n"
    "\tAlert[label = \"Alert\\nInit: 3.000\\nValue: 0.000\"];\n"
    "\tIdle->Alert[label = \">= 10.000\"];\n"
    "};\n";

std::string Fixture(const std::string& name) {
    std::ifstream file(std::string(TRELLWICK_TEST_DATA_DIR) + "/plx/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A squad machine's text for a ring of `states` states.
std::string Ring(int states, int extraTransitions = 0) {
    std::string dot = "digraph StateMachine { \n";
    for (int i = 0; i < states; ++i) {
        dot += "\tS" + std::to_string(i) + "[label = \"S" + std::to_string(i) +
               "\"][fontsize=8][fontname=Courier];\n";
    }
    for (int i = 0; i < states + extraTransitions; ++i) {
        dot += "\tS" + std::to_string(i % states) + "->S" + std::to_string((i + 1) % states) +
               "[label = \"< 5.000\"][minlen=2][fontname=Courier][fontsize=8]\n;";
    }
    return dot + "};\n";
}

LayoutServiceOptions WithHelper(const char* path, milliseconds timeLimit = milliseconds(5000)) {
    LayoutServiceOptions options;
    options.helperPath = path;
    options.timeLimit = timeLimit;
    return options;
}

// Collects the answers of a service as the program's window would: woken by the notifier, taken on this
// thread.
class AnswerBox {
public:
    explicit AnswerBox(LayoutService& service) : m_service(service) {
        service.SetNotifier([this] {
            std::lock_guard lock(m_mutex);
            m_woken = true;
            m_wake.notify_all();
        });
    }
    ~AnswerBox() { m_service.SetNotifier(nullptr); }

    // The answer to `id`, or an empty one after kPatience; other answers are kept for later.
    LayoutAnswer WaitFor(RequestId id) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            for (LayoutAnswer& answer : m_service.TakeAnswers()) {
                m_arrivals.push_back(answer.id);
                m_answers.push_back(std::move(answer));
            }
            for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
                if (it->id == id) {
                    LayoutAnswer found = std::move(*it);
                    m_answers.erase(it);
                    return found;
                }
            }
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait_until(lock, deadline, [this] { return m_woken; })) {
                return {};
            }
            m_woken = false;
        }
    }
    const std::vector<LayoutAnswer>& Others() const { return m_answers; }
    // Every answer's id in the order the service gave them out, also those waited for.
    const std::vector<RequestId>& Arrivals() const { return m_arrivals; }

private:
    LayoutService& m_service;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
    std::vector<LayoutAnswer> m_answers;
    std::vector<RequestId> m_arrivals;
};

std::string Reason(const std::shared_ptr<const LayoutResult>& result) {
    return result == nullptr ? "(no answer)" : result->laidOut ? "(laid out)" : result->text;
}

bool ProcessIsGone(pid_t pid) {
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

int OpenDescriptorCount() {
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder)) {
            count += entry->d_name[0] != '.';
        }
        closedir(folder);
    }
    return count;
}

TEST(LayoutService, LaysOutExactlyAsGraphvizDoesInTheProgram) {
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_HELPER));
    const struct {
        const char* dot;
        const char* fixture;
    } cases[] = {{kSquadMachine, "squad_machine.xdot"}, {kPlainMachine, "plain_machine.xdot"}};
    for (const auto& c : cases) {
        const auto result = service.LayOutAndWait(c.dot);
        ASSERT_TRUE(result->laidOut) << result->text;
        const LayoutOutcome inProcess = LayOutWithGraphviz(c.dot);
        ASSERT_EQ(inProcess.kind, LayoutOutcome::Kind::kLaidOut) << inProcess.text;
        EXPECT_EQ(result->text, inProcess.text);
        EXPECT_EQ(result->text, Fixture(c.fixture));
    }
    const std::string ring = Ring(40);
    const LayoutOutcome inProcess = LayOutWithGraphviz(ring);
    EXPECT_EQ(service.LayOutAndWait(ring)->text, inProcess.text);
}

TEST(LayoutService, TextsGraphvizRefusesComeBackWithItsOwnWords) {
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_HELPER));
    const pid_t helper = service.LayOutAndWait(kSquadMachine)->laidOut ? service.GetHelperPid() : -1;
    for (const std::string text : {"", "digraph {", "graph { a -- ; }", "\x01\x02 garbage {{{"}) {
        const auto result = service.LayOutAndWait(text);
        EXPECT_FALSE(result->laidOut) << text;
        EXPECT_EQ(result->text, LayOutWithGraphviz(text).text) << text;
        EXPECT_FALSE(result->text.empty()) << text;
    }
    EXPECT_EQ(service.GetHelperPid(), helper) << "a refusal is an answer, not a reason to replace the helper";
}

TEST(LayoutService, MachinesTooLargeForTheTimeAreReportedNotAttempted) {
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_HELPER));
    const struct {
        std::string dot;
        const char* reason;
    } cases[] = {{Ring(10000), "too large: 10000 states"},
                 {Ring(4001), "too large: 4001 states"},
                 {Ring(2000, 6001), "too large: 8001 transitions"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Reason(service.LayOutAndWait(c.dot)), c.reason);
    }
    EXPECT_TRUE(service.LayOutAndWait(kSquadMachine)->laidOut);
}

// Width over height of a laid-out text's drawing.
double Aspect(const std::string& xdot) {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    const std::size_t bb = xdot.find("bb=\"");
    if (bb == std::string::npos) {
        return 0;
    }
    std::istringstream in(xdot.substr(bb + 4));
    in.imbue(std::locale::classic());
    char comma = 0;
    in >> x0 >> comma >> y0 >> comma >> x1 >> comma >> y1;
    return y1 > y0 ? (x1 - x0) / (y1 - y0) : 0;
}

TEST(LayoutService, LongAndWideMachinesComeOutInAShapeThatFitsAScreen) {
    // A ring, a chain and a fan all come out as one long column or row from a layered layout.
    const auto chain = [](int states, bool fan) {
        std::string dot = "digraph StateMachine { \n";
        for (int i = 1; i < states; ++i) {
            dot += "\tS" + std::to_string(fan ? 0 : i - 1) + "->S" + std::to_string(i) +
                   "[label = \"< 5.000\"][minlen=2][fontname=Courier][fontsize=8]\n;";
        }
        return dot + "};\n";
    };
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_HELPER, kPatience));
    for (const std::string& dot : {Ring(200), Ring(1200, 800), chain(60, false), chain(80, true)}) {
        const auto result = service.LayOutAndWait(dot);
        ASSERT_TRUE(result->laidOut) << result->text;
        const double aspect = Aspect(result->text);
        EXPECT_GT(aspect, 1.0 / 3) << dot.substr(0, 200);
        EXPECT_LT(aspect, 3.0) << dot.substr(0, 200);
    }
    // A small machine keeps the layered drawing, tall as it is.
    EXPECT_LT(Aspect(service.LayOutAndWait(Ring(8))->text), 1.0 / 3);
}

struct FaultCase {
    const char* name;
    const char* request;
    milliseconds timeLimit;
    const char* reason;  // the whole reason, or its start when it ends in "..."
};

void PrintTo(const FaultCase& fault, std::ostream* os) {
    *os << fault.name;
}

class HelperFault : public testing::TestWithParam<FaultCase> {};

// Whatever becomes of the helper, the request gets its reason, the helper is ended and reaped, and the next
// layout is done by a new helper as if nothing had happened.
TEST_P(HelperFault, IsReportedAndTheHelperReplaced) {
    const FaultCase& fault = GetParam();
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_TEST_HELPER, fault.timeLimit));
    ASSERT_TRUE(service.LayOutAndWait(kSquadMachine)->laidOut);
    const pid_t first = service.GetHelperPid();

    const std::string reason = Reason(service.LayOutAndWait(fault.request, kPatience));
    const std::string expected = fault.reason;
    if (expected.size() > 3 && expected.substr(expected.size() - 3) == "...") {
        EXPECT_EQ(reason.substr(0, expected.size() - 3), expected.substr(0, expected.size() - 3));
    } else {
        EXPECT_EQ(reason, expected);
    }
    EXPECT_TRUE(ProcessIsGone(first)) << "the helper that failed is still there";

    const auto next = service.LayOutAndWait(kPlainMachine);
    EXPECT_TRUE(next->laidOut) << next->text;
    EXPECT_EQ(next->text, Fixture("plain_machine.xdot"));
    EXPECT_NE(service.GetHelperPid(), first);
    // The same text fails the same way: it is answered from the cache, not tried again.
    EXPECT_EQ(Reason(service.FindCached(fault.request)), reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelperFault,
    testing::Values(FaultCase{"Crash", "crash", milliseconds(5000),
                              "the layout program ended with signal 11"},
                    FaultCase{"Stall", "stall", milliseconds(1000), "the layout took longer than 1 s"},
                    FaultCase{"OutOfMemory", "hog", milliseconds(20000), "out of memory"},
                    // A sanitized helper names the cause first and writes kilobytes after it.
                    FaultCase{"OutOfMemoryLongReport", "oomreport", milliseconds(20000), "out of memory"},
                    FaultCase{"RefusedMappingReport", "mapreport", milliseconds(20000), "out of memory"},
                    FaultCase{"Garbage", "garbage", milliseconds(5000),
                              "the layout program's answer was garbled: not a frame..."},
                    FaultCase{"QuitWithoutAnswer", "quit", milliseconds(5000),
                              "the layout program ended without an answer"}),
    [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

TEST(LayoutService, AComputationWithoutEndMeetsTheProcessorTimeLimit) {
    // The wall clock would end it later; the system's own limit holds even if the program cannot watch. The
    // wall clock is far off, as a second of processor time can take many seconds on a crowded machine.
    constexpr milliseconds kWallClock{180000};
    LayoutServiceOptions options = WithHelper(TRELLWICK_LAYOUT_TEST_HELPER, kWallClock);
    options.limits.cpuSecondsPerLayout = 1;
    LayoutService service(options);
    EXPECT_EQ(Reason(service.LayOutAndWait("spin", kWallClock)),
              "the layout program ended with signal " + std::to_string(SIGXCPU));
    EXPECT_TRUE(service.LayOutAndWait(kSquadMachine)->laidOut);
}

TEST(LayoutService, TheHelperStartsWithItsLimitsAndNoneOfTheProgramsDescriptors) {
    // A descriptor of the program's own, not marked close-on-exec, must not reach the helper either.
    int stray[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, stray), 0);
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_TEST_HELPER));
    EXPECT_EQ(Reason(service.LayOutAndWait("fds")), "(laid out)");
    EXPECT_EQ(service.FindCached("fds")->text, "0 1 2");
#if defined(__SANITIZE_ADDRESS__)
    const std::string space = "none";  // bounded through the sanitizer's own options instead
#else
    const std::string space = "1073741824";
#endif
    EXPECT_EQ(service.LayOutAndWait("limits")->text, "address space " + space + ", own group");
    close(stray[0]);
    close(stray[1]);
}

TEST(LayoutService, AHelperThatCannotBeFoundIsReportedAndLookedForAgain) {
    LayoutService service(WithHelper("/nonexistent/trellwick-layout"));
    const std::string reason = Reason(service.LayOutAndWait(kSquadMachine));
    EXPECT_EQ(reason,
              "the layout program could not be started: /nonexistent/trellwick-layout: "
              "No such file or directory");
    EXPECT_EQ(service.FindCached(kSquadMachine), nullptr) << "the text is not to blame";
}

TEST(LayoutService, FindsTheHelperItIsToldOf) {
    const char* before = std::getenv("TRELLWICK_LAYOUT_HELPER");
    const std::string saved = before != nullptr ? before : "";
    setenv("TRELLWICK_LAYOUT_HELPER", TRELLWICK_LAYOUT_TEST_HELPER, 1);
    EXPECT_EQ(FindLayoutHelper(), TRELLWICK_LAYOUT_TEST_HELPER);
    setenv("TRELLWICK_LAYOUT_HELPER", "/nonexistent/helper", 1);
    std::string tried;
    EXPECT_EQ(FindLayoutHelper(&tried), "");
    EXPECT_EQ(tried, "/nonexistent/helper");
    unsetenv("TRELLWICK_LAYOUT_HELPER");
    // This test program is not beside the helper; the build tree has it.
    EXPECT_EQ(FindLayoutHelper(), TRELLWICK_LAYOUT_HELPER);
    if (before != nullptr) {
        setenv("TRELLWICK_LAYOUT_HELPER", saved.c_str(), 1);
    }
}

// The helper is private: an installed tree keeps it in libexec/trellwick/ beside its bin/, wherever the tree was
// installed; a build tree names it in the file the build writes beside its programs.
TEST(LayoutService, FindsThePrivateHelperOfTheProgramsTree) {
    namespace fs = std::filesystem;
    const char* before = std::getenv("TRELLWICK_LAYOUT_HELPER");
    const std::string saved = before != nullptr ? before : "";
    unsetenv("TRELLWICK_LAYOUT_HELPER");
    char pattern[] = "/tmp/trellwick-helper-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const auto executable = [](const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, fs::perms::owner_all);
    };
    executable(root / "usr/libexec/trellwick/trellwick-layout");
    executable(root / "build/layout/trellwick-layout");
    fs::create_directories(root / "build/tests");
    std::ofstream(root / "build/tests/trellwick-build-tree")
        << "data=/x\nlayout-helper=" << (root / "build/layout/trellwick-layout").string() << "\n";

    EXPECT_EQ(FindLayoutHelperFor(root / "usr/bin/trellwick"),
              (root / "usr/libexec/trellwick/trellwick-layout").string());
    EXPECT_EQ(FindLayoutHelperFor(root / "build/tests/some_test"),
              (root / "build/layout/trellwick-layout").string());
    std::string tried;
    EXPECT_EQ(FindLayoutHelperFor(root / "nowhere/bin/trellwick", &tried), "");
    EXPECT_EQ(tried, (root / "nowhere/libexec/trellwick/trellwick-layout").string() + ", " +
                         (root / "nowhere/bin/trellwick-layout").string());
    fs::remove_all(root);
    if (before != nullptr) {
        setenv("TRELLWICK_LAYOUT_HELPER", saved.c_str(), 1);
    }
}

TEST(LayoutService, AHelperKilledWhileIdleIsReplacedWithoutTheNextRequestNoticing) {
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_HELPER));
    ASSERT_TRUE(service.LayOutAndWait(kSquadMachine)->laidOut);
    const int descriptors = OpenDescriptorCount();
    for (int round = 0; round < 3; ++round) {
        const pid_t helper = service.GetHelperPid();
        ASSERT_GT(helper, 0);  // kill(-1) would signal every process there is
        ASSERT_EQ(kill(helper, SIGKILL), 0);
        // Large enough that the request cannot be written before the dead end shows: the write fails with
        // EPIPE rather than raising SIGPIPE, which would end this test program. A new text each round.
        const std::string big = kSquadMachine + std::string((std::size_t{4} << 20) + round, ' ');
        const auto result = service.LayOutAndWait(big);
        EXPECT_EQ(Reason(result), "(laid out)");
        EXPECT_EQ(result->text, Fixture("squad_machine.xdot"));
        EXPECT_TRUE(ProcessIsGone(helper));
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors) << "descriptors left behind by the helpers replaced";
}

TEST(LayoutService, ARequestReturnsAtOnceAndItsAnswerComesLater) {
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_TEST_HELPER));
    AnswerBox box(service);
    const std::string slow = std::string("sleep:500") + kSquadMachine;
    const RequestId id = service.Request(slow);
    // The layout takes half a second at least; the request did not wait for it.
    EXPECT_TRUE(service.TakeAnswers().empty());
    EXPECT_EQ(service.FindCached(slow), nullptr);
    const LayoutAnswer answer = box.WaitFor(id);
    ASSERT_NE(answer.result, nullptr);
    EXPECT_EQ(*answer.dot, slow);
    EXPECT_EQ(answer.result->text, Fixture("squad_machine.xdot"));
}

TEST(LayoutService, AnswersSayWhichRequestTheyAnswerSoAStaleOneIsKnown) {
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_TEST_HELPER));
    AnswerBox box(service);
    const std::string old = std::string("sleep:1000") + kSquadMachine;
    const RequestId stale = service.Request(old);
    // Until the helper has the stale one: the two below then wait behind it, and the one cancelled is never
    // taken, however slowly this thread goes on.
    while (service.GetWaitingCount() != 0 || service.GetHelperPid() <= 0) {
        std::this_thread::yield();
    }
    const RequestId dropped = service.Request(Ring(5));
    const RequestId wanted = service.Request(kPlainMachine);
    service.Cancel(dropped);

    const LayoutAnswer answer = box.WaitFor(wanted);
    ASSERT_NE(answer.result, nullptr);
    EXPECT_EQ(*answer.dot, kPlainMachine);
    EXPECT_EQ(answer.result->text, Fixture("plain_machine.xdot"));
    // The stale answer (before or after, as the helper took them) says whose it is; the cancelled one never
    // comes.
    const LayoutAnswer late = box.WaitFor(stale);
    ASSERT_NE(late.result, nullptr);
    EXPECT_EQ(*late.dot, old);
    EXPECT_EQ(late.result->text, Fixture("squad_machine.xdot"));
    EXPECT_TRUE(box.Others().empty());
    EXPECT_EQ(service.FindCached(Ring(5)), nullptr);
}

TEST(LayoutService, TheLatestRequestIsLaidOutFirst) {
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_TEST_HELPER));
    AnswerBox box(service);
    // Keeps the helper busy for long enough that the three requests below surely come while it is.
    service.Request(std::string("sleep:2000") + kSquadMachine);
    for (int wait = 0; wait < 3000 && service.GetWaitingCount() != 0; ++wait) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_EQ(service.GetWaitingCount(), 0u) << "the first layout did not begin";
    const RequestId first = service.Request(Ring(4));
    const RequestId second = service.Request(Ring(5));
    const RequestId third = service.Request(Ring(4));  // asked again: it moves up with its first request
    box.WaitFor(first);
    box.WaitFor(third);
    box.WaitFor(second);
    // Ring(4) (both its requests) before Ring(5). A busy test thread may take all three answers at once, so
    // what counts is the order they were given out in.
    const std::vector<RequestId>& order = box.Arrivals();
    const auto at = [&order](RequestId id) {
        return std::find(order.begin(), order.end(), id) - order.begin();
    };
    ASSERT_EQ(order.size(), 4u);  // the sleeper's too
    EXPECT_LT(at(first), at(second));
    EXPECT_LT(at(third), at(second));
}

TEST(LayoutService, ATextIsLaidOutOnceHoweverOftenItIsAskedFor) {
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_TEST_HELPER));
    AnswerBox box(service);
    const std::string slow = std::string("sleep:200") + kSquadMachine;
    // Asked twice while it is being laid out: one layout, one result for both.
    const RequestId first = service.Request(slow);
    const RequestId second = service.Request(slow);
    const auto a = box.WaitFor(first).result;
    const auto b = box.WaitFor(second).result;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Asked again later: answered from the cache before the request returns, the very same result.
    const RequestId third = service.Request(slow);
    const std::vector<LayoutAnswer> ready = service.TakeAnswers();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].id, third);
    EXPECT_EQ(ready[0].result, a);
    EXPECT_EQ(service.LayOutAndWait(slow), a);
    EXPECT_EQ(service.GetCacheSize(), 1u);
}

TEST(LayoutService, AWaitedLayoutIsNotAlsoDeliveredAsAnAnswer) {
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_HELPER));
    EXPECT_TRUE(service.LayOutAndWait(kSquadMachine)->laidOut);
    EXPECT_TRUE(service.TakeAnswers().empty());
}

TEST(LayoutService, AWaitShorterThanTheLayoutEndsInTime) {
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_TEST_HELPER));
    EXPECT_EQ(Reason(service.LayOutAndWait("sleep:3000digraph{}", milliseconds(100))),
              "the layout took longer than 0.1 s");
}

TEST(LayoutService, ClosingDuringAStalledLayoutEndsTheHelperAtOnce) {
    pid_t helper = -1;
    {
        LayoutService service(WithHelper(TRELLWICK_LAYOUT_TEST_HELPER, milliseconds(60000)));
        // Given up by the one waiting for it, the layout still runs in the helper.
        ASSERT_EQ(Reason(service.LayOutAndWait("stall", milliseconds(200))),
                  "the layout took longer than 0.2 s");
        helper = service.GetHelperPid();
        ASSERT_GT(helper, 0);
    }
    EXPECT_TRUE(ProcessIsGone(helper));
}

TEST(LayoutService, AnAbandonedLayoutEndsItsHelperAndAnswersNobody) {
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_TEST_HELPER, milliseconds(60000)));
    const RequestId stalled = service.Request("stall");
    // Until the helper has it: the helper is started for the first request, after the worker took it.
    while (service.GetWaitingCount() != 0 || service.GetHelperPid() <= 0) {
        std::this_thread::yield();
    }
    const pid_t helper = service.GetHelperPid();
    ASSERT_GT(helper, 0);
    service.Abandon(stalled);
    // The next layout gets a helper of its own at once instead of waiting out the minute.
    const auto next = service.LayOutAndWait(kSquadMachine, kPatience);
    EXPECT_TRUE(next->laidOut) << next->text;
    EXPECT_TRUE(ProcessIsGone(helper));
    EXPECT_EQ(service.FindCached("stall"), nullptr);
    for (const LayoutAnswer& answer : service.TakeAnswers()) {
        EXPECT_NE(answer.id, stalled);
    }
}

TEST(LayoutService, AnInterruptionEndsEveryWaitNowAndLater) {
    LayoutService service(WithHelper(TRELLWICK_LAYOUT_TEST_HELPER, milliseconds(60000)));
    std::shared_ptr<const LayoutResult> stalled;
    std::thread waiting([&] { stalled = service.LayOutAndWait("stall"); });
    std::this_thread::sleep_for(milliseconds(200));  // most likely waiting by then; either way it must end
    for (int wait = 0; wait < 3000 && service.GetWaitingCount() != 0; ++wait) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    InterruptAllLayoutWaits();
    waiting.join();  // would take the minute of the time limit without it
    EXPECT_EQ(Reason(stalled), "the layout was interrupted");
    EXPECT_EQ(Reason(service.LayOutAndWait(kSquadMachine)), "the layout was interrupted");
}

TEST(LayoutService, TheHelperRefusesGarbageAndSaysSo) {
    HelperProcess helper;
    std::string error;
    ASSERT_TRUE(helper.Start(TRELLWICK_LAYOUT_HELPER, HelperLimits{}, error)) << error;
    const std::string garbage = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(send(helper.GetChannel(), garbage.data(), garbage.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(garbage.size()));
    char byte = 0;
    ssize_t got = -1;
    for (int tries = 0; tries < 3000 && got < 0; ++tries) {  // the channel is non-blocking
        got = recv(helper.GetChannel(), &byte, 1, 0);
        if (got < 0) {
            usleep(10000);
        }
    }
    EXPECT_EQ(got, 0) << "the helper answered garbage with something other than its end";
    EXPECT_EQ(helper.Stop(milliseconds(5000)),
              "the layout program ended with status 2: trellwick-layout: not a frame of the layout protocol");
    EXPECT_NE(helper.GetErrorTail().find("trellwick-layout: not a frame of the layout protocol"),
              std::string::npos)
        << helper.GetErrorTail();
}

TEST(LayoutService, FailureTexts) {
    EXPECT_EQ(DiagramFailureText("out of memory"), "The diagram could not be laid out: out of memory");
    const struct {
        int ms;
        const char* text;
    } limits[] = {{5000, "the layout took longer than 5 s"},
                  {300, "the layout took longer than 0.3 s"},
                  {2500, "the layout took longer than 2.5 s"},
                  {16, "the layout took longer than 0.016 s"},
                  {0, "the layout took longer than 0 s"}};
    for (const auto& limit : limits) {
        EXPECT_EQ(TimeLimitReason(milliseconds(limit.ms)), limit.text);
    }
}

}  // namespace
}  // namespace layout
