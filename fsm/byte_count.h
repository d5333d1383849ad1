#pragma once

#include "fsm/text_input.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The byte count of an embedded code text counts from the line end right after the count itself; every byte
// of the UTF-8 text counts once, and so does each line end, CR LF or LF alike.

// The keywords that may follow an element: the next element's keyword or the end of the block.
bool IsElementKeyword(std::string_view token);

// Whether `count` bytes of code taken at `start` (of the folded text, right after the count token) leave the
// reader at an element keyword without having swallowed one that begins a line.
bool CountFits(std::string_view text, std::size_t start, long long count);

// The count the code at `start` should have, up to the first element keyword after the count: every byte
// through the last one that is not blank, and one for the line end after it when the keyword stands on a
// line of its own; `found` is false when no keyword follows.
struct CodeBlock {
    bool found = false;
    std::size_t bytes = 0;
};
CodeBlock MeasureCodeBlock(std::string_view text, std::size_t start);

// When `count` (read from `countToken`) does not fit the code at `start`, what is wrong with it in words a
// person can act on ("the byte count says 120 but the code block is 118 bytes; use 118"); empty when it fits
// or when nothing better can be said than the reader's own error.
std::string ExplainByteCount(const cStmText& text, std::size_t start, long long count,
                             std::string_view countToken);

// One byte count FixByteCounts rewrote.
struct ByteCountFix {
    int line = 0;           // the count's line in the file
    std::string state;      // the state whose block holds the element
    std::string className;  // the script's class name
    std::string was;        // the count as it stood
    std::size_t now = 0;    // the count written in its place

    bool operator==(const ByteCountFix&) const = default;
};

struct FixedByteCounts {
    std::string text;  // the whole file with every wrong count replaced; byte for byte the same elsewhere
    std::vector<ByteCountFix> fixes;
};

// Rewrites every byte count in a state-machine file's text that does not fit its code, without running any
// code. It walks the file as the reader does and stops where the reader would fail for another reason, so
// the counts after that place are left as they are.
FixedByteCounts FixByteCounts(std::string_view fileText);
