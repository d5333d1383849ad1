#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The frames the program and its layout helper (trellwick-layout) exchange over the helper's standard input
// and output. Every frame is a fixed 20-byte header followed by its payload:
//
//   offset 0   4 bytes  magic "TWLY"
//   offset 4   1 byte   protocol version (kProtocolVersion)
//   offset 5   1 byte   kind (FrameKind)
//   offset 6   2 bytes  zero
//   offset 8   8 bytes  request id, little-endian; an answer carries the id of its request
//   offset 16  4 bytes  payload length, little-endian, at most the reader's bound for that direction
//
// A reader refuses a frame whose header is wrong in any way before it reads or keeps its payload, so a
// stream of garbage costs at most one header of memory.
namespace layout {

inline constexpr std::uint8_t kProtocolVersion = 1;
inline constexpr std::size_t kHeaderSize = 20;

// Requests: DOT text of at most this many bytes. Answers: xdot text or a reason, at most this many bytes.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{8} << 20;
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;

enum class FrameKind : std::uint8_t {
    kLayout = 1,       // request: payload is DOT text
    kLaidOut = 0x81,   // answer: payload is the laid-out graph as xdot text
    kRefused = 0x82,   // answer: payload says why the text was not laid out
    kTooLarge = 0x83,  // answer: payload is "<count> <what>", e.g. "12000 states", refused before any layout
};

bool IsRequestKind(FrameKind kind);
bool IsAnswerKind(FrameKind kind);

struct Frame {
    FrameKind kind = FrameKind::kLayout;
    std::uint64_t id = 0;
    std::string payload;
};

// The bytes of one frame. The payload must fit the bound of its direction.
std::string EncodeFrame(FrameKind kind, std::uint64_t id, std::string_view payload);

// Takes a byte stream in pieces of any size and hands back the frames in it. Once it has refused the stream
// it stays refused: after a bad header nothing that follows can be trusted to start at a frame boundary.
class FrameReader {
public:
    enum class Direction { kRequests, kAnswers };
    explicit FrameReader(Direction direction);

    enum class Status { kNeedMore, kFrame, kRefused };
    // Adds bytes to the stream.
    void Feed(const char* data, std::size_t size);
    // The next complete frame into `frame`, kNeedMore when the stream stops inside one, or kRefused with
    // GetError() saying why.
    Status Next(Frame& frame);

    const std::string& GetError() const { return m_error; }
    // Bytes received but not yet handed back as a frame.
    std::size_t GetBufferedBytes() const { return m_buffer.size() - m_start; }

private:
    Status Refuse(std::string why);

    Direction m_direction;
    std::string m_buffer;
    std::size_t m_start = 0;
    std::string m_error;
};

}  // namespace layout
