/*
 * Checks the framing of the layout protocol from both ends: byte strings go into a FrameReader in
 * chosen pieces, and requests go through a LayoutServer whose layout function is a stub. Good
 * streams are built with EncodeFrame and bad ones mostly with Header, which patches single fields
 * of a valid frame. A reader is made for one direction, since the frame kinds and the size bound
 * differ between requests and answers. Once a stream is refused it stays so, which is why the
 * cases use a fresh reader.
 */
#include "layout/protocol.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "layout/layout_server.h"

namespace layout {
namespace {

// Starts from a valid empty frame and overwrites fields in place, so a case is wrong only in what
// it asks for. Byte 4 is the version, byte 5 the kind, bytes 6 and 7 the reserved field, bytes 16
// to 19 the length. No payload is added, whatever the length claims.
std::string Header(std::uint8_t version, std::uint8_t kind, std::uint16_t reserved, std::uint32_t length) {
    std::string frame = EncodeFrame(FrameKind::kLayout, 1, "");
    frame[4] = static_cast<char>(version);
    frame[5] = static_cast<char>(kind);
    frame[6] = static_cast<char>(reserved & 0xff);
    frame[7] = static_cast<char>(reserved >> 8);
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: 8388609 is 0x800001 and becomes 01 00 80 00.
        frame[16 + i] = static_cast<char>((length >> (8 * i)) & 0xff);
    }
    return frame;
}

// Takes out all complete frames after each piece, since one piece may finish several. The piece
// size must be above zero or the loop would not advance. A refusal merely ends the inner loop, so
// callers have to check the number of frames.
std::vector<Frame> ReadAll(FrameReader& reader, const std::string& stream, std::size_t piece) {
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        reader.Feed(stream.data() + at, std::min(piece, stream.size() - at));
        Frame frame;
        while (reader.Next(frame) == FrameReader::Status::kFrame) {
            frames.push_back(frame);
        }
    }
    return frames;
}

TEST(LayoutProtocol, FramesComeBackWhateverPiecesTheStreamArrivesIn) {
    const std::string dot = "digraph { a -> b }";
    // The explicit length keeps the leading zero byte, at which a plain C string would end.
    const std::string binary("\0\xff\n\r", 4);
    const std::string stream =
        EncodeFrame(FrameKind::kLaidOut, 7, dot) + EncodeFrame(FrameKind::kRefused, 0, "") +
        EncodeFrame(FrameKind::kTooLarge, std::numeric_limits<std::uint64_t>::max(), binary);
    // One byte at a time splits each field, kHeaderSize ends the first piece right at the payload,
    // one more brings a single payload byte along, and the full size delivers three frames in one
    // Feed.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, kHeaderSize,
                                    kHeaderSize + 1, std::size_t{64}, stream.size()}) {
        FrameReader reader(FrameReader::Direction::kAnswers);
        const std::vector<Frame> frames = ReadAll(reader, stream, piece);
        ASSERT_EQ(frames.size(), 3u) << "in pieces of " << piece << ": " << reader.GetError();
        EXPECT_EQ(frames[0].kind, FrameKind::kLaidOut);
        EXPECT_EQ(frames[0].id, 7u);
        EXPECT_EQ(frames[0].payload, dot);
        EXPECT_EQ(frames[1].kind, FrameKind::kRefused);
        EXPECT_EQ(frames[1].payload, "");
        EXPECT_EQ(frames[2].id, std::numeric_limits<std::uint64_t>::max());
        EXPECT_EQ(frames[2].payload, binary);
        EXPECT_EQ(reader.GetBufferedBytes(), 0u);
    }
}

struct RefusedCase {
    const char* name;
    // A std::string because a case may hold zero bytes; error is only a part of the expected
    // message.
    std::string bytes;
    FrameReader::Direction direction;
    const char* error;
};

// Found by GoogleTest through the argument's namespace, so a failure shows the case name and not
// raw bytes.
void PrintTo(const RefusedCase& refused, std::ostream* os) {
    *os << refused.name;
}

class RefusedStream : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedStream, IsRefusedWithItsReasonAndStaysRefused) {
    const RefusedCase& refused = GetParam();
    FrameReader reader(refused.direction);
    reader.Feed(refused.bytes.data(), refused.bytes.size());
    Frame frame;
    ASSERT_EQ(reader.Next(frame), FrameReader::Status::kRefused);
    EXPECT_NE(reader.GetError().find(refused.error), std::string::npos) << reader.GetError();
    EXPECT_EQ(reader.GetBufferedBytes(), 0u);
    // Whatever follows a bad header may start anywhere; a good frame after it is not taken.
    const std::string good = EncodeFrame(FrameKind::kLayout, 2, "digraph {}");
    reader.Feed(good.data(), good.size());
    EXPECT_EQ(reader.Next(frame), FrameReader::Status::kRefused);
}

using Direction = FrameReader::Direction;
// The short inputs show that a refusal does not wait for a whole header: "X" fails on its first
// byte, "TWX" on its third, and a version of 0 as soon as the fifth byte is there. Kind 0x81,
// printed as 129, is valid only in answers and kind 1 only in requests. Reserved 0x100 sets just
// the second reserved byte, so checking the first alone would miss it. The names become test names
// and must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedStream,
    testing::Values(
        RefusedCase{"Text", "digraph { a -> b }", Direction::kRequests, "not a frame of the layout protocol"},
        RefusedCase{"OneWrongByte", "X", Direction::kRequests, "not a frame"},
        RefusedCase{"MagicCutShortThenWrong", "TWX", Direction::kRequests, "not a frame"},
        RefusedCase{"LaterVersion", Header(2, 1, 0, 0), Direction::kRequests,
                    "protocol version 2 where 1 was expected"},
        RefusedCase{"VersionZeroAloneIsEnough", std::string("TWLY\0", 5), Direction::kAnswers,
                    "protocol version 0"},
        RefusedCase{"AnswerSentAsRequest", Header(1, 0x81, 0, 0), Direction::kRequests,
                    "unknown frame kind 129"},
        RefusedCase{"RequestSentAsAnswer", Header(1, 1, 0, 0), Direction::kAnswers, "unknown frame kind 1"},
        RefusedCase{"UnknownKind", Header(1, 0xff, 0, 0), Direction::kAnswers, "unknown frame kind 255"},
        RefusedCase{"ReservedBytesSet", Header(1, 1, 0x100, 0), Direction::kRequests,
                    "reserved header bytes"},
        RefusedCase{"RequestOverItsBound", Header(1, 1, 0, kMaxRequestBytes + 1), Direction::kRequests,
                    "more than the 8388608 allowed"},
        RefusedCase{"AnswerOverItsBound", Header(1, 0x81, 0, 0xffffffff), Direction::kAnswers,
                    "a frame of 4294967295 bytes"}),
    [](const testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

TEST(LayoutProtocol, AFrameAtItsBoundIsAwaitedNotRefused) {
    for (const auto& [direction, bound] : {std::pair{Direction::kRequests, kMaxRequestBytes},
                                           std::pair{Direction::kAnswers, kMaxAnswerBytes}}) {
        FrameReader reader(direction);
        // The kind has to suit the direction, or the frame would be refused for its kind before
        // the bound is put to the test.
        const std::string header =
            Header(1, direction == Direction::kRequests ? 1 : 0x81, 0, static_cast<std::uint32_t>(bound));
        reader.Feed(header.data(), header.size());
        Frame frame;
        EXPECT_EQ(reader.Next(frame), FrameReader::Status::kNeedMore) << reader.GetError();
    }
}

// The brackets show that the text went through the handler; an empty text gives a refusal, so both
// answer kinds can be provoked.
LayoutOutcome Echo(const std::string& dot) {
    return LayoutOutcome{dot.empty() ? LayoutOutcome::Kind::kRefused : LayoutOutcome::Kind::kLaidOut,
                         "[" + dot + "]"};
}

TEST(LayoutServer, AnswersEveryRequestInOrderUntilTheStreamTurnsBad) {
    LayoutServer server(Echo);
    const std::string stream =
        EncodeFrame(FrameKind::kLayout, 5, "a") + EncodeFrame(FrameKind::kLayout, 9, "") + "junk";
    std::string answers;
    // False reports the bad tail, yet the answers to the two requests before it must still have
    // been written.
    EXPECT_FALSE(server.Consume(stream.data(), stream.size(), answers));
    EXPECT_NE(server.GetError().find("not a frame"), std::string::npos);
    EXPECT_EQ(answers,
              EncodeFrame(FrameKind::kLaidOut, 5, "[a]") + EncodeFrame(FrameKind::kRefused, 9, "[]"));
}

// The handler returns one byte more than an answer may hold. Sent as it is, that frame would make
// the program's reader refuse the whole stream; a refusal under the same id costs only this
// request.
TEST(LayoutServer, AnAnswerTooLongForTheProgramBecomesARefusal) {
    LayoutServer server([](const std::string&) {
        return LayoutOutcome{LayoutOutcome::Kind::kLaidOut, std::string(kMaxAnswerBytes + 1, 'x')};
    });
    const std::string request = EncodeFrame(FrameKind::kLayout, 3, "digraph {}");
    std::string answers;
    ASSERT_TRUE(server.Consume(request.data(), request.size(), answers));
    FrameReader reader(Direction::kAnswers);
    reader.Feed(answers.data(), answers.size());
    Frame answer;
    ASSERT_EQ(reader.Next(answer), FrameReader::Status::kFrame) << reader.GetError();
    EXPECT_EQ(answer.kind, FrameKind::kRefused);
    EXPECT_EQ(answer.id, 3u);
    EXPECT_EQ(answer.payload, "the laid-out text is larger than 64 MB");
}

}  // namespace
}  // namespace layout
