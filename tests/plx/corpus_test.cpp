// plx against Graphviz itself: texts read to the same graph as libcgraph reads them, and pictures of libgvc's
// layouts that agree with Graphviz's own PNG of the same layout. The corpus is Graphviz's example graphs (the
// Debian package graphviz-doc, which tools/setup.sh installs); tools/drawing_corpus runs over all of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/plx/drawer_gui_application.h"
#include "tools/drawing_corpus/corpus_compare.h"

namespace {

const std::string kCorpus = "/usr/share/doc/graphviz/examples/graphs/";

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

// Texts that differ from layout output in the ways people write DOT.
const char* const kTexts[] = {
    "Digraph G { NODE [shape=box]; a -> b [label=\"x\" + \"y\"]; }",
    "digraph { a [label=\"say \\\"hi\\\" \\\\N \\l\"]; b [label=<<b>bold</b> &amp; <i>it</i>>]; }",
    "digraph { a:p:ne -> b:s; a:q -> { c d } [color=red; weight=2]; }",
    "graph { node [color=red] [shape=box]; a -- b -- c; subgraph s { node [color=blue]; d; a } }",
    "digraph { a; node [color=red]; b; subgraph cluster_x { edge [style=dashed]; c -> d } e -> f }",
    "strict digraph { a -> b; a -> b; }",
    "digraph { subgraph x { a } subgraph x { b } c -> subgraph { d e } }",
    "digraph { label=<<table><tr><td port=\"p\">1</td></tr></table>>; a [label=<x<br/>y>]; }",
};

TEST(CorpusTest, TextsReadAsGraphvizReadsThem) {
    for (const char* text : kTexts) {
        EXPECT_EQ(Joined(corpus::CompareReading(text)), "") << text;
    }
}

// A chosen part of the corpus: clusters, records, HTML tables, colours and fonts, a background, a landscape
// graph, both graph types, and a file packed with gzip.
const char* const kGraphs[] = {
    "directed/clust4.gv",  "directed/table.gv",     "directed/switch.gv",    "directed/ctext.gv",
    "directed/records.gv", "directed/fsm.gv",       "directed/crazy.gv.gz",  "directed/psfonttest.gv",
    "directed/NaN.gv",     "undirected/process.gv", "undirected/Heawood.gv",
};

TEST(CorpusTest, GraphsReadEqualAndDrawLikeGraphviz) {
    plx::testing_support::EnsureGuiApplication();
    ASSERT_TRUE(std::filesystem::is_directory(kCorpus))
        << "Graphviz's example graphs are missing: tools/setup.sh "
           "installs them (graphviz-doc)";
    for (const char* name : kGraphs) {
        const std::string text = corpus::ReadGraphFile(kCorpus + name);
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_EQ(Joined(corpus::CompareReading(text)), "") << name;

        const corpus::Layout layout = corpus::LayOut(text);
        ASSERT_EQ(layout.error, "") << name;
        const QImage picture = corpus::DrawWithPlx(layout.xdot);
        const corpus::PictureComparison c = corpus::ComparePictures(layout.xdot, picture, layout.graphviz);
        EXPECT_TRUE(c.Equal()) << name << ": Graphviz's ink matched " << c.graphvizInkMatched << ", plx's "
                               << c.plxInkMatched << ", worst " << c.worstObjectMatched << " ("
                               << c.worstObject << "), sizes " << picture.width() << "x" << picture.height()
                               << " and " << layout.graphviz.width() << "x" << layout.graphviz.height();
    }
}

}  // namespace
