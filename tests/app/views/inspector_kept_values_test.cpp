// The inspector with a large machine: the current state's transitions right after the machine, the kept
// values in a group per state with the current state's first and alone open, and the groups the user opens
// or closes staying so.
#include <QTest>
#include <fstream>

#include "app/views/watched_entity_view.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "tests/app/study_support.h"

namespace {

class InspectorKeptValuesTest : public StudyTest {
protected:
    CWatchedEntityView& Inspector() const { return *Frame().GetInspector(); }
    // Members on a ring of 30 states, each held for three ticks.
    void StartRing() {
        StartRingMachine(30);
        Timer(1);
    }
    QString Current() const {
        return QString::fromStdString(Members()[0]->m_stateMachine->GetCurrentState()->GetName());
    }
    QStringList Sections() const {
        QStringList names;
        for (int i = 0; i < Inspector().topLevelItemCount(); ++i) {
            names << Inspector().topLevelItem(i)->text(0);
        }
        return names;
    }
    QTreeWidgetItem* KeptValues() const {
        return Inspector().topLevelItem(static_cast<int>(Sections().indexOf("Kept values")));
    }
    QStringList OpenGroups() const {
        QStringList open;
        for (int i = 0; i < KeptValues()->childCount(); ++i) {
            if (KeptValues()->child(i)->isExpanded()) {
                open << KeptValues()->child(i)->text(0);
            }
        }
        return open;
    }
};

TEST_F(InspectorKeptValuesTest, TheCurrentStateComesFirstAndAloneOpenInALargeMachine) {
    StartRing();
    EXPECT_EQ(Sections(), QStringList({"Entity", "Route", "State machine", "Transitions", "Kept values",
                                       "Recent state changes"}));
    for (int change = 0; change < 3; ++change) {
        const QString current = Current();
        ASSERT_EQ(KeptValues()->childCount(), 30);
        EXPECT_EQ(KeptValues()->child(0)->text(0), current);
        EXPECT_EQ(OpenGroups(), QStringList{current});
        // A row under its group reads as the group's own ("Value"); found and copied by its whole name.
        const QTreeWidgetItem* value = KeptValues()->child(0)->child(0);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text(0), "Value");
        EXPECT_EQ(Inspector().ValueOf("Kept values", current + ": Value"), value->text(1));
        const QString next = QStringLiteral("State%1").arg((current.mid(5).toInt() + 1) % 30);
        EXPECT_EQ(Inspector().ValueOf("Transitions", "To " + next + " (Comparison)").left(10), "Value >= 3");
        Timer(3);
        ASSERT_NE(Current(), current);
    }
    // The other states follow in the machine's order.
    const QString current = Current();
    QStringList order;
    for (int i = 1; i < KeptValues()->childCount(); ++i) {
        order << KeptValues()->child(i)->text(0);
    }
    QStringList expected;
    for (int i = 0; i < 30; ++i) {
        if (QStringLiteral("State%1").arg(i) != current) {
            expected << QStringLiteral("State%1").arg(i);
        }
    }
    EXPECT_EQ(order, expected);
}

TEST_F(InspectorKeptValuesTest, WhatTheUserOpensOrClosesStaysSo) {
    StartRing();
    QTreeWidgetItem* state7 = Inspector().FindGroup("Kept values", "State7");
    ASSERT_NE(state7, nullptr);
    ASSERT_FALSE(state7->isExpanded());
    state7->setExpanded(true);  // as a click on its arrow
    const QString current = Current();
    Inspector().FindGroup("Kept values", current)->setExpanded(false);
    Timer(3);
    ASSERT_NE(Current(), current);
    EXPECT_TRUE(Inspector().FindGroup("Kept values", "State7")->isExpanded());
    EXPECT_FALSE(Inspector().FindGroup("Kept values", current)->isExpanded());
    EXPECT_TRUE(Inspector().FindGroup("Kept values", Current())->isExpanded());
    // Copied, a row under a group keeps its whole name.
    Inspector().clearSelection();
    QTreeWidgetItem* value = Inspector().FindGroup("Kept values", "State7")->child(0);
    value->setSelected(true);
    EXPECT_EQ(Inspector().SelectedText(), "State7: Value: " + value->text(1) + "\n");
}

TEST_F(InspectorKeptValuesTest, ASmallMachineShowsTheValuesOfEveryStateOpen) {
    StartScene();  // members flip between two states
    Timer(1);
    EXPECT_EQ(OpenGroups().size(), 2);
    EXPECT_EQ(KeptValues()->child(0)->text(0), Current());
}

}  // namespace
