#pragma once

#include <pybind11/pybind11.h>

#include "script/script_report.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// pybind11 keeps its own namespace at hidden visibility; our classes that hold its handles say the same, or
// every file that includes them would be warned that the class is more visible than its fields.
#define TRELLWICK_SCRIPT_LOCAL __attribute__((visibility("hidden")))

// The exception that carries a script failure out of native code. Whatever this layer throws leaves the
// interpreter's error pending as well, so the catcher asks GetScriptEngine().GetErrorText() for the report
// (and must not call restore() on the exception: the error is already back in the interpreter).
using error_already_set = pybind11::error_already_set;

// Interpreter-neutral face of the engine: start, stop, run a code text.
class cScriptEngine {
public:
    virtual ~cScriptEngine() = default;
    virtual bool Initialize() = 0;
    virtual bool Shutdown() = 0;
    virtual bool RunScript(const std::string& name, const std::string& code) = 0;
};

// The one embedded CPython. Every code text runs with the dictionary of __main__ as its globals and locals,
// so the classes the state-machine files define stay there for LookupName.
class TRELLWICK_SCRIPT_LOCAL cPythonScriptEngine : public cScriptEngine {
public:
    cPythonScriptEngine() = default;
    cPythonScriptEngine(const cPythonScriptEngine&) = delete;
    cPythonScriptEngine& operator=(const cPythonScriptEngine&) = delete;
    ~cPythonScriptEngine() override;

    // Registers the module Vantrel, starts the interpreter and registers the "Python" element factory with
    // the state-machine reader. Calling it while running does nothing.
    bool Initialize() override;
    // Stops the interpreter. Every script object must have been released before; a proxy that outlives
    // the interpreter leaks its object rather than release it into a stopped one.
    // Runs the scripts' atexit handlers first, and lets go of the threads scripts started; see below.
    bool Shutdown() override;

    // Runs the handlers scripts registered with atexit, now, under the watchdog; each runs once. The
    // program calls it while its world still exists (Shutdown calls it again, which finds none left).
    void RunExitHandlers();
    // Gives the threads scripts started (not daemons) a second to end, then stops the interpreter's wait
    // for them, so that a thread that runs for ever cannot keep the program from exiting.
    void ReleaseScriptThreads();
    // Compiles `code` under `name` (the file name its frames report) and runs it in __main__. On failure
    // the standard report goes to the interpreter's error stream and is kept for TakeRunScriptReport; the
    // error is cleared and the result is false.
    bool RunScript(const std::string& name, const std::string& code) override;
    // The same for the code of a file's element at `site`: compiled under the site's class name, and from
    // then on every frame of that name is reported at its line of the file.
    bool RunScriptAt(const cScriptSite& site, const std::string& code);

    // The value bound to `name` in __main__; a missing name throws error_already_set with a KeyError
    // pending.
    pybind11::object LookupName(const std::string& name);

    // Text of the pending error (empty when none), which is cleared in every case.
    std::string GetErrorText();

    // The reports of every RunScript failure since the last call, as the interpreter printed them; the
    // document shows them after a file failed to load, when GetErrorText has nothing left to say.
    std::string TakeRunScriptReport();

    // Notes, while the error of a failed call is pending, which element failed in which call (and the
    // reason in words when the failure is not an exception's own, or its line when the frames cannot
    // tell), for the next TakeScriptReport. The error stays pending.
    void NoteScriptFailure(const cScriptSite& site, const char* call, std::string reason = {}, int line = 0);

    // The report of the failure at hand, in both layers, and the failure cleared: the pending error when
    // there is one (its first layer is GetErrorText's), otherwise the first code text that would not run
    // since the last call (its first layer is the interpreter's printed report). Empty when neither.
    cScriptReport TakeScriptReport();

    // Where line `line` of the code compiled under `compileName` sits: the file and its line there, or the
    // compile name and that line when the code came from no file.
    std::pair<std::string, int> PlaceOfCodeLine(const std::string& compileName, int line) const;

    // The code of every file's element run so far, by the name it was compiled under, with its site; and a
    // number that moves on whenever one of them is run again or dropped, so a reader of the list (the
    // debugger, which places breakpoints in it) knows when to read it again.
    const script_detail::ScriptOrigins& GetScriptOrigins() const { return m_origins; }
    const std::string* GetOriginCode(const std::string& compileName) const;
    std::uint64_t GetOriginsVersion() const { return m_originsVersion; }

    // Warnings about what loaded but cannot work (a class without the method its role needs), in the
    // order met since the last call.
    std::vector<cScriptWarning> TakeScriptWarnings();
    void AddScriptWarning(cScriptWarning warning);

    bool IsRunning() const { return static_cast<bool>(m_mainNamespace); }

    // Puts __main__ back as the interpreter started it: every name the scripts bound there (their classes,
    // their module globals, what they imported) goes, and the names a fresh __main__ has get their first
    // values back. A run rebuilt from its start must not see what an earlier run left behind. Script objects
    // still alive keep what they refer to, but their functions' globals are this emptied namespace, so they
    // should be released first. Then Python's own generator is seeded with `seed`, as start-up does.
    void ResetMainNamespace(std::uint32_t seed);

    // Every start of the interpreter opens a new session (never 0). A script object remembers the session
    // it was made in and releases its interpreter objects only while that same session runs. Kept in a
    // plain static, so it stays readable even while the program's statics are being destroyed.
    static std::uint64_t GetLiveSession() { return s_liveSession; }
    static bool IsLiveSession(std::uint64_t session) { return session != 0 && session == s_liveSession; }

private:
    pybind11::object GetTracebackLine(pybind11::handle entry);
    void NoteDefinedClasses(PyObject* code);

    pybind11::object m_mainModule;
    pybind11::object m_mainNamespace;
    pybind11::object m_builtins;
    pybind11::object m_initialNamespace;  // a copy of __main__'s dictionary as the interpreter started it
    static inline std::uint64_t s_sessionCount = 0;
    static inline std::uint64_t s_liveSession = 0;
    std::string m_runScriptReport;
    // Where the code compiled under each class name came from, for the frames of later failures.
    script_detail::ScriptOrigins m_origins;
    std::map<std::string, std::string, std::less<>> m_originCodes;
    std::uint64_t m_originsVersion = 0;
    struct NotedFailure {
        pybind11::object value;
        cScriptReport report;
    };
    std::optional<NotedFailure> m_noted;
    std::optional<cScriptReport> m_loadFailure;
    std::vector<cScriptWarning> m_warnings;
};

cPythonScriptEngine& GetScriptEngine();

// Throws error_already_set for the error the interpreter has pending, leaving it pending.
[[noreturn]] void ThrowPendingScriptError();
