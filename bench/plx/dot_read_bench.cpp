// Reading laid-out DOT text into plx's graph model (and the diagram view's whole read), beside Graphviz's own
// reader (agmemread) on the same text. The texts are made by Graphviz itself at start-up: a graph of n
// labelled nodes and n labelled edges, laid out by dot (10^3) or, since dot needs minutes for it, by sfdp
// (10^4), and written as xdot. Before any timing, both readers must agree on every object and attribute.

#include <benchmark/benchmark.h>
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <map>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "plx/dot_reader.h"
#include "plx/draw_graph.h"
#include "plx/graph.h"

namespace {

// Parallel chains of state-like nodes, tied together at the top, n nodes and n edges in all.
std::string MakeSource(int count) {
    const int width = count / 40;
    std::string text = "digraph G {\n\tnode [fontname=Courier, fontsize=8];\n";
    for (int i = 0; i < count; ++i) {
        text += "\tn" + std::to_string(i) + " [label=\"state " + std::to_string(i) + "\"];\n";
    }
    int edges = 0;
    for (int i = 0; i + width < count; ++i, ++edges) {
        text += "\tn" + std::to_string(i) + " -> n" + std::to_string(i + width) + " [label=\"< " +
                std::to_string(i % 10) + ".000\"];\n";
    }
    for (int i = 0; edges < count; i = (i + 1) % count, ++edges) {
        text += "\tn" + std::to_string(i) + " -> n" + std::to_string((i + 1) % count) + ";\n";
    }
    return text + "}\n";
}

std::string LayOut(int count) {
    const std::string source = MakeSource(count);
    GVC_t* context = gvContext();
    Agraph_t* graph = agmemread(source.c_str());
    if (graph == nullptr || gvLayout(context, graph, count > 2000 ? "sfdp" : "dot") != 0) {
        std::fprintf(stderr, "layout of %d nodes failed\n", count);
        std::exit(1);
    }
    char* data = nullptr;
    unsigned int length = 0;
    gvRenderData(context, graph, "xdot", &data, &length);
    std::string text(data, length);
    gvFreeRenderData(data);
    gvFreeLayout(context, graph);
    agclose(graph);
    gvFreeContext(context);
    return text;
}

std::string DescribeGraphviz(Agraph_t* graph, void* object, int kind) {
    std::string text;
    for (Agsym_t* symbol = agnxtattr(graph, kind, nullptr); symbol != nullptr;
         symbol = agnxtattr(graph, kind, symbol)) {
        text += std::string(" ") + symbol->name + "=" + agxget(object, symbol);
    }
    return text;
}

std::string DescribePlx(Agraph_t* graph, const plx::Object& object, int kind) {
    std::string text;
    for (Agsym_t* symbol = agnxtattr(graph, kind, nullptr); symbol != nullptr;
         symbol = agnxtattr(graph, kind, symbol)) {
        text += std::string(" ") + symbol->name + "=" + object.GetAttributes().Get(symbol->name);
    }
    return text;
}

// Both readers must see the same graph: every node and edge, and every attribute Graphviz knows of, with the
// same value (one line per object, sorted, on each side). Checked once per text, outside the timing.
bool AgreesWithGraphviz(const std::string& text) {
    Agraph_t* reference = agmemread(text.c_str());
    std::istringstream input(text);
    plx::Graph graph;
    if (reference == nullptr || !plx::ReadDot(input, graph)) {
        return false;
    }
    std::vector<std::string> expected{"G" + DescribeGraphviz(reference, reference, AGRAPH)};
    for (Agnode_t* node = agfstnode(reference); node != nullptr; node = agnxtnode(reference, node)) {
        expected.push_back(std::string("N ") + agnameof(node) + DescribeGraphviz(reference, node, AGNODE));
        for (Agedge_t* edge = agfstout(reference, node); edge != nullptr; edge = agnxtout(reference, edge)) {
            expected.push_back(std::string("E ") + agnameof(agtail(edge)) + " " + agnameof(aghead(edge)) +
                               DescribeGraphviz(reference, edge, AGEDGE));
        }
    }
    std::vector<std::string> actual{"G" + DescribePlx(reference, *graph.GetRoot(), AGRAPH)};
    for (const plx::Node* node : graph.GetNodes()) {
        actual.push_back("N " + node->GetAttributes().Get("_plx_id") + DescribePlx(reference, *node, AGNODE));
    }
    for (const plx::Edge* edge : graph.GetEdges()) {
        actual.push_back("E " + edge->GetTail()->GetAttributes().Get("_plx_id") + " " +
                         edge->GetHead()->GetAttributes().Get("_plx_id") +
                         DescribePlx(reference, *edge, AGEDGE));
    }
    agclose(reference);
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    return expected == actual;
}

const std::string& LaidOut(int count) {
    static std::map<int, std::string> texts;
    auto it = texts.find(count);
    if (it == texts.end()) {
        std::string text = LayOut(count);
        if (!AgreesWithGraphviz(text)) {
            std::fprintf(stderr, "plx and Graphviz read the layout of %d nodes differently\n", count);
            std::exit(1);
        }
        it = texts.emplace(count, std::move(text)).first;
    }
    return it->second;
}

// Reads the text in place, as agmemread does, so neither side pays for a copy.
class MemoryBuffer : public std::streambuf {
public:
    explicit MemoryBuffer(const std::string& text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

void BM_PlxReadDot(benchmark::State& state) {
    const std::string& text = LaidOut(static_cast<int>(state.range(0)));
    plx::Graph graph;
    for (auto _ : state) {
        MemoryBuffer buffer(text);
        std::istream input(&buffer);
        if (!plx::ReadDot(input, graph)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(graph.GetNodes().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["nodes"] = static_cast<double>(graph.GetNodes().size());
    state.counters["edges"] = static_cast<double>(graph.GetEdges().size());
}

// The whole read of the diagram view: the parse, the identities and every object's drawing information.
void BM_PlxDrawGraphRead(benchmark::State& state) {
    const std::string& text = LaidOut(static_cast<int>(state.range(0)));
    plx::DrawGraph graph;
    for (auto _ : state) {
        MemoryBuffer buffer(text);
        std::istream input(&buffer);
        if (!graph.Read(input)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(graph.GetNodes().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The previous graph is let go inside the loop on both sides: ReadDot clears it, here agclose does.
void BM_GraphvizAgmemread(benchmark::State& state) {
    const std::string& text = LaidOut(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Agraph_t* graph = agmemread(text.c_str());
        if (graph == nullptr) {
            state.SkipWithError("agmemread failed");
            break;
        }
        benchmark::DoNotOptimize(agnnodes(graph));
        agclose(graph);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// One size after the other, the three readers side by side, so that each size's figures come from the same
// stretch of the run and from a heap in the same state.
const bool kRegistered = [] {
    for (const int count : {1000, 10000}) {
        benchmark::RegisterBenchmark("BM_PlxReadDot", BM_PlxReadDot)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_PlxDrawGraphRead", BM_PlxDrawGraphRead)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_GraphvizAgmemread", BM_GraphvizAgmemread)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
