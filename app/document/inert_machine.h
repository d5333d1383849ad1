#pragma once

#include <memory>

class cSquadStateMachine;

// A copy of a machine for showing it, not for running it: the same states with their values, and in place
// of every action and transition one that carries the same description and target but does nothing and
// never fires. It holds no script object, so it can outlive the interpreter objects of the original (kept
// to show the ticks a machine ran before a reload replaced it).
std::unique_ptr<cSquadStateMachine> InertCopy(const cSquadStateMachine& machine);
