// The network view's edit mode, driven as a user drives it: mouse gestures on the viewport, the right-click
// menu, the keys, the File and View commands. Every edit must reach the world as a network the reader reads
// (the squad re-planning on it), be one step of the undo stack, and be journaled so that the run rebuilds.

#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QUndoStack>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "app/document/run_rebuild.h"
#include "app/document/run_recorder.h"
#include "app/shell/resources.h"
#include "app/shell/undo_router.h"
#include "app/views/network_edit_mode.h"
#include "network/waypoint_network.h"
#include "network/wpn_writer.h"
#include "sim/point_of_interest.h"
#include "tests/app/study_support.h"

namespace {

const UniqueId kA = *UniqueId::Parse("{0000000A-0000-4000-8000-000000000001}");   // (4, 4)
const UniqueId kB = *UniqueId::Parse("{0000000B-0000-4000-8000-000000000002}");   // (12, 4)
const UniqueId kC = *UniqueId::Parse("{0000000C-0000-4000-8000-000000000003}");   // (12, 12)
const UniqueId kP1 = *UniqueId::Parse("{C0FFEE00-0000-4000-8000-000000000001}");  // (3, 16)

class NetworkEditTest : public StudyTest {
protected:
    // The scene from a copy of its own, so that a save never touches the tests' data.
    void StartEditing() {
        scene = Path("scene.wpn");
        WriteFile(scene, ReadFile(TestData("scene.wpn")));
        Start({scene, TestData("idle.stm"), TestData("flipping.stm")});
        Frame().showNormal();
        Frame().resize(1280, 900);
        QApplication::processEvents();
        NetworkView().SetFollow(false);
        NetworkView().ScrollToPosition({0, 0});
        Edit().m_reportProblem = [this](const QString& text) { problems << text; };
        Edit().m_askUnsaved = [this](const QString&) {
            ++asked;
            return answer;
        };
        Trigger(res::ID_VIEW_EDIT_NETWORK);
        ASSERT_TRUE(Edit().IsActive());
    }

    CNetworkEditMode& Edit() const { return *Frame().GetNetworkEditMode(); }
    QUndoStack& Undo() const { return *Edit().GetUndoStack(); }
    const cWaypoint* Waypoint(const UniqueId& id) const { return Doc().GetNetwork()->GetWaypoint(id); }
    QPoint At(float x, float y) const { return NetworkView().WorldToViewport(x, y).toPoint(); }
    QPoint At(const UniqueId& id) const {
        const cWaypoint* w = Waypoint(id);
        return w != nullptr ? At(w->m_position.x, w->m_position.y) : QPoint();
    }

    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* viewport = NetworkView().viewport();
        QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, modifiers);
        QApplication::sendEvent(viewport, &event);
    }
    // A left-button drag with a few moves on the way; `release` modifiers are those held as it is let go.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers press = Qt::NoModifier,
              Qt::KeyboardModifiers release = Qt::NoModifier) {
        Mouse(QEvent::MouseButtonPress, Qt::LeftButton, from, Qt::LeftButton, press);
        for (int step = 1; step <= 4; ++step) {
            Mouse(QEvent::MouseMove, Qt::NoButton, from + (to - from) * step / 4, Qt::LeftButton, press);
        }
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, to, Qt::NoButton, release);
    }
    void DoubleClick(QPoint at) {
        Mouse(QEvent::MouseButtonPress, Qt::LeftButton, at, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, at, Qt::NoButton);
        Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, at, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, at, Qt::NoButton);
    }
    // Right-clicks at `at` and chooses the entry `entry` (without its mnemonic's ampersand); false when the
    // menu has no such entry. `entries` gets every entry the menu offered.
    bool ChooseFromMenu(QPoint at, const QString& entry, QStringList* entries = nullptr) {
        bool found = false;
        Edit().m_execMenu = [&](QMenu& menu, const QPoint&) -> QAction* {
            QAction* chosen = nullptr;
            for (QAction* action : menu.actions()) {
                QString text = action->text();
                text.remove(QLatin1Char('&'));
                if (entries != nullptr) {
                    *entries << text;
                }
                if (text == entry) {
                    chosen = action;
                    found = true;
                }
            }
            return chosen;
        };
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, NetworkView().viewport()->mapToGlobal(at));
        QApplication::sendEvent(NetworkView().viewport(), &event);
        return found;
    }

    // The document's network and points as the writer writes them: what the world has, in one text.
    std::string WorldText() const {
        std::vector<wpn::PointRecord> points;
        for (const auto& [id, point] : Doc().GetPointsOfInterest()) {
            points.push_back({id, point->m_position, point->m_radius});
        }
        std::string text;
        std::string error;
        EXPECT_TRUE(wpn::WriteNetworkText(*Doc().GetNetwork(), points, text, error)) << error;
        return text;
    }
    bool HasEdge(const UniqueId& from, const UniqueId& to, bool open = true) const {
        const cWaypoint* w = Waypoint(from);
        return w != nullptr && std::any_of(w->m_edges.begin(), w->m_edges.end(), [&](const cNetworkEdge& e) {
                   return e.m_destination == to && e.m_open == open;
               });
    }

    std::string scene;
    QStringList problems;
    int asked = 0;
    CNetworkEditMode::UnsavedAnswer answer = CNetworkEditMode::UnsavedAnswer::kCancel;
};

TEST_F(NetworkEditTest, TheCommandAndTheKeyTurnTheModeOnAndOffWithItsBanner) {
    StartEditing();
    QWidget* overlay = NetworkView().viewport()->findChild<QWidget*>(QStringLiteral("networkEditOverlay"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(Command(res::ID_VIEW_EDIT_NETWORK)->isChecked());
    // The pane shows each waypoint's connecting handle, drawn over the network, only in edit mode.
    const auto handlePixels = [this] {
        const QPoint handle = Edit().ConnectHandle(*Waypoint(kA)).toPoint();
        return CountColour(NetworkView().viewport()->grab().toImage(),
                           QRect(handle - QPoint(4, 4), QSize(9, 9)), QColor(30, 90, 200));
    };
    EXPECT_GT(handlePixels(), 0);
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    QTest::keyClick(&Tree(), Qt::Key_E);
    EXPECT_FALSE(Edit().IsActive());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(Command(res::ID_VIEW_EDIT_NETWORK)->isChecked());
    EXPECT_EQ(handlePixels(), 0);
    // Out of edit mode a drag edits nothing.
    Drag(At(kA), At(kA) + QPoint(50, 0));
    EXPECT_EQ(Undo().count(), 0);
    QTest::keyClick(&NetworkView(), Qt::Key_E);
    EXPECT_TRUE(Edit().IsActive());
}

TEST_F(NetworkEditTest, ADragIsOneMoveThatUndoAndRedoTakeBackAndForth) {
    StartEditing();
    const std::string before = WorldText();
    const Vector3 start = Waypoint(kA)->m_position;
    Drag(At(kA), At(kA) + QPoint(50, 25));
    ASSERT_EQ(Undo().count(), 1);
    EXPECT_NEAR(Waypoint(kA)->m_position.x, start.x + 2.0f, 1e-4);
    EXPECT_NEAR(Waypoint(kA)->m_position.y, start.y + 1.0f, 1e-4);
    EXPECT_EQ(Waypoint(kA)->m_edges.size(), 1u);
    EXPECT_TRUE(Edit().IsModified());
    const std::string moved = WorldText();

    NetworkView().setFocus();
    QTest::keyClick(&NetworkView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(WorldText(), before);
    EXPECT_FALSE(Edit().IsModified());
    QTest::keyClick(&NetworkView(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(WorldText(), moved);
    // Edit / Undo and Redo from the menu act on the same history while the network pane has the focus.
    CUndoRouter& router = *Frame().GetUndoRouter();
    router.Update();
    ASSERT_TRUE(router.GetUndoAction()->isEnabled());
    router.GetUndoAction()->trigger();
    EXPECT_EQ(WorldText(), before);
    router.Update();
    ASSERT_TRUE(router.GetRedoAction()->isEnabled());
    router.GetRedoAction()->trigger();
    EXPECT_EQ(WorldText(), moved);
    // A press and release in place moves nothing and makes no step.
    Drag(At(kB), At(kB));
    EXPECT_EQ(Undo().count(), 1);
}

TEST_F(NetworkEditTest, EveryGestureChangesTheWorldsNetworkAndUndoPutsItBack) {
    StartEditing();
    const struct {
        const char* name;
        std::function<void()> gesture;
        std::function<bool()> done;
    } cases[] = {
        {"double-click adds a waypoint", [this] { DoubleClick(At(20.0f, 6.0f)); },
         [this] {
             return Doc().GetNetwork()->size() == 4 &&
                    std::any_of(Doc().GetNetwork()->begin(), Doc().GetNetwork()->end(), [](const auto& e) {
                        return std::fabs(e.second->m_position.x - 20.0f) < 0.05f &&
                               std::fabs(e.second->m_position.y - 6.0f) < 0.05f;
                    });
         }},
        {"Ctrl+drag connects one way",
         [this] { Drag(At(kA), At(kC), Qt::ControlModifier, Qt::ControlModifier); },
         [this] { return HasEdge(kA, kC) && !HasEdge(kC, kA); }},
        {"Shift as it is let go connects both ways",
         [this] { Drag(At(kA), At(kC), Qt::ControlModifier, Qt::ControlModifier | Qt::ShiftModifier); },
         [this] { return HasEdge(kA, kC) && HasEdge(kC, kA); }},
        {"the handle connects without Ctrl",
         [this] { Drag(Edit().ConnectHandle(*Waypoint(kC)).toPoint(), At(kA)); },
         [this] { return HasEdge(kC, kA) && !HasEdge(kA, kC); }},
        {"connecting over a closed edge opens it",
         [this] { Drag(At(kB), At(kA), Qt::ControlModifier, Qt::ControlModifier); },
         [this] { return HasEdge(kB, kA, true) && !HasEdge(kB, kA, false); }},
        {"dragging a point of interest moves it",
         [this] { Drag(At(3.0f, 16.0f), At(3.0f, 16.0f) + QPoint(0, -50)); },
         [this] {
             const cPointOfInterest* p = FindPointOfInterest(Doc().GetPointsOfInterest(), kP1);
             return p != nullptr && std::fabs(p->m_position.y - 14.0f) < 1e-4f;
         }},
        {"menu: delete a waypoint and every edge to it",
         [this] { EXPECT_TRUE(ChooseFromMenu(At(kB), QStringLiteral("Delete Waypoint"))); },
         [this] {
             return Waypoint(kB) == nullptr && Waypoint(kA)->m_edges.empty() && Waypoint(kC)->m_edges.empty();
         }},
        {"menu: a waypoint made a point of interest",
         [this] { EXPECT_TRUE(ChooseFromMenu(At(kC), QStringLiteral("Make Point of Interest"))); },
         [this] { return Doc().GetPointsOfInterest().size() == 3 && Edit().PointsOn(kC).size() == 1; }},
        {"menu: close an edge, both ways along its line",
         [this] { EXPECT_TRUE(ChooseFromMenu(At(12.0f, 8.0f), QStringLiteral("Close Edge"))); },
         [this] { return HasEdge(kB, kC, false) && HasEdge(kC, kB, false) && !HasEdge(kB, kC, true); }},
        {"menu: make a one-way edge two-way",
         [this] { EXPECT_TRUE(ChooseFromMenu(At(kA) + QPoint(60, 0), QStringLiteral("Make Two-Way"))); },
         [this] { return HasEdge(kA, kB, true) && HasEdge(kB, kA, true); }},
        {"menu: delete an edge",
         [this] { EXPECT_TRUE(ChooseFromMenu(At(12.0f, 8.0f), QStringLiteral("Delete Edge"))); },
         [this] { return !HasEdge(kB, kC) && !HasEdge(kC, kB) && HasEdge(kA, kB); }},
        {"menu: add a point of interest on empty ground",
         [this] {
             EXPECT_TRUE(ChooseFromMenu(At(24.0f, 3.0f), QStringLiteral("Add Point of Interest Here")));
         },
         [this] { return Doc().GetPointsOfInterest().size() == 3; }},
        {"menu: delete a point of interest",
         [this] { EXPECT_TRUE(ChooseFromMenu(At(3.0f, 16.0f), QStringLiteral("Delete Point of Interest"))); },
         [this] { return FindPointOfInterest(Doc().GetPointsOfInterest(), kP1) == nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = WorldText();
        const std::uint64_t revision = Doc().GetNetworkRevision();
        const int steps = Undo().index();
        c.gesture();
        EXPECT_TRUE(c.done());
        EXPECT_EQ(Undo().index(), steps + 1);  // one gesture, one step
        EXPECT_NE(Doc().GetNetworkRevision(), revision);
        Undo().undo();
        EXPECT_EQ(WorldText(), before);
        EXPECT_FALSE(c.done());
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST_F(NetworkEditTest, TheMenuOffersWhatSuitsWhatLiesUnderThePointer) {
    StartEditing();
    const struct {
        QPoint at;
        QStringList entries;
    } cases[] = {
        {At(kA), {"Delete Waypoint", "Make Point of Interest"}},
        {At(3.0f, 16.0f), {"Delete Point of Interest"}},
        {At(12.0f, 8.0f), {"Close Edge", "Delete Edge"}},                         // two-way, both open
        {At(kA) + QPoint(60, 0), {"Close Edge", "Make Two-Way", "Delete Edge"}},  // A->B open, B->A closed
        {At(24.0f, 3.0f), {"Add Waypoint Here", "Add Point of Interest Here"}},
    };
    for (const auto& c : cases) {
        QStringList entries;
        ChooseFromMenu(c.at, QString(), &entries);
        EXPECT_EQ(entries, c.entries) << c.entries.join(", ").toStdString();
    }
    EXPECT_EQ(Undo().count(), 0);
}

TEST_F(NetworkEditTest, AfterAnEditTheSquadReplansOnTheEditedNetworkAndTheRunRebuildsExactly) {
    Start({ProgramData("demo.wpn"), ProgramData("SquadLeader.stm"), ProgramData("SquadMember.stm")}, 5u);
    Edit().m_reportProblem = [this](const QString& text) { problems << text; };
    Edit().SetActive(true);
    Timer(30);
    // A waypoint on a member's route goes: no member may still be routed through it, and every route left
    // must run along open edges of the network the world now has.
    UniqueId gone;
    for (const cSquadEntity* member : Members()) {
        if (!member->GetPath().empty()) {
            gone = member->GetPath().front();
        }
    }
    ASSERT_FALSE(gone.IsNull());
    const std::size_t journal = app->GetRunRecorder()->GetLog().journal.size();
    ASSERT_TRUE(Edit().DeleteWaypoint(gone));
    EXPECT_EQ(Waypoint(gone), nullptr);
    for (const cSquadEntity* member : Members()) {
        EXPECT_NE(member->GetCurrentWaypoint(), gone);
        UniqueId previous = member->GetCurrentWaypoint();
        for (const UniqueId& next : member->GetPath()) {
            EXPECT_NE(next, gone);
            if (!previous.IsNull()) {
                EXPECT_TRUE(HasEdge(previous, next)) << previous.ToString() << " -> " << next.ToString();
            }
            previous = next;
        }
    }
    // The journal has the network as the world read it.
    const RunFile& log = app->GetRunRecorder()->GetLog();
    ASSERT_EQ(log.journal.size(), journal + 1);
    ASSERT_EQ(log.journal.back().kind, JournalKind::kOpenNetwork);
    ASSERT_EQ(log.journal.back().inputs.size(), 1u);
    EXPECT_EQ(log.journal.back().inputs.front().bytes, WorldText());
    EXPECT_EQ(log.journal.back().inputs.front().name, "demo.wpn");

    // More edits and undos between ticks; the rebuilt run meets every digest of the recorded one.
    Timer(20);
    const UniqueId added = Edit().AddWaypoint(Vector3{30.0f, 20.0f, 0.0f});
    Timer(10);
    Undo().undo();
    Timer(10);
    Undo().undo();  // back to the network as read: nothing unsaved
    Timer(10);
    EXPECT_FALSE(added.IsNull());
    EXPECT_FALSE(Edit().IsModified());
    const RunFile run = app->GetRunRecorder()->MakeRunFile();
    EXPECT_EQ(run.journal.size(), journal + 4);
    const std::string file = Edit().GetFilePath();
    EXPECT_EQ(std::filesystem::path(file).filename(), "demo.wpn");
    const RunRebuildResult result = RebuildRun(Doc(), run, run.tickCount, true);
    EXPECT_EQ(result.outcome, RunRebuildResult::Outcome::kDone) << result.message;
    // The rebuild read its networks from copies of its own; the network is still saved where it came from.
    EXPECT_EQ(Edit().GetFilePath(), file);
    EXPECT_EQ(Edit().GetDraft().waypoints.size(), Doc().GetNetwork()->size());
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST_F(NetworkEditTest, SaveWritesAFileThatReadsBackToTheEditedNetworkAndKeepsTheLastVersion) {
    StartEditing();
    const std::string original = ReadFile(scene);
    Drag(At(kA), At(kA) + QPoint(25, 0));
    DoubleClick(At(20.0f, 6.0f));
    ASSERT_EQ(Undo().count(), 2);
    NetworkView().setFocus();
    QTest::keyClick(&NetworkView(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    EXPECT_FALSE(Edit().IsModified());
    EXPECT_EQ(ReadFile(scene + "~"), original);
    EXPECT_EQ(ReadFile(scene), WorldText());
    // And the reader gives back the network and points the world has.
    cWaypointNetwork back;
    PointOfInterestMap points;
    std::istringstream in(ReadFile(scene));
    ASSERT_TRUE(back.Read(in));
    ASSERT_TRUE(ReadPointsOfInterest(points, in));
    EXPECT_EQ(back.size(), 4u);
    EXPECT_EQ(points.size(), 2u);
    EXPECT_NEAR(back.GetWaypoint(kA)->m_position.x, 5.0f, 1e-4);

    // Save As moves the network to its new file, which the next Save writes.
    const std::string other = Path("other.wpn");
    Edit().m_chooseSavePath = [&](const QString&) { return QString::fromStdString(other); };
    Trigger(res::ID_FILE_SAVE_NETWORK_AS);
    EXPECT_EQ(ReadFile(other), WorldText());
    EXPECT_EQ(Edit().GetFilePath(), other);
    Undo().undo();
    Trigger(res::ID_FILE_SAVE_NETWORK);
    EXPECT_EQ(ReadFile(other), WorldText());
    EXPECT_EQ(Doc().GetNetwork()->size(), 3u);
}

TEST_F(NetworkEditTest, AFailedSaveSaysWhyAndKeepsTheEditsUntilTheUserGivesThemUp) {
    StartEditing();
    Drag(At(kA), At(kA) + QPoint(25, 0));
    const std::string edited = WorldText();
    const std::string nowhere = Path("missing/folder/scene.wpn");
    Edit().m_chooseSavePath = [&](const QString&) { return QString::fromStdString(nowhere); };
    Trigger(res::ID_FILE_SAVE_NETWORK_AS);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.front().contains(QString::fromStdString(nowhere))) << problems.front().toStdString();
    EXPECT_TRUE(problems.front().contains(QStringLiteral("No such file"))) << problems.front().toStdString();
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    EXPECT_TRUE(Edit().IsModified());
    EXPECT_EQ(WorldText(), edited);
    EXPECT_EQ(Edit().GetFilePath(), scene);

    // Another network would replace the edits: cancelled, nothing changes, and closing the window is
    // refused too; a failed save on the way keeps them as well; given up, the other network opens.
    answer = CNetworkEditMode::UnsavedAnswer::kCancel;
    EXPECT_FALSE(app->OpenDocumentFile(TestData("one_poi.wpn")));
    EXPECT_FALSE(Frame().close());
    EXPECT_EQ(WorldText(), edited);
    std::filesystem::remove(scene);
    std::filesystem::create_directory(scene);  // a folder where the file was: the save cannot replace it
    answer = CNetworkEditMode::UnsavedAnswer::kSave;
    EXPECT_FALSE(app->OpenDocumentFile(TestData("one_poi.wpn")));
    EXPECT_EQ(WorldText(), edited);
    EXPECT_TRUE(Edit().IsModified());
    EXPECT_EQ(asked, 3);
    answer = CNetworkEditMode::UnsavedAnswer::kDiscard;
    EXPECT_TRUE(app->OpenDocumentFile(TestData("one_poi.wpn")));
    EXPECT_FALSE(Edit().IsModified());
    EXPECT_EQ(Undo().count(), 0);
    EXPECT_EQ(Edit().GetFilePath(), TestData("one_poi.wpn"));
    EXPECT_EQ(Edit().GetDraft().waypoints.size(), Doc().GetNetwork()->size());
}

}  // namespace
