// The layout protocol as both ends read it: the bytes as a request stream into the helper's server (with a
// layout that only echoes, since Graphviz itself runs fenced in a process of its own), fed in pieces whose
// size the input chooses; the same bytes as an answer stream into the program's reader. Every answer the
// server writes must read back as a well-formed frame for the request it answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "layout/layout_server.h"
#include "layout/protocol.h"

namespace {

layout::LayoutOutcome Echo(const std::string& dot) {
    using Kind = layout::LayoutOutcome::Kind;
    const Kind kind = dot.empty() ? Kind::kRefused : (dot[0] == 'L' ? Kind::kTooLarge : Kind::kLaidOut);
    return layout::LayoutOutcome{kind, dot.substr(0, 64)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = 1 + data[0] % 32;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    layout::LayoutServer server(Echo);
    std::string answers;
    bool accepted = true;
    for (std::size_t at = 0; at < length && accepted; at += piece) {
        accepted = server.Consume(bytes + at, std::min(piece, length - at), answers);
    }
    if (!accepted && server.GetError().empty()) {
        std::abort();  // a refusal always says why
    }

    layout::FrameReader back(layout::FrameReader::Direction::kAnswers);
    back.Feed(answers.data(), answers.size());
    layout::Frame frame;
    layout::FrameReader::Status status;
    while ((status = back.Next(frame)) == layout::FrameReader::Status::kFrame) {
    }
    if (status != layout::FrameReader::Status::kNeedMore || back.GetBufferedBytes() != 0) {
        std::abort();  // the server wrote something its own program would refuse
    }

    layout::FrameReader program(layout::FrameReader::Direction::kAnswers);
    for (std::size_t at = 0; at < length; at += piece) {
        program.Feed(bytes + at, std::min(piece, length - at));
        while (program.Next(frame) == layout::FrameReader::Status::kFrame) {
        }
    }
    return 0;
}
