#include "script/script_debugger.h"

#include "fsm/action.h"
#include "fsm/squad_state.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "fsm/transition.h"
#include "script/debug_adapter.h"
#include "script/script_call.h"
#include "script/script_watchdog.h"
#include "script/vantrel_module.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

#include <frameobject.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace py = pybind11;

namespace {

constexpr int kValueDepth = 3;        // levels of children shown below a local
constexpr std::size_t kMostItems = 20;  // items of a container shown
constexpr std::size_t kLongestText = 200;

int TraceFunction(PyObject*, PyFrameObject* frame, int what, PyObject*) {
    return cScriptDebugger::Get().OnTrace(frame, what);
}

// A new reference to the frame's code, as the interpreter has it.
py::object CodeOf(PyFrameObject* frame) {
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(PyFrame_GetCode(frame)));
}

std::string CompileNameOf(PyFrameObject* frame) {
    py::object code = CodeOf(frame);
    return script_detail::CodeText(reinterpret_cast<PyCodeObject*>(code.ptr())->co_filename);
}

std::string FunctionOf(PyFrameObject* frame) {
    py::object code = CodeOf(frame);
    return script_detail::CodeText(reinterpret_cast<PyCodeObject*>(code.ptr())->co_name);
}

// The shorter name as the trailing path components of the longer: a file loaded by a relative name is the
// one the editor names by its whole path, and a breakpoint kept as "SquadMember.stm" names either.
bool SameFileName(const std::string& loaded, const std::string& asked) {
    if (loaded == asked) {
        return true;
    }
    const std::string& longer = asked.size() > loaded.size() ? asked : loaded;
    const std::string& shorter = asked.size() > loaded.size() ? loaded : asked;
    if (shorter.empty() || shorter.front() == '/') {
        return false;
    }
    return longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) == 0 &&
           longer[longer.size() - shorter.size() - 1] == '/';
}

// The lines on which a statement of a function starts, in `code` and the code nested in it: what the
// interpreter reports a line for while a call runs. The line of a function's own `def` only holds the
// instruction that starts every call, which reports no line, and the top level runs only when the file
// loads.
void CollectFunctionLines(PyObject* code, std::set<int>& lines, int& lastLine) {
    if (!PyCode_Check(code)) {
        return;
    }
    auto* object = reinterpret_cast<PyCodeObject*>(code);
    const bool function = (object->co_flags & CO_OPTIMIZED) != 0;
    py::object ranges = py::reinterpret_steal<py::object>(PyObject_CallMethod(code, "co_lines", nullptr));
    if (!ranges) {
        PyErr_Clear();
        return;
    }
    py::object iterator = py::reinterpret_steal<py::object>(PyObject_GetIter(ranges.ptr()));
    while (iterator) {
        py::object entry = py::reinterpret_steal<py::object>(PyIter_Next(iterator.ptr()));
        if (!entry) {
            break;
        }
        int start = 0;
        int end = 0;
        PyObject* lineObject = nullptr;
        if (!PyArg_ParseTuple(entry.ptr(), "iiO", &start, &end, &lineObject) || !PyLong_Check(lineObject)) {
            PyErr_Clear();
            continue;
        }
        const int line = static_cast<int>(PyLong_AsLong(lineObject));
        lastLine = std::max(lastLine, line);
        if (function && line > 0 && line != object->co_firstlineno) {
            lines.insert(line);
        }
    }
    PyErr_Clear();
    PyObject* constants = object->co_consts;
    for (Py_ssize_t i = 0; constants != nullptr && i < PyTuple_GET_SIZE(constants); ++i) {
        CollectFunctionLines(PyTuple_GET_ITEM(constants, i), lines, lastLine);
    }
}

// While a stop handler runs, the call that stopped does not run against the time limit: the watchdog sees
// no call. Calls made from the handler (an evaluation) are outermost calls of their own, each with the whole
// limit; going on afterwards starts the stopped call's clock again.
class cWatchdogPause {
public:
    cWatchdogPause() : m_depth(script_detail::g_scriptCallDepth) {
        if (m_depth > 0) {
            Step();
        }
        script_detail::g_scriptCallDepth = 0;
    }
    ~cWatchdogPause() {
        script_detail::g_scriptCallDepth = m_depth;
        if (m_depth > 0) {
            Step();
        }
    }
    cWatchdogPause(const cWatchdogPause&) = delete;
    cWatchdogPause& operator=(const cWatchdogPause&) = delete;

private:
    static void Step() {
        auto& calls = script_detail::g_scriptCalls;
        calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    int m_depth;
};

// Keeps whatever error was pending when the tracing was called, and puts it back.
class cErrorKeeper {
public:
    cErrorKeeper() { PyErr_Fetch(&m_type, &m_value, &m_trace); }
    ~cErrorKeeper() {
        PyErr_Clear();
        PyErr_Restore(m_type, m_value, m_trace);
    }
    cErrorKeeper(const cErrorKeeper&) = delete;
    cErrorKeeper& operator=(const cErrorKeeper&) = delete;

private:
    PyObject* m_type = nullptr;
    PyObject* m_value = nullptr;
    PyObject* m_trace = nullptr;
};

// Sets a flag for as long as it lives.
class cFlagScope {
public:
    explicit cFlagScope(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~cFlagScope() { m_flag = m_was; }
    cFlagScope(const cFlagScope&) = delete;
    cFlagScope& operator=(const cFlagScope&) = delete;

private:
    bool& m_flag;
    bool m_was;
};

std::string Shorten(std::string text) {
    if (text.size() > kLongestText) {
        text = text.substr(0, kLongestText) + "...";
    }
    return text;
}

// "ZeroDivisionError: division by zero", or the watchdog's reason; clears the error.
std::string PendingErrorText() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    std::string text = InterruptReason(value);
    if (text.empty()) {
        text = type != nullptr && PyType_Check(type) ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "error";
        try {
            const std::string message = value != nullptr ? script_detail::ObjectText(value) : std::string();
            if (!message.empty()) {
                text += ": " + message;
            }
        } catch (const py::error_already_set&) {
            PyErr_Clear();
        }
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(trace);
    PyErr_Clear();
    return Shorten(text);
}

std::string Number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0.3f", value);
    return buffer;
}

std::string VectorText(const Vector3& v) {
    return "(" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + ")";
}

cScriptValue Leaf(std::string name, std::string type, std::string text) {
    cScriptValue value;
    value.name = std::move(name);
    value.type = std::move(type);
    value.text = std::move(text);
    return value;
}

// "entity 1 (Squad Member)", numbered as the trace numbers the squad: 0 the leader, then its members.
std::string EntityName(const cEntity* entity) {
    if (entity == nullptr) {
        return {};
    }
    const std::string role = SquadRoleName(SquadRoleOf(*entity));
    if (entity->m_world != nullptr) {
        const std::vector<cSquadEntity*> squad = SquadOf(*entity->m_world);
        for (std::size_t i = 0; i < squad.size(); ++i) {
            if (squad[i] == entity) {
                return "entity " + std::to_string(i) + " (" + role + ")";
            }
        }
    }
    return role;
}

const cSquadEntity* EntityOfState(const cState* state) {
    const auto* squad = dynamic_cast<const cSquadState*>(state);
    return squad != nullptr ? squad->GetEntity() : nullptr;
}

// The entity whose element makes the script call running now: the state of the calling action or
// transition names it.
const cSquadEntity* CallingEntity() {
    const script_detail::cScriptCaller caller = script_detail::g_scriptCaller;
    std::shared_ptr<cState> state = caller.action != nullptr       ? caller.action->GetState()
                                    : caller.transition != nullptr ? caller.transition->GetSource()
                                                                   : nullptr;
    return EntityOfState(state.get());
}

cScriptValue StateValue(const std::string& name, const cState& state, bool withEntity);

cScriptValue EntityValue(const std::string& name, const cEntity& entity) {
    cScriptValue value = Leaf(name, "entity", EntityName(&entity));
    value.children.push_back(Leaf("position", "vector", VectorText(entity.m_position)));
    if (const cSquadEntity* squad = entity.AsSquad()) {
        value.type = squad->AsLeader() != nullptr ? "SquadLeaderEntity" : "SquadEntity";
        value.children.push_back(Leaf("goal", "vector", VectorText(squad->GetGoal())));
        value.children.push_back(Leaf("waypoint", "id",
                                      squad->HasValidWaypoint() ? squad->GetCurrentWaypoint().ToString()
                                                                : std::string("none")));
        cScriptValue route = Leaf("route", "path", std::to_string(squad->GetPath().size()) + " waypoints");
        for (const UniqueId& id : squad->GetPath()) {
            if (route.children.size() == kMostItems) {
                route.children.push_back(Leaf("...", "", "more"));
                break;
            }
            route.children.push_back(Leaf(std::to_string(route.children.size()), "id", id.ToString()));
        }
        value.children.push_back(std::move(route));
        if (const cSquadStateMachine* machine = squad->GetStateMachine();
            machine != nullptr && machine->GetCurrentState()) {
            value.children.push_back(StateValue("state", *machine->GetCurrentState(), false));
        }
    }
    return value;
}

cScriptValue StateValue(const std::string& name, const cState& state, bool withEntity) {
    cScriptValue value = Leaf(name, dynamic_cast<const cSquadState*>(&state) ? "SquadState" : "State",
                              state.GetName() + " = " + Number(state.GetValue()));
    value.children.push_back(Leaf("name", "str", state.GetName()));
    value.children.push_back(Leaf("value", "float", Number(state.GetValue())));
    value.children.push_back(Leaf("initial_value", "float", Number(state.GetInitialValue())));
    if (const cSquadEntity* entity = EntityOfState(&state); entity != nullptr && withEntity) {
        value.children.push_back(Leaf("entity", "entity", EntityName(entity)));
    }
    return value;
}

// The simple values as Python writes them; false for anything else.
bool SimpleText(PyObject* object, std::string& text) {
    if (object == Py_None) {
        text = "None";
    } else if (PyBool_Check(object)) {
        text = object == Py_True ? "True" : "False";
    } else if (PyLong_CheckExact(object) || PyFloat_CheckExact(object)) {
        PyObject* shown = PyObject_Repr(object);
        text = shown != nullptr ? script_detail::CodeText(shown) : "?";
        Py_XDECREF(shown);
        PyErr_Clear();
    } else if (PyUnicode_CheckExact(object)) {
        text = "'" + Shorten(script_detail::CodeText(object)) + "'";
    } else {
        return false;
    }
    return true;
}

// The value of `object` for showing. Runs none of the script's code (no __repr__, no property): the
// simulation's objects are read natively, script objects through their own attributes.
cScriptValue ValueOf(const std::string& name, PyObject* object, int depth) {
    cScriptValue value = Leaf(name, Py_TYPE(object)->tp_name, "");
    if (SimpleText(object, value.text)) {
        return value;
    }
    const py::handle handle(object);
    try {
        if (py::isinstance<cEntity>(handle)) {
            if (const auto* entity = py::cast<const cEntity*>(handle); entity != nullptr) {
                return EntityValue(name, *entity);
            }
        }
        if (py::isinstance<cState>(handle)) {
            if (const auto* state = py::cast<const cState*>(handle); state != nullptr) {
                return StateValue(name, *state, true);
            }
        }
    } catch (const std::exception&) {
        PyErr_Clear();
    }
    value.text = std::string("<") + Py_TYPE(object)->tp_name + ">";
    if (depth <= 0) {
        return value;
    }
    if (PyList_Check(object) || PyTuple_Check(object)) {
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(object);
        value.text = std::to_string(size) + " items";
        for (Py_ssize_t i = 0; i < size; ++i) {
            if (value.children.size() == kMostItems) {
                value.children.push_back(Leaf("...", "", "more"));
                break;
            }
            value.children.push_back(ValueOf(std::to_string(i), PySequence_Fast_GET_ITEM(object, i), depth - 1));
        }
        return value;
    }
    PyObject* dict = nullptr;
    if (PyDict_Check(object)) {
        dict = object;
        value.text = std::to_string(PyDict_GET_SIZE(object)) + " entries";
    } else if (PyObject** slot = _PyObject_GetDictPtr(object); slot != nullptr && *slot != nullptr) {
        dict = *slot;
    }
    if (dict != nullptr && PyDict_Check(dict)) {
        Py_INCREF(dict);
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* item = nullptr;
        while (PyDict_Next(dict, &position, &key, &item)) {
            if (value.children.size() == kMostItems) {
                value.children.push_back(Leaf("...", "", "more"));
                break;
            }
            std::string keyText;
            if (PyUnicode_Check(key)) {
                keyText = script_detail::CodeText(key);
            } else if (!SimpleText(key, keyText)) {
                keyText = std::string("<") + Py_TYPE(key)->tp_name + ">";
            }
            if (dict != object && keyText.rfind("__", 0) == 0) {
                continue;
            }
            value.children.push_back(ValueOf(keyText, item, depth - 1));
        }
        Py_DECREF(dict);
    }
    PyErr_Clear();
    return value;
}

// A new reference to the frame's locals as a dictionary.
py::object LocalsOf(PyFrameObject* frame) {
    py::object locals = py::reinterpret_steal<py::object>(PyFrame_GetLocals(frame));
    if (!locals) {
        PyErr_Clear();
    }
    return locals;
}

// The frame's locals, then the scene's names (defined with the console's code below).
py::object FrameAndScene(PyFrameObject* frame, const cConsoleScene& scene);

}  // namespace

std::vector<cScriptValue> cScriptStop::Locals(std::size_t frame) const {
    std::vector<cScriptValue> values;
    if (frame >= m_pyFrames.size()) {
        return values;
    }
    cErrorKeeper keep;
    py::object locals = LocalsOf(m_pyFrames[frame]);
    if (!locals || !PyDict_Check(locals.ptr())) {
        return values;
    }
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    while (PyDict_Next(locals.ptr(), &position, &key, &item)) {
        values.push_back(ValueOf(script_detail::CodeText(key), item, kValueDepth));
    }
    return values;
}

cScriptEvaluation cScriptStop::Evaluate(std::size_t frame, const std::string& expression,
                                        const cConsoleScene* scene) const {
    cScriptEvaluation evaluation;
    if (frame >= m_pyFrames.size()) {
        evaluation.text = "no such frame";
        return evaluation;
    }
    if (expression.find(":=") != std::string::npos) {
        evaluation.text = "an evaluation may not assign: what it changed would not be in the run's record";
        return evaluation;
    }
    if (expression.find('\0') != std::string::npos) {
        evaluation.text = "the expression holds a NUL character";
        return evaluation;
    }
    cErrorKeeper keep;
    py::object code =
        py::reinterpret_steal<py::object>(Py_CompileString(expression.c_str(), "<evaluation>", Py_eval_input));
    if (!code) {
        const bool syntax = PyErr_ExceptionMatches(PyExc_SyntaxError) != 0;
        evaluation.text = PendingErrorText();
        if (syntax) {
            evaluation.text = "only an expression can be evaluated here (" + evaluation.text + ")";
        }
        return evaluation;
    }
    PyFrameObject* pyFrame = m_pyFrames[frame];
    py::object globals = py::reinterpret_steal<py::object>(PyFrame_GetGlobals(pyFrame));
    py::object locals = scene != nullptr ? FrameAndScene(pyFrame, *scene) : LocalsOf(pyFrame);
    if (!globals || !locals) {
        evaluation.text = "the frame's names cannot be read";
        return evaluation;
    }
    PyObject* result = nullptr;
    {
        cScriptCallGuard guard;
        result = PyEval_EvalCode(code.ptr(), globals.ptr(), locals.ptr());
    }
    if (result == nullptr) {
        evaluation.text = PendingErrorText();
        return evaluation;
    }
    py::object kept = py::reinterpret_steal<py::object>(result);
    evaluation.ok = true;
    evaluation.value = ValueOf(expression, result, kValueDepth);
    evaluation.text = evaluation.value.text;
    return evaluation;
}

void cScriptDebugger::SetFileAlias(const std::string& loaded, const std::string& shown) {
    m_aliases[loaded] = shown;
    m_blocksVersion = ~std::uint64_t{0};  // read the blocks again, under the names shown
}

void cScriptDebugger::ClearFileAliases() {
    m_aliases.clear();
    m_blocksVersion = ~std::uint64_t{0};
}

bool cScriptDebugger::SameFile(const std::string& loaded, const std::string& asked) {
    return SameFileName(loaded, asked);
}

cScriptDebugger& cScriptDebugger::Get() {
    static cScriptDebugger debugger;
    return debugger;
}

void cScriptDebugger::Say(const std::string& message) const {
    if (m_messages) {
        m_messages(message);
    }
}

void cScriptDebugger::ReadBlocks() {
    cPythonScriptEngine& engine = GetScriptEngine();
    m_blocksVersion = engine.GetOriginsVersion();
    m_blocksSession = cPythonScriptEngine::GetLiveSession();
    m_blocks.clear();
    if (!engine.IsRunning()) {
        return;
    }
    cErrorKeeper keep;
    for (const auto& [name, site] : engine.GetScriptOrigins()) {
        const std::string* code = engine.GetOriginCode(name);
        if (code == nullptr || site.file.empty() || site.codeLine <= 0 || code->find('\0') != std::string::npos) {
            continue;
        }
        // Compiled again, not run: the same text gives the same lines as the code that runs.
        py::object compiled =
            py::reinterpret_steal<py::object>(Py_CompileString(code->c_str(), name.c_str(), Py_file_input));
        if (!compiled) {
            PyErr_Clear();
            continue;
        }
        Block block;
        block.compileName = name;
        block.site = site;
        if (const auto alias = m_aliases.find(site.file); alias != m_aliases.end()) {
            block.site.file = alias->second;
        }
        CollectFunctionLines(compiled.ptr(), block.codeLines, block.lastLine);
        m_blocks.push_back(std::move(block));
    }
    std::sort(m_blocks.begin(), m_blocks.end(),
              [](const Block& a, const Block& b) { return a.site.codeLine < b.site.codeLine; });
}

void cScriptDebugger::Refresh() {
    ReadBlocks();
    m_placed.clear();
    for (cScriptBreakpointState& state : m_breakpoints) {
        Resolve(state, true);
    }
}

void cScriptDebugger::Resolve(cScriptBreakpointState& state, bool tell) {
    const cScriptBreakpoint& wanted = state.breakpoint;
    const int before = state.resolvedLine;
    state.resolvedLine = 0;
    const Block* best = nullptr;
    int bestLine = 0;
    std::string fileName;
    for (const Block& block : m_blocks) {
        if (!SameFileName(block.site.file, wanted.file)) {
            continue;
        }
        fileName = block.site.file;
        for (const int codeLine : block.codeLines) {
            const int fileLine = block.site.FileLine(codeLine);
            if (fileLine >= wanted.line && (best == nullptr || fileLine < bestLine)) {
                best = &block;
                bestLine = fileLine;
            }
        }
    }
    if (best == nullptr) {
        if (tell && !fileName.empty()) {
            Say(wanted.file + ":" + std::to_string(wanted.line) +
                ": no Python code runs at or after this line; the breakpoint does not stop");
        }
        return;
    }
    state.resolvedLine = bestLine;
    m_placed[best->compileName][bestLine - best->site.codeLine + 1].push_back(state.id);
    if (tell && bestLine != wanted.line && bestLine != before) {
        Say(wanted.file + ":" + std::to_string(wanted.line) + ": no code on this line; the breakpoint moved to line " +
            std::to_string(bestLine) + ", the next line with code");
    }
}

int cScriptDebugger::AddBreakpoint(const cScriptBreakpoint& breakpoint) {
    if (m_blocksVersion != GetScriptEngine().GetOriginsVersion() ||
        m_blocksSession != cPythonScriptEngine::GetLiveSession()) {
        Refresh();
    }
    cScriptBreakpointState state;
    state.id = m_nextId++;
    state.breakpoint = breakpoint;
    m_breakpoints.push_back(state);
    Resolve(m_breakpoints.back(), true);
    UpdateTracing();
    return state.id;
}

bool cScriptDebugger::ChangeBreakpoint(int id, const cScriptBreakpoint& breakpoint) {
    for (cScriptBreakpointState& state : m_breakpoints) {
        if (state.id == id) {
            state.breakpoint = breakpoint;
            state.hits = 0;
            m_conditionReported.erase(id);
            Refresh();
            UpdateTracing();
            return true;
        }
    }
    return false;
}

bool cScriptDebugger::RemoveBreakpoint(int id) {
    const auto found = std::find_if(m_breakpoints.begin(), m_breakpoints.end(),
                                    [id](const cScriptBreakpointState& state) { return state.id == id; });
    if (found == m_breakpoints.end()) {
        return false;
    }
    m_breakpoints.erase(found);
    m_conditionReported.erase(id);
    ReadBlocks();
    m_placed.clear();
    for (cScriptBreakpointState& state : m_breakpoints) {
        Resolve(state, false);
    }
    UpdateTracing();
    return true;
}

void cScriptDebugger::ClearBreakpoints() {
    m_breakpoints.clear();
    m_placed.clear();
    m_conditionReported.clear();
    UpdateTracing();
}

std::vector<cScriptBreakpointState> cScriptDebugger::Breakpoints() const {
    return m_breakpoints;
}

void cScriptDebugger::Reset() {
    m_nextId = 1;
    m_breakpoints.clear();
    m_placed.clear();
    m_conditionReported.clear();
    m_step = StepMode::kNone;
    m_stepFrame = nullptr;
    m_stepIsNextCall = false;
    m_nextCallEntity = nullptr;
    m_suspended = false;
    m_detached = false;
    m_stopHandler = nullptr;
    m_messages = nullptr;
    UpdateTracing();
}

void cScriptDebugger::StopAtNextScriptCall(const void* entity) {
    m_detached = false;
    m_step = StepMode::kInto;
    m_stepFrame = nullptr;
    m_stepIsNextCall = true;
    m_nextCallEntity = entity;
    UpdateTracing();
}

void cScriptDebugger::CancelStopAtNextScriptCall() {
    if (m_stepIsNextCall) {
        m_step = StepMode::kNone;
        m_stepFrame = nullptr;
        m_stepIsNextCall = false;
        m_nextCallEntity = nullptr;
        UpdateTracing();
    }
}

void cScriptDebugger::SetSuspended(bool suspended) {
    m_suspended = suspended;
    UpdateTracing();
}

void cScriptDebugger::Detach() {
    m_detached = true;
    m_step = StepMode::kNone;
    m_stepFrame = nullptr;
    m_stepIsNextCall = false;
    m_nextCallEntity = nullptr;
    UpdateTracing();
}

void cScriptDebugger::UpdateTracing() {
    // A new interpreter has no tracing of the old one's.
    if (m_blocksSession != cPythonScriptEngine::GetLiveSession()) {
        m_tracing = false;
    }
    const bool anyBreakpoint = std::any_of(m_breakpoints.begin(), m_breakpoints.end(),
                                           [](const cScriptBreakpointState& s) { return s.breakpoint.enabled; });
    // An editor's debugger (the debug adapter) traces this thread in its stead.
    const bool want = ((!m_detached && !m_suspended && (anyBreakpoint || m_step != StepMode::kNone)) ||
                       !m_replay.empty()) &&
                      GetScriptEngine().IsRunning() && !IsDebugAdapterListening();
    if (want == m_tracing) {
        return;
    }
    m_blocksSession = cPythonScriptEngine::GetLiveSession();
    PyEval_SetTrace(want ? TraceFunction : nullptr, nullptr);
    m_tracing = want;
}

bool cScriptDebugger::IsScriptCode(const std::string& compileName) const {
    return std::any_of(m_blocks.begin(), m_blocks.end(),
                       [&](const Block& block) { return block.compileName == compileName; });
}

int cScriptDebugger::FileLineOf(const std::string& compileName, int scriptLine) const {
    for (const Block& block : m_blocks) {
        if (block.compileName == compileName) {
            return block.site.FileLine(scriptLine);
        }
    }
    return 0;
}

std::pair<std::string, int> cScriptDebugger::CodeLineOf(const std::string& file, int fileLine) const {
    for (const Block& block : m_blocks) {
        if (SameFileName(block.site.file, file) && fileLine >= block.site.codeLine &&
            fileLine < block.site.codeLine + std::max(block.lastLine, 1)) {
            return {block.compileName, fileLine - block.site.codeLine + 1};
        }
    }
    return {};
}

bool cScriptDebugger::ConditionHolds(cScriptBreakpointState& state, PyFrameObject* frame) {
    const cFlagScope evaluating(m_evaluating);
    const std::string& condition = state.breakpoint.condition;
    std::string failure;
    int truth = 1;
    if (condition.find('\0') != std::string::npos) {
        failure = "the condition holds a NUL character";
    } else if (py::object code = py::reinterpret_steal<py::object>(
                   Py_CompileString(condition.c_str(), "<condition>", Py_eval_input));
               !code) {
        failure = PendingErrorText();
    } else {
        py::object globals = py::reinterpret_steal<py::object>(PyFrame_GetGlobals(frame));
        py::object locals = LocalsOf(frame);
        py::object result = globals && locals ? py::reinterpret_steal<py::object>(
                                                    PyEval_EvalCode(code.ptr(), globals.ptr(), locals.ptr()))
                                              : py::object();
        truth = result ? PyObject_IsTrue(result.ptr()) : -1;
        if (truth < 0) {
            failure = PendingErrorText();
        }
    }
    if (!failure.empty()) {
        if (m_conditionReported.insert(state.id).second) {
            Say(state.breakpoint.file + ":" + std::to_string(state.resolvedLine) + ": the condition \"" +
                condition + "\" failed (" + failure + "); taken as true");
        }
        return true;
    }
    return truth != 0;
}

std::string cScriptDebugger::FillLogMessage(const std::string& message, PyFrameObject* frame) {
    const cFlagScope evaluating(m_evaluating);
    std::string out;
    py::object globals = py::reinterpret_steal<py::object>(PyFrame_GetGlobals(frame));
    py::object locals = LocalsOf(frame);
    for (std::size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if ((c == '{' || c == '}') && i + 1 < message.size() && message[i + 1] == c) {
            out += c;
            ++i;
            continue;
        }
        const std::size_t close = c == '{' ? message.find('}', i + 1) : std::string::npos;
        if (close == std::string::npos) {
            out += c;
            continue;
        }
        const std::string expression = message.substr(i + 1, close - i - 1);
        i = close;
        py::object code;
        if (expression.find('\0') == std::string::npos && expression.find(":=") == std::string::npos) {
            code = py::reinterpret_steal<py::object>(
                Py_CompileString(expression.c_str(), "<log point>", Py_eval_input));
        }
        py::object result = code && globals && locals
                                ? py::reinterpret_steal<py::object>(
                                      PyEval_EvalCode(code.ptr(), globals.ptr(), locals.ptr()))
                                : py::object();
        std::string text;
        if (result) {
            try {
                text = script_detail::ObjectText(result.ptr());
            } catch (const py::error_already_set&) {
                text = "<" + PendingErrorText() + ">";
            }
        } else {
            text = "<" + (PyErr_Occurred() != nullptr ? PendingErrorText() : std::string("not an expression")) + ">";
        }
        out += Shorten(text);
    }
    PyErr_Clear();
    return out;
}

bool cScriptDebugger::ShouldStopAt(PyFrameObject* frame, const std::string& compileName, int line,
                                   int& breakpoint) {
    bool stop = false;
    if (auto placed = m_placed.find(compileName); placed != m_placed.end()) {
        if (auto here = placed->second.find(line); here != placed->second.end()) {
            const std::vector<int> ids = here->second;
            for (const int id : ids) {
                auto state = std::find_if(m_breakpoints.begin(), m_breakpoints.end(),
                                          [id](const cScriptBreakpointState& s) { return s.id == id; });
                if (state == m_breakpoints.end() || !state->breakpoint.enabled) {
                    continue;
                }
                if (!state->breakpoint.condition.empty() && !ConditionHolds(*state, frame)) {
                    continue;
                }
                ++state->hits;
                if (state->breakpoint.hitCount > 1 && state->hits < state->breakpoint.hitCount) {
                    continue;
                }
                if (!state->breakpoint.logMessage.empty()) {
                    Say(state->breakpoint.file + ":" + std::to_string(state->resolvedLine) + ": " +
                        FillLogMessage(state->breakpoint.logMessage, frame));
                    continue;
                }
                if (!stop) {
                    stop = true;
                    breakpoint = id;
                }
            }
        }
    }
    if (stop) {
        return true;
    }
    switch (m_step) {
        case StepMode::kInto:
            return !m_stepIsNextCall || m_nextCallEntity == nullptr || m_nextCallEntity == CallingEntity();
        case StepMode::kOver:
            return frame == m_stepFrame;
        default:
            return false;
    }
}

int cScriptDebugger::OnTrace(PyFrameObject* frame, int what) {
    if (what == PyTrace_RETURN) {
        if (frame == m_stepFrame) {
            // Its caller (or, back in the simulation, the next script call) is where a step goes on.
            m_stepFrame = nullptr;
            if (m_step == StepMode::kOver || m_step == StepMode::kOut) {
                m_step = StepMode::kInto;
            }
        }
        return 0;
    }
    // Nothing the debugger runs itself (an evaluation at a stop, a condition) is a line of the call.
    if ((what != PyTrace_LINE && what != PyTrace_CALL) || m_stopped || m_evaluating ||
        ((m_detached || m_suspended) && m_replay.empty())) {
        return 0;
    }
    cErrorKeeper keep;
    if (m_blocksVersion != GetScriptEngine().GetOriginsVersion() ||
        m_blocksSession != cPythonScriptEngine::GetLiveSession()) {
        Refresh();
    }
    const std::string compileName = CompileNameOf(frame);
    if (!IsScriptCode(compileName)) {
        return 0;
    }
    // The calls of a tick and the lines of each, counted so that a place in the tick can be found again
    // when the run is rebuilt. An element's call has no Python caller: the simulation makes it.
    if (what == PyTrace_CALL) {
        if (PyFrameObject* back = PyFrame_GetBack(frame)) {
            Py_DECREF(back);
        } else {
            ++m_callInTick;
            m_lineInCall = 0;
        }
        return 0;
    }
    const int lineNumber = PyFrame_GetLineNumber(frame);
    ++m_lineInCall;
    if (!m_replay.empty()) {
        RunReplays(frame);
    }
    if (m_detached || m_suspended) {
        return 0;
    }
    int breakpoint = 0;
    if (!ShouldStopAt(frame, compileName, lineNumber, breakpoint)) {
        return 0;
    }
    const std::string reason = breakpoint != 0   ? "breakpoint " + std::to_string(breakpoint)
                               : m_stepIsNextCall ? std::string("next script call")
                                                  : std::string("step");
    Stop(frame, reason, breakpoint);
    return 0;
}

void cScriptDebugger::Stop(PyFrameObject* frame, const std::string& reason, int breakpoint) {
    m_step = StepMode::kNone;
    m_stepFrame = nullptr;
    m_stepIsNextCall = false;
    m_nextCallEntity = nullptr;

    cScriptStop stop;
    stop.m_call = m_callInTick;
    stop.m_line = m_lineInCall;
    stop.m_reason = reason;
    stop.m_breakpoint = breakpoint;
    const std::string entity = EntityName(CallingEntity());
    std::vector<py::object> held;
    for (PyFrameObject* at = frame; at != nullptr;) {
        cScriptFrame shown;
        const std::string compileName = CompileNameOf(at);
        const int line = PyFrame_GetLineNumber(at);
        shown.function = FunctionOf(at);
        shown.file = compileName;
        shown.line = line;
        for (const Block& block : m_blocks) {
            if (block.compileName == compileName) {
                shown.file = block.site.file;
                shown.line = block.site.FileLine(line);
                shown.state = block.site.state;
                shown.element = block.site.Describe();
                shown.entity = entity;
                shown.inFile = true;
                break;
            }
        }
        stop.m_frames.push_back(std::move(shown));
        stop.m_pyFrames.push_back(at);
        PyFrameObject* back = PyFrame_GetBack(at);
        if (back != nullptr) {
            held.push_back(py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(back)));
        }
        at = back;
    }

    cDebugCommand command = cDebugCommand::kContinue;
    {
        cWatchdogPause pause;
        m_stopped = true;
        if (m_stopHandler) {
            try {
                command = m_stopHandler(stop);
            } catch (...) {
                command = cDebugCommand::kDetach;
            }
        }
        m_stopped = false;
    }
    switch (command) {
        case cDebugCommand::kStepOver:
            m_step = StepMode::kOver;
            m_stepFrame = frame;
            break;
        case cDebugCommand::kStepInto:
            m_step = StepMode::kInto;
            break;
        case cDebugCommand::kStepOut:
            m_step = StepMode::kOut;
            m_stepFrame = frame;
            break;
        case cDebugCommand::kDetach:
            m_detached = true;
            break;
        case cDebugCommand::kContinue:
            break;
    }
    UpdateTracing();
}

// The console: inputs typed by a person, between ticks or at a stop.

namespace {

// A new reference to `object`'s attribute `name` of module `module`, or null with the error set.
py::object ModuleAttribute(const char* module, const char* name) {
    py::object imported = py::reinterpret_steal<py::object>(PyImport_ImportModule(module));
    if (!imported) {
        return {};
    }
    return py::reinterpret_steal<py::object>(PyObject_GetAttrString(imported.ptr(), name));
}

// world, watched and Vantrel for an input; null with the error set when they cannot be made.
py::object SceneNames(const cConsoleScene& scene) {
    py::object names = py::reinterpret_steal<py::object>(PyDict_New());
    py::object vantrel = py::reinterpret_steal<py::object>(PyImport_ImportModule("Vantrel"));
    py::object makeNamespace = ModuleAttribute("types", "SimpleNamespace");
    if (!names || !vantrel || !makeNamespace) {
        return {};
    }
    py::object squad = py::reinterpret_steal<py::object>(PyList_New(0));
    py::object watched = py::none();
    if (scene.world != nullptr) {
        for (cSquadEntity* entity : SquadOf(*scene.world)) {
            py::object object = py::reinterpret_steal<py::object>(NewScriptEntityObject(*entity));
            if (!object || PyList_Append(squad.ptr(), object.ptr()) != 0) {
                return {};
            }
            if (entity == scene.watched) {
                watched = object;
            }
        }
    }
    py::object members = py::reinterpret_steal<py::object>(PyList_GetSlice(squad.ptr(), 1, PY_SSIZE_T_MAX));
    py::object leader = PyList_GET_SIZE(squad.ptr()) > 0
                            ? py::reinterpret_borrow<py::object>(PyList_GET_ITEM(squad.ptr(), 0))
                            : py::none();
    py::object arguments = py::reinterpret_steal<py::object>(PyTuple_New(0));
    py::object keywords = py::reinterpret_steal<py::object>(PyDict_New());
    py::object tick = py::reinterpret_steal<py::object>(PyLong_FromUnsignedLongLong(scene.tick));
    if (!members || !arguments || !keywords || !tick ||
        PyDict_SetItemString(keywords.ptr(), "squad", squad.ptr()) != 0 ||
        PyDict_SetItemString(keywords.ptr(), "leader", leader.ptr()) != 0 ||
        PyDict_SetItemString(keywords.ptr(), "members", members.ptr()) != 0 ||
        PyDict_SetItemString(keywords.ptr(), "tick", tick.ptr()) != 0) {
        return {};
    }
    py::object world = py::reinterpret_steal<py::object>(
        PyObject_Call(makeNamespace.ptr(), arguments.ptr(), keywords.ptr()));
    if (!world || PyDict_SetItemString(names.ptr(), "world", world.ptr()) != 0 ||
        PyDict_SetItemString(names.ptr(), "watched", watched.ptr()) != 0 ||
        PyDict_SetItemString(names.ptr(), "Vantrel", vantrel.ptr()) != 0) {
        return {};
    }
    return names;
}

// The error pending, as the interpreter would print it (with its traceback), and whether it was an
// interruption of ours; clears it.
std::string PendingErrorReport(bool& interrupted) {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    std::string text = InterruptReason(value);
    interrupted = !text.empty();
    if (!interrupted && type != nullptr) {
        if (trace != nullptr && value != nullptr) {
            PyException_SetTraceback(value, trace);
        }
        py::object format = ModuleAttribute("traceback", "format_exception");
        py::object lines =
            format ? py::reinterpret_steal<py::object>(PyObject_CallFunctionObjArgs(
                         format.ptr(), type, value ? value : Py_None, trace ? trace : Py_None, nullptr))
                   : py::object();
        if (lines && PyList_Check(lines.ptr())) {
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines.ptr()); ++i) {
                text += script_detail::CodeText(PyList_GET_ITEM(lines.ptr(), i));
            }
            while (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
        }
        PyErr_Clear();
        if (text.empty()) {
            PyErr_Restore(type, value, trace);
            return PendingErrorText();
        }
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(trace);
    PyErr_Clear();
    return text;
}

// Runs `source` with `globals` and `locals` (any mapping), its printing captured, under the time limit.
cScriptInputResult RunSource(const std::string& source, PyObject* globals, PyObject* locals) {
    cScriptInputResult result;
    if (source.size() > kMaxConsoleInputBytes) {
        result.text = "the input is longer than " + std::to_string(kMaxConsoleInputBytes >> 20) +
                      " MiB; nothing was run";
        return result;
    }
    if (source.find('\0') != std::string::npos) {
        result.text = "the input holds a NUL character; nothing was run";
        return result;
    }
    py::object code =
        py::reinterpret_steal<py::object>(Py_CompileString(source.c_str(), "<console>", Py_eval_input));
    if (!code) {
        PyErr_Clear();
        result.statement = true;
        code =
            py::reinterpret_steal<py::object>(Py_CompileString(source.c_str(), "<console>", Py_file_input));
        if (!code) {
            bool ignored = false;
            result.statement = false;  // nothing ran
            result.text = PendingErrorReport(ignored);
            return result;
        }
    }
    py::object makeBuffer = ModuleAttribute("io", "StringIO");
    py::object buffer =
        makeBuffer ? py::reinterpret_steal<py::object>(PyObject_CallNoArgs(makeBuffer.ptr())) : py::object();
    if (!buffer) {
        result.text = PendingErrorText();
        return result;
    }
    // Put back from here, never by Python code an interruption could break into.
    py::object savedOut = py::reinterpret_borrow<py::object>(PySys_GetObject("stdout"));
    py::object savedError = py::reinterpret_borrow<py::object>(PySys_GetObject("stderr"));
    PySys_SetObject("stdout", buffer.ptr());
    PySys_SetObject("stderr", buffer.ptr());
    PyObject* value = nullptr;
    {
        cScriptCallGuard guard;
        value = PyEval_EvalCode(code.ptr(), globals, locals);
    }
    py::object kept = py::reinterpret_steal<py::object>(value);
    std::string error;
    if (value == nullptr) {
        error = PendingErrorReport(result.interrupted);
    }
    PySys_SetObject("stdout", savedOut ? savedOut.ptr() : Py_None);
    PySys_SetObject("stderr", savedError ? savedError.ptr() : Py_None);
    py::object printed =
        py::reinterpret_steal<py::object>(PyObject_CallMethod(buffer.ptr(), "getvalue", nullptr));
    if (printed && PyUnicode_Check(printed.ptr())) {
        result.output = script_detail::CodeText(printed.ptr());
    }
    PyErr_Clear();
    if (value == nullptr) {
        result.text = error;
        return result;
    }
    result.ok = true;
    if (!result.statement) {
        result.value = ValueOf(source, value, kValueDepth);
        PyObject* shown = PyObject_Repr(value);
        result.text = shown != nullptr ? Shorten(script_detail::CodeText(shown)) : result.value.text;
        Py_XDECREF(shown);
        PyErr_Clear();
    }
    return result;
}

// A mapping that looks in the frame's locals first, then in the scene's names, and writes to the locals.
py::object FrameAndScene(PyFrameObject* frame, const cConsoleScene& scene) {
    py::object locals = LocalsOf(frame);
    py::object names = SceneNames(scene);
    py::object chain = ModuleAttribute("collections", "ChainMap");
    if (!locals || !names || !chain) {
        return {};
    }
    return py::reinterpret_steal<py::object>(
        PyObject_CallFunctionObjArgs(chain.ptr(), locals.ptr(), names.ptr(), nullptr));
}

cScriptInputResult RunInFrame(PyFrameObject* frame, const std::string& source, const cConsoleScene& scene) {
    py::object globals = py::reinterpret_steal<py::object>(PyFrame_GetGlobals(frame));
    py::object locals = FrameAndScene(frame, scene);
    if (!globals || !locals) {
        cScriptInputResult result;
        result.text = "the frame's names cannot be read (" + PendingErrorText() + ")";
        return result;
    }
    cScriptInputResult result = RunSource(source, globals.ptr(), locals.ptr());
    // What the input assigned to the frame's names goes back into the running frame.
    PyFrame_LocalsToFast(frame, 1);
    PyErr_Clear();
    return result;
}

std::vector<std::string> CompleteIn(const std::string& text, PyObject* names) {
    std::vector<std::string> found;
    py::object make = ModuleAttribute("rlcompleter", "Completer");
    py::object completer =
        make ? py::reinterpret_steal<py::object>(PyObject_CallOneArg(make.ptr(), names)) : py::object();
    if (!completer) {
        PyErr_Clear();
        return found;
    }
    cScriptCallGuard guard;  // an attribute looked up may run a property's code
    constexpr int kMostCompletions = 200;
    for (int i = 0; i < kMostCompletions; ++i) {
        py::object match = py::reinterpret_steal<py::object>(
            PyObject_CallMethod(completer.ptr(), "complete", "si", text.c_str(), i));
        if (!match || !PyUnicode_Check(match.ptr())) {
            break;
        }
        found.push_back(script_detail::CodeText(match.ptr()));
    }
    PyErr_Clear();
    return found;
}

}  // namespace

cScriptInputResult cScriptStop::Run(std::size_t frame, const std::string& source,
                                    const cConsoleScene& scene) const {
    if (frame >= m_pyFrames.size()) {
        cScriptInputResult result;
        result.text = "no such frame";
        return result;
    }
    cErrorKeeper keep;
    return RunInFrame(m_pyFrames[frame], source, scene);
}

cScriptInputPlace cScriptStop::PlaceOf(std::size_t frame) const {
    return cScriptInputPlace{m_call, m_line, static_cast<std::uint32_t>(frame)};
}

std::vector<std::string> cScriptStop::Complete(std::size_t frame, const std::string& text,
                                               const cConsoleScene& scene) const {
    if (frame >= m_pyFrames.size() || text.find('\0') != std::string::npos) {
        return {};
    }
    cErrorKeeper keep;
    py::object globals = py::reinterpret_steal<py::object>(PyFrame_GetGlobals(m_pyFrames[frame]));
    py::object locals = LocalsOf(m_pyFrames[frame]);
    py::object names = SceneNames(scene);
    py::object all = globals ? py::reinterpret_steal<py::object>(PyDict_Copy(globals.ptr())) : py::object();
    if (!all || !locals || !names || PyDict_Update(all.ptr(), locals.ptr()) != 0 ||
        PyDict_Update(all.ptr(), names.ptr()) != 0) {
        PyErr_Clear();
        return {};
    }
    return CompleteIn(text, all.ptr());
}

cScriptInputResult cScriptDebugger::RunConsoleInput(const std::string& source, const cConsoleScene& scene) {
    cScriptInputResult result;
    if (!GetScriptEngine().IsRunning()) {
        result.text = "the script interpreter does not run";
        return result;
    }
    cErrorKeeper keep;
    if (m_console == nullptr || m_consoleSession != cPythonScriptEngine::GetLiveSession()) {
        m_console = nullptr;  // an earlier interpreter's, gone with it
        ResetConsole();
    }
    py::object names = SceneNames(scene);
    if (m_console == nullptr || !names || PyDict_Update(m_console, names.ptr()) != 0) {
        result.text = PendingErrorText();
        return result;
    }
    return RunSource(source, m_console, m_console);
}

std::vector<std::string> cScriptDebugger::CompleteConsoleInput(const std::string& text,
                                                               const cConsoleScene& scene) {
    if (!GetScriptEngine().IsRunning() || text.find('\0') != std::string::npos) {
        return {};
    }
    cErrorKeeper keep;
    if (m_console == nullptr || m_consoleSession != cPythonScriptEngine::GetLiveSession()) {
        m_console = nullptr;
        ResetConsole();
    }
    py::object names = SceneNames(scene);
    if (m_console == nullptr || !names || PyDict_Update(m_console, names.ptr()) != 0) {
        PyErr_Clear();
        return {};
    }
    return CompleteIn(text, m_console);
}

void cScriptDebugger::ResetConsole() {
    if (m_console != nullptr && m_consoleSession == cPythonScriptEngine::GetLiveSession() &&
        GetScriptEngine().IsRunning()) {
        Py_DECREF(m_console);
    }
    m_console = nullptr;
    if (!GetScriptEngine().IsRunning()) {
        return;
    }
    cErrorKeeper keep;
    m_console = PyDict_New();
    m_consoleSession = cPythonScriptEngine::GetLiveSession();
    if (m_console != nullptr) {
        PyDict_SetItemString(m_console, "__name__", py::str("__console__").ptr());
        PyDict_SetItemString(m_console, "__builtins__", PyEval_GetBuiltins());
    }
    PyErr_Clear();
}

bool cScriptDebugger::IsCompleteInput(const std::string& source) {
    if (!GetScriptEngine().IsRunning() || source.find('\0') != std::string::npos) {
        return true;
    }
    cErrorKeeper keep;
    py::object compile = ModuleAttribute("codeop", "compile_command");
    py::object code = compile ? py::reinterpret_steal<py::object>(PyObject_CallFunction(
                                    compile.ptr(), "sss", source.c_str(), "<console>", "single"))
                              : py::object();
    // An error is a whole input too: running it reports the error.
    const bool whole = !code || code.ptr() != Py_None;
    PyErr_Clear();
    return whole;
}

void cScriptDebugger::ArmReplay(std::vector<ReplayInput> inputs,
                                std::function<void(const ReplayInput&, const cScriptInputResult&)> done) {
    m_replay = std::move(inputs);
    m_replayDone = std::move(done);
    UpdateTracing();
}

std::size_t cScriptDebugger::DisarmReplay() {
    const std::size_t left = m_replay.size();
    m_replay.clear();
    m_replayDone = nullptr;
    UpdateTracing();
    return left;
}

void cScriptDebugger::RunReplays(PyFrameObject* frame) {
    while (!m_replay.empty() && m_replay.front().place.call == m_callInTick &&
           m_replay.front().place.line == m_lineInCall) {
        const ReplayInput input = m_replay.front();
        m_replay.erase(m_replay.begin());
        PyFrameObject* at = frame;
        std::vector<py::object> held;
        for (std::uint32_t i = 0; i < input.place.frame && at != nullptr; ++i) {
            at = PyFrame_GetBack(at);
            if (at != nullptr) {
                held.push_back(py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(at)));
            }
        }
        cScriptInputResult result;
        if (at == nullptr) {
            result.text = "the frame is not there";
        } else {
            // As at the stop it was typed at: the call waits, and nothing it runs is a line of the call.
            cWatchdogPause pause;
            const cFlagScope stopped(m_stopped);
            result = RunInFrame(at, input.source, input.scene);
        }
        if (m_replayDone) {
            m_replayDone(input, result);
        }
    }
}
