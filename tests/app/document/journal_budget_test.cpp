// The run's record is bounded by what a run file can hold and still be read back: an action that would take
// it past that is refused before the world changes (the network editor's draft and undo stack included), and
// the same text carried by many entries is held once in memory though the file writes it each time.

#include <QUndoStack>
#include <filesystem>

#include "app/document/run_rebuild.h"
#include "app/document/run_recorder.h"
#include "app/shell/recent_file_list.h"
#include "app/shell/resources.h"
#include "app/views/network_edit_mode.h"
#include "network/waypoint_network.h"
#include "record/run_file.h"
#include "tests/app/study_support.h"

namespace {

const UniqueId kA = *UniqueId::Parse("{0000000A-0000-4000-8000-000000000001}");  // (4, 4) in scene.wpn

class JournalBudgetTest : public StudyTest {
protected:
    // The scene from copies of its own, so that the files can be opened again and again.
    void SetUp() override {
        scene = Path("scene.wpn");
        WriteFile(scene, ReadFile(TestData("scene.wpn")));
        other = Path("recoloured.wpn");
        WriteFile(other, ReadFile(TestData("scene_recoloured.wpn")));
        Start({scene, TestData("idle.stm"), TestData("flipping.stm")});
        Edit().m_reportProblem = [this](const QString& text) { problems.push_back(text.toStdString()); };
        // Nothing here may come as far as the question about unsaved edits.
        Edit().m_askUnsaved = [this](const QString&) {
            ++asked;
            return CNetworkEditMode::UnsavedAnswer::kCancel;
        };
    }

    CRunRecorder& Recorder() const { return *app->GetRunRecorder(); }
    CNetworkEditMode& Edit() const { return *Frame().GetNetworkEditMode(); }
    std::size_t JournalSize() const { return Recorder().MakeRunFile().journal.size(); }
    // The budget that leaves room for exactly `entries` more entries of `bytes` each.
    void LeaveRoomFor(std::uint64_t bytes, std::uint64_t entries = 1) {
        Recorder().SetBudget(Recorder().GetCarriedBytes() + bytes * entries);
    }
    // A run file holds what the recorder counts, and the digests beside it.
    void ExpectCountedAsWritten() const {
        const RunFile run = Recorder().MakeRunFile();
        EXPECT_EQ(RunFileSize(run), Recorder().GetCarriedBytes() + run.digests.size() * kRunFileDigestBytes);
        EXPECT_EQ(RunFileSize(run), WriteRunFile(run).size());
    }
    // The draft is the world's network: every waypoint where the world has it.
    void ExpectDraftIsWorld() {
        const NetworkDraft& draft = Edit().GetDraft();
        ASSERT_EQ(draft.waypoints.size(), Doc().GetNetwork()->size());
        for (const auto& [id, waypoint] : draft.waypoints) {
            const cWaypoint* world = Doc().GetNetwork()->GetWaypoint(id);
            ASSERT_NE(world, nullptr);
            EXPECT_EQ(world->m_position.x, waypoint.m_position.x);
            EXPECT_EQ(world->m_position.y, waypoint.m_position.y);
        }
    }
    bool Reported(const std::string& caption) const {
        for (const RecordingReporter::Message& message : reporter.messages) {
            if (message.caption == caption && message.text.find("a run file can hold") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::string scene;
    std::string other;
    std::vector<std::string> problems;
    int asked = 0;
};

TEST_F(JournalBudgetTest, IdenticalBytesAreHeldOnceAndWrittenInEveryEntry) {
    const std::uint64_t held = Recorder().GetHeldBytes();
    const std::uint64_t sceneBytes = std::filesystem::file_size(scene);
    EXPECT_EQ(held, sceneBytes + std::filesystem::file_size(TestData("idle.stm")) +
                        std::filesystem::file_size(TestData("flipping.stm")));
    ExpectCountedAsWritten();

    // The scenario's own network again, twice, and the machines reloaded as they are: nothing new to hold.
    ASSERT_TRUE(app->OpenDocumentFile(scene));
    Timer(3);
    ASSERT_TRUE(app->OpenDocumentFile(scene));
    app->OnReloadStateMachines();
    EXPECT_EQ(Recorder().GetHeldBytes(), held);
    ExpectCountedAsWritten();
    // Another network is new text; opening it again is not.
    ASSERT_TRUE(app->OpenDocumentFile(other));
    const std::uint64_t withOther = held + std::filesystem::file_size(other);
    EXPECT_EQ(Recorder().GetHeldBytes(), withOther);
    ASSERT_TRUE(app->OpenDocumentFile(other));
    ASSERT_TRUE(app->OpenDocumentFile(scene));
    EXPECT_EQ(Recorder().GetHeldBytes(), withOther);
    ExpectCountedAsWritten();

    // The run file carries every entry's bytes whole, and reads back as recorded.
    const RunFile run = Recorder().MakeRunFile();
    ASSERT_EQ(run.journal.size(), 6u);
    EXPECT_EQ(run.journal[0].inputs.at(0).bytes, ReadFile(scene));
    EXPECT_EQ(run.journal[3].inputs.at(0).bytes, ReadFile(other));
    EXPECT_EQ(run.journal[2].inputs.at(1).bytes, ReadFile(TestData("flipping.stm")));
    std::string error;
    ASSERT_TRUE(SaveRunFile(Path("run.trun"), run, error)) << error;
    RunFile read;
    ASSERT_TRUE(LoadRunFile(Path("run.trun"), read, error)) << error;
    EXPECT_EQ(read, run);
    // A new run starts its count afresh.
    ASSERT_TRUE(app->OpenScenario({scene, TestData("idle.stm"), TestData("flipping.stm")}));
    EXPECT_EQ(Recorder().GetHeldBytes(), held);
    ExpectCountedAsWritten();
}

// Each action that would be journaled, driven as the window drives it, at the budget's edge: the last one
// that fits is done, the next is refused with a reason, and the world (and the editor's draft) stay as they
// were. The run at the edge saves and replays exactly.
TEST_F(JournalBudgetTest, AnActionPastTheBudgetIsRefusedAndNothingChanges) {
    Trigger(res::ID_VIEW_EDIT_NETWORK);
    ASSERT_TRUE(Edit().IsActive());
    QUndoStack& undo = *Edit().GetUndoStack();
    const std::uint64_t step = Recorder().GetCarriedBytes();
    // What one network edit adds: moves of a waypoint by whole units keep the text's length.
    ASSERT_TRUE(Edit().MoveWaypoint(kA, Vector3{5.0f, 4.0f, 0.0f}));
    const std::uint64_t edit = Recorder().GetCarriedBytes() - step;
    ASSERT_GT(edit, std::filesystem::file_size(scene) / 2);

    LeaveRoomFor(edit);
    ASSERT_TRUE(Edit().MoveWaypoint(kA, Vector3{6.0f, 4.0f, 0.0f}));
    EXPECT_EQ(Recorder().GetCarriedBytes(), Recorder().GetBudget());
    const std::size_t journal = JournalSize();
    const std::uint64_t revision = Doc().GetNetworkRevision();
    const int steps = undo.count();
    // The edit, its undo, and a File / Open: none happens, each says why.
    EXPECT_FALSE(Edit().MoveWaypoint(kA, Vector3{7.0f, 4.0f, 0.0f}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("a run file can hold"), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("Open Scenario Folder"), std::string::npos) << problems[0];
    EXPECT_TRUE(Edit().AddWaypoint(Vector3{30.0f, 20.0f, 0.0f}).IsNull());
    Edit().Undo();
    EXPECT_EQ(problems.size(), 3u);
    EXPECT_EQ(undo.count(), steps);
    EXPECT_EQ(undo.index(), steps);
    ExpectDraftIsWorld();
    EXPECT_EQ(Doc().GetNetwork()->GetWaypoint(kA)->m_position.x, 6.0f);

    EXPECT_FALSE(app->OpenDocumentFile(other));
    EXPECT_TRUE(Reported("Open"));
    const std::vector<const cSquadStateMachine*> machines = [&] {
        std::vector<const cSquadStateMachine*> held;
        for (const cSquadEntity* member : Members()) {
            held.push_back(member->m_stateMachine);
        }
        return held;
    }();
    app->OnReloadStateMachines();
    EXPECT_TRUE(Reported("Reload State Machines"));
    for (std::size_t i = 0; i < Members().size(); ++i) {
        EXPECT_EQ(Members()[i]->m_stateMachine, machines[i]);
    }
    EXPECT_EQ(JournalSize(), journal);
    EXPECT_EQ(Doc().GetNetworkRevision(), revision);
    EXPECT_EQ(Recorder().GetCarriedBytes(), Recorder().GetBudget());
    EXPECT_EQ(asked, 0);
    ExpectDraftIsWorld();
    Timer(5);

    // The run at its edge is a run file that reads back and replays.
    const RunFile run = Recorder().MakeRunFile();
    std::string error;
    ASSERT_TRUE(SaveRunFile(Path("edge.trun"), run, error)) << error;
    RunFile read;
    ASSERT_TRUE(LoadRunFile(Path("edge.trun"), read, error)) << error;
    EXPECT_EQ(read, run);

    // Room again (a run continued with a larger budget): the undo goes through and the draft follows.
    LeaveRoomFor(edit);
    Edit().Undo();
    EXPECT_EQ(undo.index(), steps - 1);
    EXPECT_EQ(Doc().GetNetwork()->GetWaypoint(kA)->m_position.x, 5.0f);
    EXPECT_EQ(JournalSize(), journal + 1);
    ExpectDraftIsWorld();

    const RunRebuildResult result = RebuildRun(Doc(), read, read.tickCount, true);
    EXPECT_EQ(result.outcome, RunRebuildResult::Outcome::kDone) << result.message;
}

// A File / Open the run refuses is no file that failed to open: it stays in the recent list.
TEST_F(JournalBudgetTest, ARefusedRecentFileStaysInTheList) {
    ASSERT_TRUE(app->OpenDocumentFile(other));
    ASSERT_GE(app->GetRecentFiles().GetFiles().size(), 1);
    const QStringList files = app->GetRecentFiles().GetFiles();
    const std::size_t journal = JournalSize();
    LeaveRoomFor(0);
    app->OnOpenRecentFile(0);
    EXPECT_TRUE(Reported("Open"));
    EXPECT_EQ(app->GetRecentFiles().GetFiles(), files);
    EXPECT_EQ(JournalSize(), journal);
}

}  // namespace
