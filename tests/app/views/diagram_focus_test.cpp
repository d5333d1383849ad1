// The diagram pane with a machine too large to read whole: the current state's neighbourhood on its own,
// following the state, finding a state by name and the state under a point.
#include <QTest>
#include <fstream>
#include <set>
#include <string>

#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "plx/draw_graph.h"
#include "tests/app/study_support.h"

namespace {

class DiagramFocusTest : public StudyTest {
protected:
    // Members on a ring of 30 states, each held for three ticks.
    void StartRing() {
        StartRingMachine(30);
        Timer(3);  // the first change of state, the first diagram
        ASSERT_TRUE(Diagram().GetLayoutError().empty()) << Diagram().GetLayoutError();
    }
    std::set<std::string> Shown() const {
        std::set<std::string> names;
        for (const plx::Node* node : Diagram().GetGraph().GetNodes()) {
            names.insert(node->GetAttributes().Get("_plx_id"));
        }
        return names;
    }
    // The states up to `reach` steps either way of the current one.
    std::set<std::string> Around(int reach) const {
        const std::string current = Members()[0]->m_stateMachine->GetCurrentState()->GetName();
        const int at = std::stoi(current.substr(5));
        std::set<std::string> names;
        for (int step = -reach; step <= reach; ++step) {
            names.insert("State" + std::to_string((at + step + 30) % 30));
        }
        return names;
    }
};

TEST_F(DiagramFocusTest, FocusShowsTheNeighbourhoodAndFollowsTheCurrentState) {
    StartRing();
    EXPECT_EQ(Shown().size(), 30u);
    Diagram().SetFocus(true);
    const std::set<std::string> first = Around(2);
    EXPECT_EQ(Shown(), first);
    EXPECT_FALSE(Diagram().GetCurrentStateRect().isEmpty());
    Timer(3);
    EXPECT_NE(Around(2), first);
    EXPECT_EQ(Shown(), Around(2));
    Diagram().SetFocusDepth(9);  // held to the largest
    EXPECT_EQ(Diagram().GetFocusDepth(), 4);
    EXPECT_EQ(Shown(), Around(4));
    Diagram().SetFocusDepth(1);
    EXPECT_EQ(Shown(), Around(1));
    // The whole machine is one toggle away.
    Diagram().SetFocus(false);
    EXPECT_EQ(Shown().size(), 30u);
    EXPECT_FALSE(Diagram().GetCurrentStateRect().isEmpty());
}

TEST_F(DiagramFocusTest, FindingAStateFramesItAndThePointOverAStateNamesIt) {
    StartRing();
    Diagram().resize(200, 150);
    const std::vector<std::string> found = Diagram().FindStates(QStringLiteral("state2"));
    ASSERT_EQ(found.size(), 11u);  // State2 and State20 to State29, in the machine's order
    EXPECT_EQ(found.front(), "State2");
    EXPECT_EQ(found.back(), "State29");
    EXPECT_TRUE(Diagram().FindStates(QStringLiteral("nothing like it")).empty());

    ASSERT_TRUE(Diagram().ShowState("State25"));
    EXPECT_EQ(Diagram().GetShownState(), "State25");
    const QRect state = Diagram().GetStateRect("State25");
    EXPECT_TRUE(QRect(Diagram().GetScrollPosition(), Diagram().GetClientSize()).contains(state.center()));
    EXPECT_EQ(Diagram().StateAt(state.center() - Diagram().GetScrollPosition()), "State25");
    EXPECT_EQ(Diagram().StateAt(state.topLeft() - Diagram().GetScrollPosition() - QPoint(30, 30)), "");
    EXPECT_FALSE(Diagram().ShowState("State99"));
    EXPECT_EQ(Diagram().GetShownState(), "State25");
}

}  // namespace
