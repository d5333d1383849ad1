#pragma once

// What a script may not do to the program that runs it, refused inside the interpreter with a script error
// (or, for a signal's handling, a warning) instead of ending or disturbing the process:
//
// - end the process: os._exit, os.abort (and their posix names), a signal sent to the program itself
//   (os.kill, os.killpg, signal.pthread_kill, signal.raise_signal, with any signal but 0);
// - copy the process: os.fork, os.forkpty (a copy would run the simulation on and write the same outputs);
//   starting another program (subprocess) stays allowed;
// - take the program's signals away: signal.signal on SIGINT, SIGTERM, SIGHUP or the watchdog's own signal
//   changes nothing and warns; signal.pthread_sigmask never blocks them.
//
// What this cannot stop: native code a script reaches itself (ctypes, an extension module) may still end
// the process or change its signal handling.
//
// Scripts run on the thread that started the interpreter; so do these functions.

namespace script_detail {

// Puts the guards in place in the running interpreter; called by the engine once it has started it.
void InstallScriptGuards();
// Lets go of what the guards keep, while the interpreter still runs.
void RemoveScriptGuards();

// The program itself changing a signal's handling through the signal module (the watchdog's signal): the
// guards let it through for as long as the scope lives.
class cOwnSignalChange {
public:
    cOwnSignalChange();
    ~cOwnSignalChange();
    cOwnSignalChange(const cOwnSignalChange&) = delete;
    cOwnSignalChange& operator=(const cOwnSignalChange&) = delete;
};

// Signals whose handling belongs to the program (the watchdog adds its own).
void ProtectSignal(int signalNumber);

}  // namespace script_detail
