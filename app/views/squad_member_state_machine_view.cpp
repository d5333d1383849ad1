#include "app/views/squad_member_state_machine_view.h"

#include <QPainter>
#include <exception>
#include <sstream>

#include "app/document/trellwick_doc.h"
#include "app/layout/dot_lib.h"
#include "app/shell/resources.h"
#include "fsm/squad_state_machine.h"
#include "plx/draw_graph.h"
#include "plx/graph_drawer.h"
#include "plx/qt/painter_surface.h"
#include "sim/squad_entity.h"

CSquadMemberStateMachineView::CSquadMemberStateMachineView(QWidget* parent)
    : CScrollView(parent), m_graph(std::make_unique<plx::DrawGraph>()) {
    setFocusPolicy(Qt::StrongFocus);
}

CSquadMemberStateMachineView::~CSquadMemberStateMachineView() = default;

CTrellwickDoc* CSquadMemberStateMachineView::GetDocument() const {
    return dynamic_cast<CTrellwickDoc*>(CView::GetDocument());
}

void CSquadMemberStateMachineView::OnInitialUpdate() {
    CScrollView::OnInitialUpdate();
    SetScrollSizes(QSize(100, 100));
}

void CSquadMemberStateMachineView::OnUpdate(CView* /*sender*/, long hint, void* /*hintObject*/) {
    if (hint != res::kHintWatchedEntityChanged) {
        return;
    }
    // Called from inside the tick and from selection messages: nothing may escape into the event loop.
    try {
        Rebuild();
    } catch (const std::exception& error) {
        m_layoutError = error.what();
    }
    plx::GraphDrawer drawer;
    const plx::Extent size = drawer.GetSize(*m_graph);
    SetScrollSizes(QSize(size.cx, size.cy));
    Invalidate(true);
}

void CSquadMemberStateMachineView::Rebuild() {
    std::string text;
    const CTrellwickDoc* doc = GetDocument();
    const cSquadEntity* entity = doc != nullptr ? doc->GetWatchedEntity() : nullptr;
    if (entity != nullptr && entity->m_stateMachine != nullptr) {
        entity->m_stateMachine->WriteDot(text);
    }
    const std::string* laidOutText = FindLayout(text);
    if (laidOutText == nullptr && !text.empty()) {
        CDotLib dotLib;
        if (dotLib.Execute(text)) {
            laidOutText = &StoreLayout(text, std::string(dotLib.GetResult(), dotLib.GetResultLength()));
        } else {
            m_layoutError = dotLib.GetError();
        }
    }
    // A text the layout refuses keeps the diagram in place; no machine at all shows none.
    if (laidOutText != nullptr || text.empty()) {
        m_layoutError.clear();
        std::istringstream in(laidOutText != nullptr ? *laidOutText : std::string());
        m_graph->Read(in);
        ++m_rebuilds;
    }
}

const std::string* CSquadMemberStateMachineView::FindLayout(const std::string& text) const {
    const auto it = m_layouts.find(text);
    return it != m_layouts.end() ? &it->second : nullptr;
}

const std::string& CSquadMemberStateMachineView::StoreLayout(const std::string& text, std::string laidOut) {
    // The diagram text carries no values, only which state is current, so a machine has as many texts as
    // states and the same text always lays out the same way. Keeping the layouts spares Graphviz (which
    // takes its time over large machines) every change after the first visit of a state.
    constexpr std::size_t kMaxBytes = std::size_t{16} << 20;
    if (m_layoutBytes + text.size() + laidOut.size() > kMaxBytes) {
        ClearLayoutCache();
    }
    m_layoutBytes += text.size() + laidOut.size();
    return m_layouts.insert_or_assign(text, std::move(laidOut)).first->second;
}

void CSquadMemberStateMachineView::ClearLayoutCache() {
    m_layouts.clear();
    m_layoutBytes = 0;
}

void CSquadMemberStateMachineView::PaintDiagram(QPainter& painter) const {
    plx::GraphDrawer drawer;
    const plx::Extent size = drawer.GetSize(*m_graph);
    if (size.cx <= 0 || size.cy <= 0) {
        return;
    }
    // White under the drawing's own extent only; the rest of the pane keeps the window background.
    painter.fillRect(QRect(0, 0, size.cx, size.cy), Qt::white);
    plx::PainterSurface surface(painter);
    drawer.Draw(surface, *m_graph);
}

QSize CSquadMemberStateMachineView::GetDiagramSize() const {
    plx::GraphDrawer drawer;
    const plx::Extent size = drawer.GetSize(*m_graph);
    return size.cx > 0 && size.cy > 0 ? QSize(size.cx, size.cy) : QSize();
}

QImage CSquadMemberStateMachineView::RenderDiagram() const {
    plx::GraphDrawer drawer;
    const plx::Extent size = drawer.GetSize(*m_graph);
    if (size.cx <= 0 || size.cy <= 0) {
        return {};
    }
    QImage picture(size.cx, size.cy, QImage::Format_RGB32);
    QPainter painter(&picture);
    PaintDiagram(painter);
    return picture;
}

void CSquadMemberStateMachineView::OnDraw(QPainter& dc) {
    // The painter already stands at the scroll position and Qt's backing store is the off-screen bitmap, so
    // the drawer paints straight into it. Whatever of the drawing area the diagram does not cover (all of it
    // before the first diagram) shows the window background.
    dc.fillRect(QRect(QPoint(0, 0), GetTotalSize()), palette().color(QPalette::Window));
    PaintDiagram(dc);
}
