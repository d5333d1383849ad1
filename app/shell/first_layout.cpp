#include "app/shell/first_layout.h"

#include <algorithm>

#include "app/shell/resources.h"

namespace {

int HalfUp(int v) {
    return (v + 1) / 2;
}
int ThirdUp(int v) {
    return (v + 2) / 3;
}

}  // namespace

FirstLayout PlanFirstLayout(const FirstLayoutInput& input) {
    FirstLayout plan;
    const int width = std::max(0, input.window.width());
    const int height = std::max(0, input.window.height());

    // Across: the tree, a splitter handle, the network's column, and the inspector behind a dock separator.
    const int handles = input.splitterHandle + (input.inspector ? input.dockSeparator : 0);
    const int columns = std::max(0, width - handles);
    const int network = HalfUp(width) + input.paneFrame;
    const int firstSides = kFirstTreeWidth + (input.inspector ? res::kInspectorWidth : 0);
    if (columns - firstSides >= network) {
        plan.treeWidth = kFirstTreeWidth;
        plan.inspectorWidth = input.inspector ? res::kInspectorWidth : 0;
    } else {
        // What the network leaves, shared in the proportion of the first sizes.
        const int rest = std::max(0, columns - network);
        plan.treeWidth = rest * kFirstTreeWidth / firstSides;
        plan.inspectorWidth = input.inspector ? rest - plan.treeWidth : 0;
    }
    plan.networkWidth = std::max(0, columns - plan.treeWidth - plan.inspectorWidth);

    // Down: the chrome, the network over the diagram, and the docks along the bottom at their smallest.
    plan.bottomDockHeight = std::max(0, input.bottomDockHeight);
    const int separators =
        input.splitterHandle + input.paneFrame + (plan.bottomDockHeight > 0 ? input.dockSeparator : 0);
    const int panes = std::max(0, height - input.chromeHeight - separators - plan.bottomDockHeight);
    const int diagram = ThirdUp(std::max(height, input.frameHeight));
    if (panes - kFirstNetworkHeight >= diagram) {
        plan.networkHeight = kFirstNetworkHeight;
    } else {
        plan.networkHeight = std::max(0, panes - diagram);
    }
    plan.diagramHeight = std::max(0, panes - plan.networkHeight);
    return plan;
}

OpenedSideDock PlanOpenedSideDock(const OpenedSideDockInput& input) {
    OpenedSideDock plan{input.dockWidth, input.treeWidth, input.networkWidth};
    const int gain = std::max(0, input.wanted - input.dockWidth);
    const int fromTree = std::min(gain, std::max(0, input.treeWidth - input.treeMinimum));
    const int fromNetwork = std::min(gain - fromTree, std::max(0, input.networkWidth - input.networkMinimum));
    plan.dockWidth += fromTree + fromNetwork;
    plan.treeWidth -= fromTree;
    plan.networkWidth -= fromNetwork;
    return plan;
}
