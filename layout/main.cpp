// trellwick-layout: the program's layout helper. Graphviz runs here, in a process of its own, so that a
// layout that crashes, stalls or eats memory costs the program a diagram and nothing more.
#include "layout/graphviz_layout.h"
#include "layout/helper_main.h"

int main(int argc, char** argv) {
    layout::PrepareGraphviz();
    return layout::LayoutHelperMain(argc, argv,
                                    [](const std::string& dot) { return layout::LayOutWithGraphviz(dot); });
}
