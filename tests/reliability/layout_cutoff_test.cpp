// Layout text that stops short, as a layout library that dies halfway or a truncated pipe would hand it over:
// the reader keeps what it completed and says why it stopped, the drawer paints that part, and the next good
// layout read into the same graph replaces it completely, round after round, in flat memory.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <sstream>
#include <string>
#include <vector>

#include "app/document/trellwick_doc.h"
#include "app/layout/dot_lib.h"
#include "fsm/squad_state_machine.h"
#include "plx/draw_graph.h"
#include "plx/graph_drawer.h"
#include "plx/qt/painter_surface.h"
#include "sim/squad_entity.h"
#include "tests/app/app_test_support.h"
#include "tests/reliability/memory_probe.h"

namespace {

// The laid-out diagram of the demonstration's watched member, exactly as the diagram view gets it.
std::string MemberLayout() {
    CTrellwickDoc doc;
    CTrellwickDoc::ScenarioFiles files;
    files.network = ProgramData("demo.wpn");
    files.leaderMachine = ProgramData("SquadLeader.stm");
    files.memberMachine = ProgramData("SquadMember.stm");
    doc.SetScenarioFiles(files);
    if (!doc.NewDocument() || doc.GetWatchedEntity() == nullptr ||
        doc.GetWatchedEntity()->m_stateMachine == nullptr) {
        return {};
    }
    std::string dot;
    doc.GetWatchedEntity()->m_stateMachine->WriteDot(dot);
    CDotLib layout;
    if (!layout.Execute(dot)) {
        return {};
    }
    return std::string(layout.GetResult(), layout.GetResultLength());
}

int Paint(plx::DrawGraph& graph) {
    plx::GraphDrawer drawer;
    const plx::Extent size = drawer.GetSize(graph);
    if (size.cx <= 0 || size.cy <= 0 || size.cx > 4000 || size.cy > 4000) {
        return 0;
    }
    QImage image(size.cx, size.cy, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    plx::PainterSurface surface(painter);
    drawer.Draw(surface, graph);
    return size.cx * size.cy;
}

TEST(LayoutCutOffTest, EveryCutKeepsWhatWasReadAndTheNextLayoutReplacesIt) {
    const std::string layout = MemberLayout();
    ASSERT_GT(layout.size(), 200u);

    plx::DrawGraph full;
    {
        std::istringstream in(layout);
        ASSERT_TRUE(full.Read(in));
    }
    std::vector<plx::DrawInfo*> fullInfos;
    full.CollectDrawInfos(fullInfos);

    // The reader reports every refused text on the error stream; a few hundred of them say nothing new here.
    testing::internal::CaptureStderr();
    plx::DrawGraph graph;
    MemoryFigure early;
    int cuts = 0;
    int refused = 0;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t cut = 1; cut < layout.size(); cut += 13) {
            {
                std::istringstream in(layout.substr(0, cut));
                refused += !graph.Read(in);
            }
            std::vector<plx::DrawInfo*> infos;
            graph.CollectDrawInfos(infos);
            EXPECT_LE(infos.size(), fullInfos.size()) << "cut at " << cut;
            Paint(graph);

            std::istringstream again(layout);
            ASSERT_TRUE(graph.Read(again)) << "after the cut at " << cut;
            infos.clear();
            graph.CollectDrawInfos(infos);
            ASSERT_EQ(infos.size(), fullInfos.size()) << "after the cut at " << cut;
            ++cuts;
        }
        if (round == 0) {
            early = MeasureMemory();
        }
    }
    const std::string reports = testing::internal::GetCapturedStderr();
    const MemoryFigure late = MeasureMemory();

    // Almost every cut leaves the text unfinished; the reader said so for each of them.
    EXPECT_GT(refused, cuts * 9 / 10);
    EXPECT_FALSE(reports.empty());
    EXPECT_LT(late.heapBytes, early.heapBytes + 256 * 1024)
        << "heap grew from " << early.heapBytes << " to " << late.heapBytes << " bytes";
}

}  // namespace
