#pragma once

#include "script/script_engine.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

typedef struct _frame PyFrameObject;
class cSquadEntity;
class cWorld;

// A debugger for the Python of the state-machine files. Breakpoints are set on lines of a file's Python
// blocks; the blocks are compiled under their class names (the error reports name them so), and the
// debugger places each file line in the block that holds it and back, through the sites the engine keeps.
//
// It traces through the interpreter's own tracing interface, and only while a breakpoint exists or a step
// is pending: a run without either calls no code of this file at all. When it stops, the call that is
// running stays open (the tick waits in the middle of the call) while the stop handler runs; the handler
// says how to go on. Everything runs on the script thread.

// A breakpoint as a person sets it: a line of a state-machine file.
struct cScriptBreakpoint {
    std::string file;        // as the files are named when loaded; a name without a folder matches any folder
    int line = 0;            // line of the file
    std::string condition;   // a Python expression; empty: always
    int hitCount = 0;        // stop from this hit on (counting hits whose condition held); 0 or 1: every one
    std::string logMessage;  // not empty: a log point, which writes this with its {expressions} filled in
    bool enabled = true;
};

// A breakpoint as the debugger holds it.
struct cScriptBreakpointState {
    int id = 0;
    cScriptBreakpoint breakpoint;
    int resolvedLine = 0;  // the line of the file it stops at; 0 while no loaded block holds code there
    int hits = 0;
};

// One value for showing: a name, its type and a short text; the parts of the simulation's objects (an
// entity's position, route and state, a state's values) and of containers and script objects as children.
struct cScriptValue {
    std::string name;
    std::string type;
    std::string text;
    std::vector<cScriptValue> children;
};

// One frame of the stopped call stack, innermost first.
struct cScriptFrame {
    std::string file;      // the state-machine file, or the compile name for code from no file
    int line = 0;          // line of `file`
    std::string function;  // "should_transition", "execute", a helper's name
    std::string state;     // the state whose block holds the code, as the file says
    std::string element;   // "transition 1 (Python class AtGoal)"
    std::string entity;    // "entity 1 (Squad Member)", as the trace numbers them; empty when not known
    bool inFile = false;   // the code came from a state-machine file
};

enum class cDebugCommand {
    kContinue,  // on to the next breakpoint
    kStepOver,  // to the next line of this frame (or of its caller, once it returns)
    kStepInto,  // to the next line of any script frame
    kStepOut,   // to the next line after this frame returns
    kDetach,    // no more stops in this run: the program is ending
};

struct cScriptEvaluation {
    bool ok = false;
    std::string text;  // the value, or the error ("NameError: name 'x' is not defined")
    cScriptValue value;
};

// Where a console input ran, so that a rebuild of the run runs it at the same place: between two ticks, or at
// a stop inside a tick, given as the script call of the tick an element made (from 1), the line the
// debugger saw that call reach (counting every line of script code the call ran, from 1) and the frame of
// the stack it ran in (0 the innermost).
struct cScriptInputPlace {
    std::uint32_t call = 0;  // 0: between ticks
    std::uint32_t line = 0;
    std::uint32_t frame = 0;

    friend bool operator==(const cScriptInputPlace&, const cScriptInputPlace&) = default;
};

// What a console input sees besides the names of its frame: `world` (the squad of this world: `squad`,
// `leader`, `members`, `tick`), `watched` (the watched entity, or None) and `Vantrel`.
struct cConsoleScene {
    const cWorld* world = nullptr;
    const cSquadEntity* watched = nullptr;
    std::uint64_t tick = 0;
};

// What a console input did.
struct cScriptInputResult {
    bool ok = false;           // it ran to its end without an exception
    bool statement = false;    // a statement (an assignment, a loop, an import), not an expression
    bool interrupted = false;  // the time limit or a stop signal ended it
    std::string output;        // what it printed to sys.stdout and sys.stderr
    std::string text;          // an expression's value as repr() writes it, or the error
    cScriptValue value;
};

// Longest console input taken: far beyond anything typed, and what the run's journal carries of it.
inline constexpr std::size_t kMaxConsoleInputBytes = std::size_t{1} << 20;

// What the stop handler sees. Valid only while the handler runs.
class cScriptStop {
public:
    const std::vector<cScriptFrame>& Frames() const { return m_frames; }
    // "breakpoint 2", "step", "next script call".
    const std::string& Reason() const { return m_reason; }
    int BreakpointId() const { return m_breakpoint; }
    // The local variables of frame `frame` (0 the innermost), in the frame's order, children to a few levels.
    std::vector<cScriptValue> Locals(std::size_t frame) const;
    // Evaluates a Python expression in frame `frame`, under the script time limit. Only expressions: a
    // statement (an assignment) is refused, as is an assignment expression, since what a debugger evaluation
    // changes would not be reproduced by the run's record.
    // With `scene`, its names are seen after the frame's locals.
    cScriptEvaluation Evaluate(std::size_t frame, const std::string& expression,
                               const cConsoleScene* scene = nullptr) const;
    // Runs a console input (an expression or statements) in frame `frame`, its locals first, then the
    // scene's names, then the frame's globals, under the script time limit. What it assigns to the frame's
    // names stays in the frame. Whatever it changes is the caller's to journal.
    cScriptInputResult Run(std::size_t frame, const std::string& source, const cConsoleScene& scene) const;
    // The place of an input run in frame `frame` now.
    cScriptInputPlace PlaceOf(std::size_t frame) const;
    // The completions of `text` among the names frame `frame` and the scene see.
    std::vector<std::string> Complete(std::size_t frame, const std::string& text, const cConsoleScene& scene) const;

private:
    friend class cScriptDebugger;
    std::uint32_t m_call = 0;
    std::uint32_t m_line = 0;
    std::vector<cScriptFrame> m_frames;
    std::vector<PyFrameObject*> m_pyFrames;  // borrowed; alive while the stopped call is
    std::string m_reason;
    int m_breakpoint = 0;
};

class TRELLWICK_SCRIPT_LOCAL cScriptDebugger {
public:
    using StopHandler = std::function<cDebugCommand(cScriptStop&)>;
    using MessageSink = std::function<void(const std::string&)>;

    // The debugger of the one interpreter.
    static cScriptDebugger& Get();

    cScriptDebugger(const cScriptDebugger&) = delete;
    cScriptDebugger& operator=(const cScriptDebugger&) = delete;

    // What to do at a stop; without a handler a stop goes straight on (Continue).
    void SetStopHandler(StopHandler handler) { m_stopHandler = std::move(handler); }
    // Where log points, moved breakpoints and failed conditions are written; without one they are dropped.
    void SetMessageSink(MessageSink sink) { m_messages = std::move(sink); }

    // Adds a breakpoint and returns its id (never 0). A line without code moves to the next code line of the
    // file, which the messages say; a file not loaded yet keeps the breakpoint waiting for it.
    int AddBreakpoint(const cScriptBreakpoint& breakpoint);
    // Changes breakpoint `id`'s condition, hit count, log message or enabled flag (its place as well); false
    // when there is none of that id.
    bool ChangeBreakpoint(int id, const cScriptBreakpoint& breakpoint);
    bool RemoveBreakpoint(int id);
    void ClearBreakpoints();
    std::vector<cScriptBreakpointState> Breakpoints() const;

    // Stops at the first line of the next script call, whichever it is; with `entity`, of the next call an
    // element of that entity's machine makes (the calls of the others run on).
    void StopAtNextScriptCall(const void* entity = nullptr);
    // Whether a stop at the next script call is still waiting for its call.
    bool IsWaitingForNextCall() const { return m_stepIsNextCall; }
    // Drops a stop at the next script call that is still waiting; breakpoints stay.
    void CancelStopAtNextScriptCall();
    // While suspended nothing stops and nothing is traced (a run being rebuilt replays ticks that were seen);
    // breakpoints and a waiting stop at the next call stay for afterwards.
    void SetSuspended(bool suspended);
    bool IsSuspended() const { return m_suspended; }
    // Drops every pending step and stop; breakpoints stay but no longer stop this run.
    void Detach();
    bool IsDetached() const { return m_detached; }
    // Back to a debugger that was never used: no breakpoints, steps, handler or sink, not detached.
    void Reset();

    // Whether the tracing is installed now (a breakpoint or a step exists).
    bool IsTracing() const { return m_tracing; }
    // Whether a stop handler is running, i.e. a script call waits inside it.
    bool IsStopped() const { return m_stopped; }

    // Places every breakpoint again in the blocks loaded now; done by itself when the engine's list of code
    // changed, at the next breakpoint change or script call.
    void Refresh();

    // The file line of line `scriptLine` of the code compiled under `compileName`, and back; 0 when not
    // known. Exposed for the window and for tests.
    int FileLineOf(const std::string& compileName, int scriptLine) const;
    // The compile name and code line holding line `fileLine` of `file`; empty name when no block holds it.
    std::pair<std::string, int> CodeLineOf(const std::string& file, int fileLine) const;

    // The machine file loaded from `loaded` is `shown` to the person: a rebuilt run loads the run's copies of
    // its files from a private folder, while breakpoints, frames and the editor name the files themselves.
    void SetFileAlias(const std::string& loaded, const std::string& shown);
    void ClearFileAliases();

    // Whether breakpoint file `asked` names loaded file `loaded`: the same text, or its trailing path
    // components ("SquadMember.stm" names ".../data/SquadMember.stm").
    static bool SameFile(const std::string& loaded, const std::string& asked);

    // The console between ticks: inputs run in a namespace of the console's own (the scripts' names are not
    // touched), with the scene's names bound, under the script time limit.
    cScriptInputResult RunConsoleInput(const std::string& source, const cConsoleScene& scene);
    std::vector<std::string> CompleteConsoleInput(const std::string& text, const cConsoleScene& scene);
    // A fresh console namespace, as a new run starts with (a rebuild of the run too).
    void ResetConsole();
    // Whether `source` is a whole input, or a block that goes on ("if x:" waits for its body), as the
    // interactive interpreter decides; an input with a syntax error is whole (running it reports the error).
    static bool IsCompleteInput(const std::string& source);

    // A tick begins: script calls are counted from here, for the places of console inputs.
    void OnTickBegins() { m_callInTick = 0; m_lineInCall = 0; }

    // Console inputs of a recorded run to run again at their places inside the next tick, while it is being
    // rebuilt (even while suspended). Told to `done` after each has run.
    struct ReplayInput {
        cScriptInputPlace place;
        std::string source;
        cConsoleScene scene;  // its watched entity; the world is the one running
    };
    void ArmReplay(std::vector<ReplayInput> inputs,
                   std::function<void(const ReplayInput&, const cScriptInputResult&)> done);
    // Drops the inputs not reached and returns how many there were.
    std::size_t DisarmReplay();

    // Called by the interpreter's tracing; not for other callers.
    int OnTrace(PyFrameObject* frame, int what);

private:
    cScriptDebugger() = default;

    struct Block {
        std::string compileName;
        cScriptSite site;
        std::set<int> codeLines;  // lines of the code (1 its first) where a function's statement starts
        int lastLine = 0;         // the code's last line
    };
    enum class StepMode { kNone, kInto, kOver, kOut };

    void ReadBlocks();
    void Resolve(cScriptBreakpointState& state, bool tell);
    void UpdateTracing();
    void Say(const std::string& message) const;
    bool ShouldStopAt(PyFrameObject* frame, const std::string& compileName, int line, int& breakpoint);
    bool ConditionHolds(cScriptBreakpointState& state, PyFrameObject* frame);
    std::string FillLogMessage(const std::string& message, PyFrameObject* frame);
    void Stop(PyFrameObject* frame, const std::string& reason, int breakpoint);
    void RunReplays(PyFrameObject* frame);
    bool IsScriptCode(const std::string& compileName) const;

    StopHandler m_stopHandler;
    MessageSink m_messages;
    std::vector<cScriptBreakpointState> m_breakpoints;
    int m_nextId = 1;
    std::vector<Block> m_blocks;
    std::map<std::string, std::string, std::less<>> m_aliases;  // loaded file -> the name shown
    std::uint64_t m_blocksVersion = ~std::uint64_t{0};
    std::uint64_t m_blocksSession = 0;
    // compile name -> code line -> ids of the breakpoints placed there
    std::map<std::string, std::map<int, std::vector<int>>, std::less<>> m_placed;
    std::set<int> m_conditionReported;  // ids whose failing condition was already reported
    StepMode m_step = StepMode::kNone;
    PyFrameObject* m_stepFrame = nullptr;  // borrowed; compared only, and cleared when that frame returns
    bool m_stepIsNextCall = false;
    const void* m_nextCallEntity = nullptr;  // compared only: the entity whose call a next-call stop waits for
    bool m_suspended = false;
    bool m_evaluating = false;  // a condition or log message runs: its lines are not the call's
    std::uint32_t m_callInTick = 0;
    std::uint32_t m_lineInCall = 0;
    std::vector<ReplayInput> m_replay;
    std::function<void(const ReplayInput&, const cScriptInputResult&)> m_replayDone;
    PyObject* m_console = nullptr;  // the console's namespace; owned, of session m_consoleSession
    std::uint64_t m_consoleSession = 0;
    bool m_tracing = false;
    bool m_stopped = false;
    bool m_detached = false;
};
