// Find State in the diagram and in the tree: the matches counted as the user types, next and previous with
// Enter, Shift+Enter, F3 and Shift+F3, going round, the match framed (or selected) and brought into sight.
#include <QPainter>
#include <QTest>
#include <QTreeWidgetItem>
#include <fstream>

#include "app/shell/find_state_bar.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "tests/app/study_support.h"

namespace {

class FindStateTest : public StudyTest {
protected:
    // Members on a ring of 30 states, each held for three ticks.
    void StartRing() {
        StartRingMachine(30);
        Timer(3);
        ASSERT_TRUE(Diagram().GetPaneMessage().isEmpty()) << Diagram().GetPaneMessage().toStdString();
        Diagram().resize(300, 200);
    }
    CFindStateBar& OpenDiagramFind() {
        Diagram().setFocus();
        QTest::keyClick(&Diagram(), Qt::Key_F, Qt::ControlModifier);
        CFindStateBar* bar = Frame().GetDiagramFindBar();
        EXPECT_TRUE(bar->isVisible());
        return *bar;
    }
    bool InSight(const std::string& state) const {
        const QRect rect = Diagram().GetStateRect(state);
        return !rect.isEmpty() &&
               QRect(Diagram().GetScrollPosition(), Diagram().GetClientSize()).contains(rect.center());
    }
};

TEST_F(FindStateTest, TheDiagramsMatchesAreCountedAndSteppedThroughBothWays) {
    StartRing();
    CFindStateBar& bar = OpenDiagramFind();
    QTest::keyClicks(&bar, "STATE2");  // any letter case: State2 and State20 to State29
    // Each key, where it leaves the count and the state framed.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* count;
        const char* state;
    } steps[] = {
        {Qt::Key_unknown, Qt::NoModifier, "1 of 11", "State2"},
        {Qt::Key_Return, Qt::NoModifier, "2 of 11", "State20"},
        {Qt::Key_F3, Qt::NoModifier, "3 of 11", "State21"},
        {Qt::Key_Return, Qt::ShiftModifier, "2 of 11", "State20"},
        {Qt::Key_F3, Qt::ShiftModifier, "1 of 11", "State2"},
        {Qt::Key_Enter, Qt::ShiftModifier, "11 of 11", "State29"},  // round to the last
        {Qt::Key_Return, Qt::NoModifier, "1 of 11", "State2"},      // and on to the first
    };
    for (const auto& step : steps) {
        if (step.key != Qt::Key_unknown) {
            QTest::keyClick(&bar, step.key, step.modifiers);
        }
        EXPECT_EQ(bar.GetCountText(), step.count) << step.count;
        EXPECT_EQ(Diagram().GetShownState(), step.state) << step.count;
        EXPECT_TRUE(InSight(step.state)) << step.count;
    }
    // F3 from the pane itself goes on while the field is open.
    Diagram().setFocus();
    QTest::keyClick(&Diagram(), Qt::Key_F3);
    EXPECT_EQ(bar.GetCountText(), "2 of 11");
    EXPECT_EQ(Diagram().GetShownState(), "State20");

    // The match's frame is blue, beside the current state's red.
    QImage picture(Diagram().GetClientSize(), QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        Diagram().PaintClient(painter, picture.rect());
    }
    const QRect found = Diagram().GetStateRect("State20").translated(-Diagram().GetScrollPosition());
    EXPECT_EQ(picture.pixelColor(found.left() - 4, found.center().y()), QColor(0, 120, 215));

    bar.setFocus();
    QTest::keyClicks(&bar, "xyz");
    EXPECT_EQ(bar.GetCountText(), "No state");
    EXPECT_FALSE(bar.Found());
    QTest::keyClick(&bar, Qt::Key_Return);  // nothing to step to, nothing moves
    EXPECT_EQ(bar.GetIndex(), -1);
    QTest::keyClick(&bar, Qt::Key_Escape);
    EXPECT_FALSE(bar.isVisible());
    EXPECT_TRUE(Diagram().hasFocus());
}

TEST_F(FindStateTest, InFocusTheWholeMachineIsSearchedAndAStateOutsideTheViewIsNamedSo) {
    StartRing();
    Diagram().SetFocusDepth(1);
    Diagram().SetFocus(true);
    const std::string current = Members()[0]->m_stateMachine->GetCurrentState()->GetName();
    const int at = std::stoi(current.substr(5));
    const std::string next = "State" + std::to_string((at + 1) % 30);
    const std::string far = "State" + std::to_string((at + 15) % 30);
    CFindStateBar& bar = OpenDiagramFind();

    // The state named so comes first in the machine's order; others may hold its name too (State1, State10).
    const auto count = [](const std::string& name) {
        int matches = 0;
        for (int i = 0; i < 30; ++i) {
            matches += ("State" + std::to_string(i)).find(name) != std::string::npos ? 1 : 0;
        }
        return QStringLiteral("1 of %1").arg(matches);
    };
    QTest::keyClicks(&bar, QString::fromStdString(far));
    EXPECT_EQ(bar.GetCountText(), count(far) + ", outside the focus view");
    EXPECT_EQ(Diagram().GetShownState(), "");
    EXPECT_TRUE(Diagram().IsFocused());  // the view the user chose stays

    bar.clear();
    QTest::keyClicks(&bar, QString::fromStdString(next));
    EXPECT_EQ(bar.GetCountText(), count(next));
    EXPECT_EQ(Diagram().GetShownState(), next);

    // The whole machine one toggle away: there the far state is framed.
    Diagram().SetFocus(false);
    bar.clear();
    QTest::keyClicks(&bar, QString::fromStdString(far));
    EXPECT_EQ(bar.GetCountText(), count(far));
    EXPECT_EQ(Diagram().GetShownState(), far);
}

TEST_F(FindStateTest, TheTreesMatchesAreSelectedInTurn) {
    StartScene();  // three members, each with an "Odd" state
    Tree().setFocus();
    QTest::keyClick(&Tree(), Qt::Key_F, Qt::ControlModifier);
    CFindStateBar& bar = *Frame().GetTreeFindBar();
    ASSERT_TRUE(bar.isVisible());
    QTest::keyClicks(&bar, "ODD");
    EXPECT_EQ(bar.GetCountText(), "1 of 3");
    std::vector<const QTreeWidgetItem*> seen{Tree().currentItem()};
    for (const char* count : {"2 of 3", "3 of 3", "1 of 3"}) {
        QTest::keyClick(&bar, Qt::Key_F3);
        EXPECT_EQ(bar.GetCountText(), count);
        ASSERT_NE(Tree().currentItem(), nullptr);
        EXPECT_EQ(Tree().currentItem()->text(0), "Odd");
        seen.push_back(Tree().currentItem());
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_EQ(seen[3], seen[0]);
    // A selected state watches its entity, as any selection does.
    EXPECT_EQ(Doc().GetWatchedEntity(), Members()[0]);
    QTest::keyClick(&bar, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bar.GetCountText(), "3 of 3");
    EXPECT_EQ(Doc().GetWatchedEntity(), Members()[2]);
}

}  // namespace
