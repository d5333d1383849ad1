/*
 * Turns frames into bytes and back for both ends of the helper connection. EncodeFrame builds a
 * whole frame in one string; on the reading side Feed appends whatever arrived and Next hands back
 * one frame a call. Next takes no bytes until a frame is complete, so it simply checks the header
 * again on the following call. m_start marks how much of m_buffer was handed back, and a non-empty
 * m_error is what marks the stream as refused.
 */
#include "layout/protocol.h"

#include <array>
#include <cstring>

namespace layout {

namespace {

constexpr std::array<char, 4> kMagic = {'T', 'W', 'L', 'Y'};

// 300 in 4 bytes gives 2c 01 00 00, whatever the machine's own byte order.
void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

std::uint64_t GetLittleEndian(const char* data, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        // The cast keeps a byte such as 0x81 from being sign-extended, which would set all the
        // higher bits.
        value = (value << 8) | static_cast<unsigned char>(data[i]);
    }
    return value;
}

}  // namespace

bool IsRequestKind(FrameKind kind) {
    return kind == FrameKind::kLayout;
}

bool IsAnswerKind(FrameKind kind) {
    return kind == FrameKind::kLaidOut || kind == FrameKind::kRefused || kind == FrameKind::kTooLarge;
}

std::string EncodeFrame(FrameKind kind, std::uint64_t id, std::string_view payload) {
    std::string out;
    out.reserve(kHeaderSize + payload.size());
    out.append(kMagic.data(), kMagic.size());
    out.push_back(static_cast<char>(kProtocolVersion));
    out.push_back(static_cast<char>(kind));
    PutLittleEndian(out, 0, 2);
    PutLittleEndian(out, id, 8);
    // The field holds 32 bits: the length of a payload of 4 GiB or more would be cut.
    PutLittleEndian(out, payload.size(), 4);
    out.append(payload);
    return out;
}

FrameReader::FrameReader(Direction direction) : m_direction(direction) {}

void FrameReader::Feed(const char* data, std::size_t size) {
    if (!m_error.empty()) {
        return;  // a refused stream keeps nothing
    }
    // Drop what was handed back already once it is the larger part, so the buffer holds about one frame.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    m_buffer.append(data, size);
}

// `why` must not be empty, or the stream would not count as refused.
FrameReader::Status FrameReader::Refuse(std::string why) {
    m_error = std::move(why);
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_start = 0;
    return Status::kRefused;
}

FrameReader::Status FrameReader::Next(Frame& frame) {
    if (!m_error.empty()) {
        return Status::kRefused;
    }
    const std::size_t available = m_buffer.size() - m_start;
    const char* header = m_buffer.data() + m_start;
    // Check each header field as soon as its bytes are there, so garbage is refused at its first wrong byte.
    const std::size_t magicBytes = std::min(available, kMagic.size());
    // With 2 bytes there only "TW" is compared; with none the comparison passes and the header
    // size test below asks for more.
    if (std::memcmp(header, kMagic.data(), magicBytes) != 0) {
        return Refuse("not a frame of the layout protocol");
    }
    if (available > 4 && static_cast<unsigned char>(header[4]) != kProtocolVersion) {
        return Refuse("protocol version " + std::to_string(static_cast<unsigned char>(header[4])) +
                      " where " + std::to_string(kProtocolVersion) + " was expected");
    }
    if (available < kHeaderSize) {
        return Status::kNeedMore;
    }
    const auto kind = static_cast<FrameKind>(static_cast<unsigned char>(header[5]));
    const bool kindFits = m_direction == Direction::kRequests ? IsRequestKind(kind) : IsAnswerKind(kind);
    if (!kindFits) {
        return Refuse("unknown frame kind " + std::to_string(static_cast<unsigned char>(header[5])));
    }
    if (GetLittleEndian(header + 6, 2) != 0) {
        return Refuse("reserved header bytes are not zero");
    }
    const std::uint64_t length = GetLittleEndian(header + 16, 4);
    const std::size_t bound = m_direction == Direction::kRequests ? kMaxRequestBytes : kMaxAnswerBytes;
    // Tested before the payload is waited for, so a false length cannot make the buffer grow
    // towards 4 GiB.
    if (length > bound) {
        return Refuse("a frame of " + std::to_string(length) + " bytes, more than the " +
                      std::to_string(bound) + " allowed");
    }
    // The subtraction cannot wrap, as a whole header is there by now. With 25 bytes and a length
    // of 10, 5 < 10 asks for more.
    if (available - kHeaderSize < length) {
        return Status::kNeedMore;
    }
    frame.kind = kind;
    frame.id = GetLittleEndian(header + 8, 8);
    frame.payload.assign(header + kHeaderSize, length);
    m_start += kHeaderSize + length;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    return Status::kFrame;
}

}  // namespace layout
