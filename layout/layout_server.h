#pragma once

#include <functional>
#include <string>

#include "layout/layout_outcome.h"
#include "layout/protocol.h"

// The layout helper's side of the protocol: requests in, one answer per request out, in order.
namespace layout {

using LayoutFunction = std::function<LayoutOutcome(const std::string& dot)>;

class LayoutServer {
public:
    explicit LayoutServer(LayoutFunction layOut);

    // Takes the next bytes of the request stream and appends to `answers` the frames that answer every
    // request completed by them. False once the stream is refused; GetError() says why.
    bool Consume(const char* data, std::size_t size, std::string& answers);
    const std::string& GetError() const { return m_reader.GetError(); }

    // Called before each layout, e.g. to renew the helper's processor-time limit.
    void SetBeforeEachLayout(std::function<void()> hook) { m_beforeEach = std::move(hook); }

private:
    LayoutFunction m_layOut;
    std::function<void()> m_beforeEach;
    FrameReader m_reader;
};

// Serves requests read from file descriptor `in` with answers written to `out` until the request stream ends
// (returns 0), is refused (2, the reason on the standard error stream) or the answers cannot be written (1).
int ServeLayoutRequests(int in, int out, LayoutServer& server);

}  // namespace layout
