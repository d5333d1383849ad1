#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the editor needs to know of a state-machine file's text: its tokens by role (for colours), its Python
// blocks, its states and the places that name them. Read the way the loader reads, but never refusing:
// a text in the middle of an edit still gets its colours, and a byte count that does not fit still leaves
// its code block ending at the next element keyword.
struct StmOutline {
    enum class Role {
        kTag,        // <states>, <state>, <trans>, <enter_action>, ...
        kKeyword,    // Python, Add, ..., the comparitor symbols
        kStateName,  // a state's name in the list, at its block and as a transition's target
        kNumber,     // initial values, operands, thresholds
        kClassName,  // the script class of a Python element
        kByteCount,  // the count before a code block
        kOther,
    };
    struct Token {
        std::size_t begin = 0;
        std::size_t end = 0;
        Role role = Role::kOther;
    };
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::vector<Token> tokens;  // in text order, code blocks left out
    std::vector<Range> code;    // the Python blocks, each from the line end after its count
    std::vector<std::string> states;  // in list order
    struct Place {
        std::string name;
        std::size_t offset = 0;
    };
    std::vector<Place> definitions;  // each state's name at the head of its block
    std::vector<Place> targets;      // each transition's target name

    // The code block holding `offset`, or null.
    const Range* CodeAt(std::size_t offset) const;
    // Where `name`'s block begins; npos when the text has no block for it.
    std::size_t DefinitionOf(std::string_view name) const;
};

StmOutline OutlineStm(std::string_view text);
