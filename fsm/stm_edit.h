#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Structural edits of a state-machine file made on its text, the way a careful person would make them by
// hand: each one touches as few bytes as it can, keeps the file's line ends (LF or CR LF) and indentation,
// and leaves every other byte as it was. The file stays the one source of truth; these functions only say how
// its text changes. A text the reader would not take, or an edit that would make it unreadable, gives an
// error and no change.

// One replacement of the text: [begin, end) of the old text becomes `text`.
struct StmTextChange {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;

    bool operator==(const StmTextChange&) const = default;
};

struct StmEditResult {
    std::string error;                   // why nothing changed; empty on success
    std::vector<StmTextChange> changes;  // in text order, never overlapping
    std::string text;                    // the whole text after the changes
    // For a deleted state: the transitions of other states that led to it and went with it, each as
    // "FROM: <trans> SYMBOL TARGET THRESHOLD" or "FROM: <trans> Python TARGET CLASS".
    std::vector<std::string> removed;

    bool Ok() const { return error.empty(); }
};

// A new action or transition. Built in: `keyword` is an action kind ("Add", ...) or a comparitor symbol
// ("<", ">=", ...) and `number` its operand or threshold as it is to be written. Python: `keyword` is
// "Python", `className` the class the code defines, and `code` the code's lines ('\n' line ends; the file's
// own are used); the byte count is worked out here.
struct StmNewElement {
    std::string keyword;
    std::string number;
    std::string className;
    std::string code;
};

enum class StmActionSlot { kEnter, kIterate, kExit };

// The names of the listed states, in list order; empty (with `error`) when the text does not read.
std::vector<std::string> StmStateNames(std::string_view text, std::string* error = nullptr);

// Whether `name` can be a state's name in a file: one token that the reader cannot take for anything else.
// Empty when it can, otherwise why not.
std::string StmCheckStateName(std::string_view name);

StmEditResult StmAddState(std::string_view text, std::string_view name, std::string_view initialValue = "0");
StmEditResult StmAddTransition(std::string_view text, std::string_view state, std::string_view target,
                               const StmNewElement& transition);
StmEditResult StmAddAction(std::string_view text, std::string_view state, StmActionSlot slot,
                           const StmNewElement& action);
// The listed name, the name at the head of the state's block and every transition's target that names it;
// nothing else (not code, not other tokens that merely contain the name).
StmEditResult StmRenameState(std::string_view text, std::string_view from, std::string_view to);
// The listed name, the state's block and every transition of the other states that leads to it.
StmEditResult StmDeleteState(std::string_view text, std::string_view name);

// Starter code for a Python class of each kind, which does nothing harmful until it is filled in.
std::string StmTransitionTemplate(std::string_view className);
std::string StmActionTemplate(std::string_view className);
// Empty when `className` is a name Python takes for a class (ASCII identifier, not a keyword), else why not.
std::string StmCheckClassName(std::string_view className);
