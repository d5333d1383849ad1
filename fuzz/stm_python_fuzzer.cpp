// The state-machine file with the real interpreter: the leader's and a member's machine are read from the
// same text into a small scenario on the demonstration network, started, and ticked like the document ticks
// them, stopping at the first script error as the document pauses there.
//
// The fuzzer writes Python as well as file structure, so the interpreter is fenced in first: imports are
// limited to a few harmless modules, the built-ins that reach files or compile code are gone, and every input
// gets a budget of interpreter steps, so a mutated loop ends with an error instead of hanging the run.
#include <Python.h>
#include <frameobject.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fsm/squad_state_machine.h"
#include "network/waypoint_network.h"
#include "script/script_engine.h"
#include "sim/group.h"
#include "sim/pathfind_behavior.h"
#include "sim/point_of_interest.h"
#include "sim/squad_entity.h"
#include "sim/tick.h"
#include "sim/world.h"

namespace {

constexpr int kStepBudget = 20000;
constexpr int kTicks = 24;
int g_stepsLeft = kStepBudget;

int CountSteps(PyObject*, PyFrameObject*, int what, PyObject*) {
    if (what == PyTrace_LINE || what == PyTrace_CALL) {
        if (--g_stepsLeft < 0) {
            PyErr_SetString(PyExc_RuntimeError, "fuzz: step budget spent");
            return -1;
        }
    }
    return 0;
}

const char kFence[] = R"(
import builtins, math, random, traceback, linecache, tokenize
_fuzz_allowed = frozenset(('Vantrel', 'math', 'random', 'traceback', 'linecache', 'tokenize'))
_fuzz_import = builtins.__import__
def _fuzz_guarded_import(name, globals=None, locals=None, fromlist=(), level=0):
    if level != 0 or name.partition('.')[0] not in _fuzz_allowed:
        raise ImportError('not importable in a fuzz run: ' + str(name))
    return _fuzz_import(name, globals, locals, fromlist, level)
builtins.__import__ = _fuzz_guarded_import
for _fuzz_name in ('open', 'exec', 'eval', 'compile', 'input', 'breakpoint', 'exit', 'quit', 'help'):
    if hasattr(builtins, _fuzz_name):
        delattr(builtins, _fuzz_name)
del _fuzz_name
)";

std::string g_networkText;
std::vector<std::string> g_initialNames;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void ForgetScriptNames() {
    PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
    PyObject* keys = PyDict_Keys(globals);
    for (Py_ssize_t i = 0; keys != nullptr && i < PyList_GET_SIZE(keys); ++i) {
        PyObject* key = PyList_GET_ITEM(keys, i);
        const char* name = PyUnicode_Check(key) ? PyUnicode_AsUTF8(key) : nullptr;
        bool initial = false;
        for (const std::string& kept : g_initialNames) {
            initial = initial || (name != nullptr && kept == name);
        }
        if (!initial) {
            PyDict_DelItem(globals, key);
        }
    }
    Py_XDECREF(keys);
    PyErr_Clear();
}

// A fresh little scenario per input, owned as the document owns its own, and torn down in the same order:
// machines first, since their scripts may still reach the entities.
struct Scenario {
    cWaypointNetwork network;
    PointOfInterestMap points;
    std::unique_ptr<cWorld> world = std::make_unique<cWorld>();
    std::unique_ptr<cPathfindBehavior> pathfind;
    cSquadLeaderEntity* leader = nullptr;
    cSquadMemberEntity* member = nullptr;
    std::vector<std::unique_ptr<cSquadStateMachine>> machines;

    Scenario() {
        std::istringstream in(g_networkText);
        network.Read(in);
        ReadPointsOfInterest(points, in);
        auto* group = new cGroup(world.get());
        world->AddGroup(group);
        pathfind =
            std::make_unique<cPathfindBehavior>(0.2f, 1.0f, 1.5f, 5.0f, Vector3{0.0f, 0.0f, 1.0f}, &network);
        leader = new cSquadLeaderEntity(world.get(), 1, 20.0f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 0.0f);
        leader->m_pointsOfInterest = &points;
        leader->m_network = &network;
        group->AddEntity(leader);
        member = new cSquadMemberEntity(world.get(), 1, 20.0f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 0.0f);
        member->AddBehavior(pathfind.get());
        member->m_network = &network;
        group->AddEntity(member);
        leader->AddMember(member);
    }

    ~Scenario() {
        leader->m_stateMachine = nullptr;
        member->m_stateMachine = nullptr;
        machines.clear();
        world.reset();
        ClearPointsOfInterest(points);
    }

    // False when the file did not load or a script failed; the failure is taken and cleared as the
    // document takes it.
    bool Load(cSquadEntity* entity, const std::string& text) {
        auto machine = std::make_unique<cSquadStateMachine>(entity);
        std::istringstream in(text);
        if (!Guard([&] { return machine->Load(in); })) {
            return false;
        }
        entity->m_stateMachine = machine.get();
        machines.push_back(std::move(machine));
        return Guard([&] {
            entity->m_stateMachine->Start();
            return true;
        });
    }

    template <typename Step>
    static bool Guard(Step step) {
        cPythonScriptEngine& engine = GetScriptEngine();
        bool fine = false;
        try {
            fine = step();
        } catch (const error_already_set&) {
            fine = false;
        } catch (const std::exception&) {
            fine = false;
        }
        engine.GetErrorText();
        engine.TakeRunScriptReport();
        return fine;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Interpreter objects from the plain allocator: the leak checker scans those, while it cannot see into
    // the interpreter's own arenas and would take everything they point to for a leak.
    setenv("PYTHONMALLOC", "malloc", 1);
    g_networkText = ReadFile(std::string(TRELLWICK_DATA_DIR) + "/demo.wpn");
    if (!GetScriptEngine().Initialize() || !GetScriptEngine().RunScript("fuzz_fence", kFence)) {
        std::abort();
    }
    PyObject* keys = PyDict_Keys(PyModule_GetDict(PyImport_AddModule("__main__")));
    for (Py_ssize_t i = 0; keys != nullptr && i < PyList_GET_SIZE(keys); ++i) {
        g_initialNames.emplace_back(PyUnicode_AsUTF8(PyList_GET_ITEM(keys, i)));
    }
    Py_XDECREF(keys);
    PyEval_SetTrace(CountSteps, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    g_stepsLeft = kStepBudget;
    std::srand(1);
    {
        Scenario scenario;
        const bool leaderRuns = scenario.Load(scenario.leader, text);
        const bool memberRuns = scenario.Load(scenario.member, text);
        if (leaderRuns || memberRuns) {
            for (int tick = 0; tick < kTicks; ++tick) {
                if (!Scenario::Guard([&] {
                        scenario.world->Update(kTickSeconds);
                        return true;
                    })) {
                    break;
                }
            }
        }
    }
    // What the scripts left behind goes, cycles included, so one input cannot change the next.
    g_stepsLeft = kStepBudget;
    ForgetScriptNames();
    PyGC_Collect();
    PyErr_Clear();
    return 0;
}
