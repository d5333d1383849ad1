#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <istream>
#include <random>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "plx/graph.h"
#include "tests/plx/dot_reader_test_support.h"

// Broken, truncated and hostile input: the read must end, report, keep a sound graph and never take the
// process down.

namespace plx {
namespace {

using test::LoadFixture;
using test::ReadText;

// The lists of a graph after any read agree with one another, and no identity attribute is left.
void ExpectSound(const Graph& graph) {
    for (const Node* node : graph.GetNodes()) {
        ASSERT_NE(node->GetParent(), nullptr);
        ASSERT_EQ(
            std::count(node->GetParent()->GetNodes().begin(), node->GetParent()->GetNodes().end(), node), 1);
        ASSERT_FALSE(node->GetAttributes().Has("_plx_uid"));
    }
    for (const Edge* edge : graph.GetEdges()) {
        ASSERT_NE(edge->GetTail(), nullptr);
        ASSERT_NE(edge->GetHead(), nullptr);
    }
    for (const Subgraph* subgraph : graph.GetSubgraphs()) {
        ASSERT_TRUE(subgraph == graph.GetRoot() || subgraph->GetParent() != nullptr);
    }
}

TEST(DotReaderRobustnessTest, EveryPrefixOfALaidOutFileFailsCleanly) {
    const std::string text = LoadFixture("nested_ports.xdot");
    ASSERT_FALSE(text.empty());
    const std::size_t closing = text.rfind('}');
    Graph graph;
    for (std::size_t length = 0; length <= text.size(); ++length) {
        SCOPED_TRACE(length);
        const test::ReadResult result = ReadText(text.substr(0, length), graph);
        // Only once the final brace is in does the text make a whole graph.
        ASSERT_EQ(result.accepted, length > closing);
        if (!result.accepted) {
            ASSERT_EQ(result.errors.rfind("parse error near line ", 0), 0u) << result.errors;
        }
        ExpectSound(graph);
    }
}

TEST(DotReaderRobustnessTest, RandomBytesAndMutatedLayoutsEndCleanly) {
    const std::string layout = LoadFixture("squad_machine.xdot");
    std::mt19937 random(20261222);
    const std::string alphabet = "digraph{}[]=:;,\"\\-> \n\r\t/*#abc019.";
    Graph graph;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        if (round % 3 == 0) {
            text.resize(random() % 300);
            for (char& c : text) {
                c = static_cast<char>(random() % 256);
            }
        } else if (round % 3 == 1) {
            text.resize(random() % 300);
            for (char& c : text) {
                c = alphabet[random() % alphabet.size()];
            }
        } else {
            text = layout;
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
                text[random() % text.size()] = alphabet[random() % alphabet.size()];
            }
        }
        SCOPED_TRACE(round);
        const test::ReadResult result = ReadText(text, graph);
        ASSERT_EQ(result.accepted, result.errors.empty()) << result.errors;
        ExpectSound(graph);
    }
}

TEST(DotReaderRobustnessTest, DeepNestingHitsTheStackLimit) {
    std::string deep = "digraph {";
    for (int i = 0; i < 5000; ++i) {
        deep += " subgraph {";
    }
    Graph graph;
    const test::ReadResult result = ReadText(deep + " a", graph);
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.errors, "parser stack overflow near line 1\n");
    // The levels read before the limit stay, each inside the one before.
    EXPECT_GT(graph.GetSubgraphs().size(), 1000u);
    EXPECT_LT(graph.GetSubgraphs().size(), 5000u);
    ExpectSound(graph);

    // Nesting that fits reads whole, and the innermost node belongs to the innermost subgraph.
    std::string fits = "digraph {";
    for (int i = 0; i < 1000; ++i) {
        fits += " {";
    }
    fits += " a " + std::string(1000, '}') + " }";
    ASSERT_TRUE(ReadText(fits, graph).accepted);
    EXPECT_EQ(graph.GetSubgraphs().size(), 1001u);
    ASSERT_EQ(graph.GetNodes().size(), 1u);
    EXPECT_TRUE(graph.GetNodes().front()->GetParent()->GetSubgraphs().empty());
}

TEST(DotReaderRobustnessTest, LongStatementsDoNotNeedDeepStacks) {
    // Statements, and nodes of one edge statement's sets, are read without growing the parser's stack.
    std::string text = "digraph {";
    for (int i = 0; i < 20000; ++i) {
        text += " n" + std::to_string(i) + ";";
    }
    text += " { ";
    for (int i = 0; i < 5000; ++i) {
        text += "m" + std::to_string(i) + " ";
    }
    text += "} -> hub }";
    Graph graph;
    const test::ReadResult result = ReadText(text, graph);
    EXPECT_TRUE(result.accepted) << result.errors;
    EXPECT_EQ(graph.GetNodes().size(), 25001u);
    EXPECT_EQ(graph.GetEdges().size(), 5000u);
}

TEST(DotReaderRobustnessTest, UnterminatedStringsAndCommentsEndTheRead) {
    const char* texts[] = {
        "digraph { a [label=\"abc",
        "digraph { a [label=\"abc\\",
        "digraph { a /* comment",
        "digraph { a /* comment *",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Graph graph;
        const test::ReadResult result = ReadText(text, graph);
        EXPECT_FALSE(result.accepted);
        EXPECT_EQ(result.errors, "parse error near line 1\n");
    }
    // A comment after the whole graph, closed or not, is no text after it.
    for (const char* text : {"digraph { a } // done", "digraph { a -> b } /* trailing"}) {
        Graph graph;
        EXPECT_TRUE(ReadText(text, graph).accepted) << text;
    }
}

// Gives its text, then fails hard, as a broken file or pipe would.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::string text) : m_text(std::move(text)) {
        setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
    }

protected:
    int_type underflow() override { throw std::runtime_error("device gone"); }

private:
    std::string m_text;
};

TEST(DotReaderRobustnessTest, FailingInputEndsTheReadWithTheScannerMessage) {
    // More than one block of input, so the nodes of the first block are read before the failure.
    std::string text = "digraph {";
    for (int i = 0; text.size() < 20000; ++i) {
        text += " n" + std::to_string(i) + ";";
    }
    FailingBuffer buffer(text);
    std::istream input(&buffer);
    Graph graph;
    testing::internal::CaptureStderr();
    const bool accepted = ReadDot(input, graph);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(accepted);
    EXPECT_EQ(errors, "input in flex scanner failed\n");
    EXPECT_GT(graph.GetNodes().size(), 100u);
    ExpectSound(graph);
}

}  // namespace
}  // namespace plx
