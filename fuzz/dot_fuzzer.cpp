// Laid-out DOT text as the diagram view gets it back from the layout library: the reader with identities and
// drawing information, read into a graph that still holds the previous layout (the view reads every new one
// into the graph it drew the last one from), then the painting order, a recolouring and the drawing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "plx/draw_graph.h"
#include "plx/graph_drawer.h"
#include "plx/null_surface.h"

namespace {

const char kPreviousLayout[] =
    "digraph G { graph [bb=\"0,0,62,36\"]; node [label=\"\\N\"]; "
    "a [_plx_uid=\"{00000000-0000-0000-0000-000000000001}\", pos=\"27,18\", width=0.75, height=0.5, "
    "_draw_=\"c 7 -#000000 e 27 18 27 18 \", _ldraw_=\"F 14 11 -Times-Roman c 7 -#000000 T 27 14.3 0 7 1 -a "
    "\"];"
    "a -> a [pos=\"e,45,9 54,18 54,18 50,12\", _draw_=\"c 7 -#000000 B 4 54 18 54 18 50 12 45 9 \", "
    "_hdraw_=\"S 5 -solid c 7 -#000000 C 7 -#000000 P 3 46 6 40 5 44 11 \"]; }";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plx::DrawGraph graph;
    {
        std::istringstream previous(kPreviousLayout);
        graph.Read(previous);
    }
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    graph.Read(in);
    std::vector<plx::DrawInfo*> infos;
    graph.CollectDrawInfos(infos);

    // A change of current state: the first node and a name the input may hold recoloured, then a repaint of
    // the part of the picture a view shows, and of all of it.
    if (!graph.GetNodes().empty()) {
        graph.RecolorNode(graph.GetNodes().front()->GetAttributes().Get("_plx_id"),
                          {plx::MakeColor(255, 0, 0), plx::MakeColor(255, 0, 0), std::nullopt});
    }
    graph.RecolorNode("a", {std::nullopt, std::nullopt, plx::MakeColor(0, 0, 255)});
    plx::GraphDrawer drawer;
    plx::NullSurface view(plx::Rect{0, 0, 200, 100});
    drawer.Draw(view, graph);
    graph.RecolorNode("a", {});
    plx::NullSurface whole;
    drawer.Draw(whole, graph);
    return 0;
}
