#pragma once

#include <functional>
#include <string>

// The scripts' debugger for editors outside the program: debugpy, in this process, listening on a loopback
// address for an editor that speaks the Debug Adapter Protocol (VS Code, nvim-dap, Emacs dape).
//
// debugpy starts an adapter process of its own, which the editor talks to; that process must be a Python
// interpreter, and inside this program sys.executable is the program itself, so it is started with
// DebugAdapterPython(). The scripts' blocks are compiled under their class names (the error reports name
// them so); the editor sees them at their lines of the state-machine files instead, through pydevd's
// source mapping, which follows every load and reload. While the editor holds the script thread at a
// breakpoint, the stopped call does not run against the script time limit. The window's own script
// debugger stays off for as long as the adapter runs: both would trace the same thread.
//
// Everything here runs on the script thread.

struct cDebugAdapterAddress {
    std::string host = "127.0.0.1";  // always a loopback address
    int port = 0;                    // 0: a free port, which Start reports
};

// Reads "PORT" or "HOST:PORT". HOST must be 127.0.0.1 or localhost (which becomes 127.0.0.1; ::1 is refused
// with its own reason, as debugpy listens on IPv4 only); PORT a whole number from 0 to 65535. False with the
// reason in `error` otherwise.
bool ParseDebugAdapterAddress(const std::string& text, cDebugAdapterAddress& address, std::string& error);

// The interpreter that runs debugpy's adapter process: $TRELLWICK_DEBUGPY_PYTHON when set and not empty,
// otherwise the system interpreter found when the program was built.
std::string DebugAdapterPython();

struct cDebugAdapterStart {
    bool ok = false;
    std::string host;
    int port = 0;       // the port the adapter listens on
    std::string error;  // why it did not start
};

// Imports debugpy into the running interpreter and listens on `address`. Call once the state machines are
// loaded; the engine must be running. A second call reports the first's address.
cDebugAdapterStart StartDebugAdapter(const cDebugAdapterAddress& address);

// Whether the adapter has the script thread's tracing: from the first StartDebugAdapter (a failed one too:
// the program then ends) until the interpreter stops. The window's script debugger stays off meanwhile.
bool IsDebugAdapterListening();

// What ends a wait and lets a stopped script call go on at once: the program is being stopped (a signal,
// the window closing). Without one, nothing does.
void SetDebugAdapterStopRequest(std::function<bool()> stopRequested);

// Waits until an editor has attached and finished its configuration (its breakpoints are set), or until
// the stop request holds. True when an editor is attached.
bool WaitForDebugAdapterClient();

// Keeps the adapter going between script calls: maps the lines of the blocks loaded since the last call,
// and with `letThreadsRun` lets debugpy's own threads run for a moment, which they cannot while this thread
// holds the interpreter outside a script call (a window between ticks, or paused). Cheap when nothing
// changed; does nothing while no adapter listens.
void ServeDebugAdapter(bool letThreadsRun);

// Lets the editor go (it hears that the program ended) and ends debugpy's threads, before the program's
// exit handlers run: debugpy's own handler would wait for them under the script time limit, and be cut short
// by a stop signal. The window's script debugger stays off.
void StopDebugAdapter();
