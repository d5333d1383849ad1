/*
 * Serves layout requests that arrive as frames on a byte stream. ServeLayoutRequests reads up to
 * 64 KB at a time, LayoutServer::Consume feeds that to the frame reader and answers each complete
 * request in turn, and the answers go out before the next read. An incomplete frame waits in the
 * reader for more bytes, so a server object belongs to one stream.
 */
#include "layout/layout_server.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace layout {

namespace {

FrameKind AnswerKind(LayoutOutcome::Kind kind) {
    switch (kind) {
        case LayoutOutcome::Kind::kLaidOut:
            return FrameKind::kLaidOut;
        case LayoutOutcome::Kind::kTooLarge:
            return FrameKind::kTooLarge;
        case LayoutOutcome::Kind::kRefused:
            break;
    }
    return FrameKind::kRefused;
}

// Needs a blocking descriptor, since a would-block result counts as failure. After a partial write
// it goes on from where that stopped.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

LayoutServer::LayoutServer(LayoutFunction layOut)
    : m_layOut(std::move(layOut)), m_reader(FrameReader::Direction::kRequests) {}

// On false, `answers` still holds the replies to requests completed before the refused bytes.
bool LayoutServer::Consume(const char* data, std::size_t size, std::string& answers) {
    m_reader.Feed(data, size);
    Frame request;
    for (;;) {
        switch (m_reader.Next(request)) {
            case FrameReader::Status::kNeedMore:
                return true;
            case FrameReader::Status::kRefused:
                return false;
            case FrameReader::Status::kFrame:
                break;
        }
        if (m_beforeEach) {
            m_beforeEach();
        }
        LayoutOutcome outcome = m_layOut(request.payload);
        // An answer too long for the program to take is a refusal of its own, not a frame it must drop.
        if (outcome.text.size() > kMaxAnswerBytes) {
            outcome = LayoutOutcome{
                LayoutOutcome::Kind::kRefused,
                "the laid-out text is larger than " + std::to_string(kMaxAnswerBytes >> 20) + " MB"};
        }
        answers += EncodeFrame(AnswerKind(outcome.kind), request.id, outcome.text);
    }
}

// The result becomes the helper's exit status, and the line printed for status 2 is what
// HelperProcess::Stop can quote as the reason.
int ServeLayoutRequests(int in, int out, LayoutServer& server) {
    std::string buffer(std::size_t{1} << 16, '\0');
    std::string answers;
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return 0;  // the program closed its end (or is gone): nothing more to do
        }
        answers.clear();
        const bool accepted = server.Consume(buffer.data(), static_cast<std::size_t>(n), answers);
        // Written before the refusal is acted on, so finished layouts still reach the program.
        if (!WriteAll(out, answers)) {
            return 1;
        }
        if (!accepted) {
            std::fprintf(stderr, "trellwick-layout: %s\n", server.GetError().c_str());
            return 2;
        }
    }
}

}  // namespace layout
