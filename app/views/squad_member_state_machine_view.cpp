#include "app/views/squad_member_state_machine_view.h"
#include "app/document/error_stream.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPromise>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <sstream>
#include <string_view>

#include "app/document/trellwick_doc.h"
#include "app/document/view_hints.h"
#include "app/views/diagram_pictures.h"
#include "fsm/dot_text.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "layout/layout_service.h"
#include "plx/color.h"
#include "plx/draw_graph.h"
#include "plx/graph_drawer.h"
#include "plx/qt/painter_surface.h"
#include "sim/squad_entity.h"

namespace {

// The current state's mark in the diagram text: the end of its state line. A text has it once or not at all.
constexpr std::string_view kCurrentMark = "[color=red];\n";
constexpr std::string_view kRed = "[color=red]";

// The text to lay out for `text`: the same without its current state's mark, since the mark changes nothing
// of the layout, only one node's colour, which the drawing can change without Graphviz. False (and the text
// as it is) when there is no one mark to take out.
bool WithoutCurrentState(const std::string& text, std::string& layoutText) {
    layoutText = text;
    const std::size_t mark = text.find(kCurrentMark);
    if (mark == std::string::npos || text.find(kCurrentMark, mark + 1) != std::string::npos) {
        return false;
    }
    layoutText.erase(mark, kRed.size());
    return true;
}

// A laid-out text this long (some 300 states) is read on a worker's thread: reading it takes a frame or more.
constexpr std::size_t kReadAside = std::size_t{1} << 18;
// A machine this large takes seconds to lay out: the pane says how far it has got and how to stop.
constexpr std::size_t kLargeMachine = 300;
// The whole machine may take this long in the helper (sfdp lays out 4,000 states in a few seconds; the rest
// is room for a busy machine).
constexpr std::chrono::milliseconds kWholeMachineTime{60000};
constexpr std::string_view kCancelledReason = "the layout was cancelled";

layout::LayoutServiceOptions DiagramLayoutOptions() {
    layout::LayoutServiceOptions options;
    options.timeLimit = kWholeMachineTime;
    return options;
}

// One step of the zoom commands, and the wheel's: a notch (120) zooms by the same step.
constexpr double kZoomStep = 1.25;
constexpr double kWheelNotch = 120.0;

// A number of a layout attribute, bounded to what a picture can hold; false when it is none.
bool ReadLayoutNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && std::isfinite(value) && std::fabs(value) < 1e7;
}

// The node's box in layout points, from its "pos" and its "width" and "height" (inches).
bool NodeBox(const plx::Node& node, double& x, double& y, double& halfWidth, double& halfHeight) {
    const plx::AttribList& attributes = node.GetAttributes();
    const std::string pos = attributes.Get("pos");
    const std::size_t comma = pos.find(',');
    double width = 0;
    double height = 0;
    if (comma == std::string::npos || !ReadLayoutNumber(pos.c_str(), x) ||
        !ReadLayoutNumber(pos.c_str() + comma + 1, y) ||
        !ReadLayoutNumber(attributes.Get("width").c_str(), width) ||
        !ReadLayoutNumber(attributes.Get("height").c_str(), height)) {
        return false;
    }
    halfWidth = std::fabs(width) * 36;
    halfHeight = std::fabs(height) * 36;
    return true;
}

}  // namespace

CSquadMemberStateMachineView::CSquadMemberStateMachineView(QWidget* parent)
    : CScrollView(parent),
      m_graph(std::make_unique<plx::DrawGraph>()),
      m_layouts(std::make_unique<layout::LayoutService>(DiagramLayoutOptions())),
      m_progress(new QTimer(this)),
      m_reading(new QFutureWatcher<std::shared_ptr<ReadDiagram>>(this)) {
    setFocusPolicy(Qt::StrongFocus);
    connect(m_reading, &QFutureWatcherBase::finished, this, [this] { TakeReadDiagram(); });
    m_progress->setInterval(1000);
    connect(m_progress, &QTimer::timeout, this, [this] {
        if (IsLayingOut()) {
            Invalidate(false);
        } else {
            m_progress->stop();
        }
    });
    // Answers come on the helper's thread; the view takes them on its own, in the event loop.
    m_layouts->SetNotifier([this] {
        QMetaObject::invokeMethod(
            this, [this] { TakeLayoutAnswers(); }, Qt::QueuedConnection);
    });
}

CSquadMemberStateMachineView::~CSquadMemberStateMachineView() {
    m_pictures.reset();  // waits for a picture under way; none is handed over after
    m_layouts->SetNotifier(nullptr);
    m_layouts.reset();  // ends the helper, a layout in progress with it
}

CTrellwickDoc* CSquadMemberStateMachineView::GetDocument() const {
    return dynamic_cast<CTrellwickDoc*>(CView::GetDocument());
}

void CSquadMemberStateMachineView::OnInitialUpdate() {
    CScrollView::OnInitialUpdate();
    SetScrollSizes(QSize(100, 100));
    // The pane stays empty until the first notice, but the watched machine is laid out already, so that its
    // diagram is there the moment that notice comes. Asked from the event loop, once start-up is over: by
    // then a run that will never show the diagram has said so, and no helper is started for it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const CTrellwickDoc* doc = GetDocument();
            const cSquadEntity* entity = doc != nullptr ? doc->GetWatchedEntity() : nullptr;
            if (m_layoutsWanted && entity != nullptr && entity->m_stateMachine != nullptr) {
                std::string layoutText;
                const std::string text = DiagramText(*entity->m_stateMachine);
                WithoutCurrentState(text, layoutText);
                if (!m_layouts->FindCached(layoutText)) {
                    m_layouts->Request(std::move(layoutText));
                }
            }
        },
        Qt::QueuedConnection);
}

void CSquadMemberStateMachineView::SetLayoutsWanted(bool wanted) {
    if (wanted == m_layoutsWanted) {
        return;
    }
    m_layoutsWanted = wanted;
    if (wanted && m_wantedText != m_shownText) {
        try {
            Rebuild();
        } catch (const std::exception& error) {
            m_layoutError = error.what();
        }
        Refresh();
    }
}

void CSquadMemberStateMachineView::OnUpdate(CView* /*sender*/, long hint, void* /*hintObject*/) {
    if (hint != hints::kWatchedEntityChanged) {
        return;
    }
    // Called from inside the tick and from selection messages: nothing may escape into the event loop.
    try {
        Rebuild();
    } catch (const std::exception& error) {
        m_layoutError = error.what();
    }
    Refresh();
}

void CSquadMemberStateMachineView::Rebuild() {
    std::string text;
    const CTrellwickDoc* doc = GetDocument();
    const cSquadEntity* entity = doc != nullptr ? doc->GetWatchedEntity() : nullptr;
    m_wantedMachine = entity != nullptr ? entity->m_stateMachine : nullptr;
    m_wantedStates = 0;
    m_wantedTransitions = 0;
    if (m_wantedMachine != nullptr) {
        text = DiagramText(*m_wantedMachine);
        m_wantedStates = m_wantedMachine->GetStates().size();
        for (const auto& state : m_wantedMachine->GetStates()) {
            m_wantedTransitions += state->GetTransitions().size();
        }
    }
    // One layout per machine: the text without its current state is laid out, and the current state is
    // drawn red into that layout.
    m_wantedRed.clear();
    if (WithoutCurrentState(text, m_wantedText) && m_wantedMachine->GetCurrentState() != nullptr) {
        m_wantedRed = m_wantedMachine->GetCurrentState()->GetName();
    }
    m_layoutError.clear();
    if (!m_cancelledText.empty() && m_cancelledText != m_wantedText) {
        m_cancelledText.clear();
    }
    if (text.empty()) {
        ShowEmpty();  // no machine at all shows none
    } else if (m_wantedText == m_shownText) {
        Recolour();  // the same layout, another current state
        ++m_rebuilds;
    } else if (auto cached = m_layouts->FindCached(m_wantedText)) {
        Show(cached);
    } else if (!m_layoutsWanted) {
        // Kept as the text wanted, to be laid out if the diagram is wanted again.
    } else if (m_waitForLayouts) {
        Show(m_layouts->LayOutAndWait(m_wantedText));
    } else if (m_wantedText == m_cancelledText) {
        m_layoutError = kCancelledReason;  // until the machine changes or is watched anew
    } else if (m_pendingId == 0 || m_pendingText != m_wantedText) {
        // What was asked for before is still laid out, after this, into the cache.
        m_pendingId = m_layouts->Request(m_wantedText);
        m_pendingText = m_wantedText;
        m_layingOutSince.start();
        if (m_wantedStates > kLargeMachine) {
            m_progress->start();
        }
    }
}

std::string CSquadMemberStateMachineView::DiagramText(const cStateMachine& machine) const {
    std::string text;
    if (!m_focus) {
        machine.WriteDot(text);
        return text;
    }
    const bool squad = dynamic_cast<const cSquadStateMachine*>(&machine) != nullptr;
    AppendNeighbourhood(text, machine.GetStates(), machine.GetCurrentState().get(), m_focusDepth,
                        kMaxFocusStates, squad ? kSquadDiagram : kPlainDiagram);
    return text;
}

void CSquadMemberStateMachineView::CancelLayout() {
    if (m_pendingId == 0) {
        return;
    }
    m_layouts->Abandon(m_pendingId);
    m_pendingId = 0;
    m_progress->stop();
    if (m_pendingText == m_wantedText) {
        m_cancelledText = m_wantedText;
        m_layoutError = kCancelledReason;
    }
    m_pendingText.clear();
    Refresh();
}

void CSquadMemberStateMachineView::SetFocus(bool on) {
    if (on == m_focus) {
        return;
    }
    KeepPlace();
    m_focus = on;
    OnUpdate(nullptr, hints::kWatchedEntityChanged, nullptr);
}

void CSquadMemberStateMachineView::SetFocusDepth(int depth) {
    depth = std::clamp(depth, 1, kMaxFocusDepth);
    if (depth == m_focusDepth) {
        return;
    }
    m_focusDepth = depth;
    if (m_focus) {
        OnUpdate(nullptr, hints::kWatchedEntityChanged, nullptr);
    }
}

void CSquadMemberStateMachineView::TakeLayoutAnswers() {
    for (const layout::LayoutAnswer& answer : m_layouts->TakeAnswers()) {
        // Anything else answers a text no longer wanted; the cache keeps it.
        if (answer.id != m_pendingId || m_pendingId == 0) {
            continue;
        }
        m_pendingId = 0;
        m_pendingText.clear();
        if (*answer.dot == m_wantedText) {
            try {
                Show(answer.result);
            } catch (const std::exception& error) {
                m_layoutError = error.what();
            }
            Refresh();
        }
    }
}

void CSquadMemberStateMachineView::WaitForLayout() {
    if (m_pendingId != 0) {
        // Joins the layout in progress for the text; its answer in the queue is then not needed.
        const auto result = m_layouts->LayOutAndWait(m_pendingText);
        m_layouts->Cancel(m_pendingId);
        m_pendingId = 0;
        if (m_pendingText == m_wantedText) {
            Show(result);
        }
        m_pendingText.clear();
        Refresh();
    }
    // A large answer is read aside, by now or before: that read is waited for too.
    if (!m_readingText.empty()) {
        m_reading->waitForFinished();
        TakeReadDiagram();
    }
}

void CSquadMemberStateMachineView::Show(const std::shared_ptr<const layout::LayoutResult>& result) {
    if (!result->laidOut) {
        // A text the layout refuses keeps the diagram in place (pictures and exports still have it); the pane
        // says why there is no new one.
        m_layoutError = result->text;
        if (m_waitForLayouts && m_reportedError != m_layoutError) {
            ErrorMessage() << layout::DiagramFailureText(m_layoutError) << '\n';
            m_reportedError = m_layoutError;
        }
        return;
    }
    m_layoutError.clear();
    if (!m_waitForLayouts && result->text.size() > kReadAside) {
        if (m_readingText != m_wantedText) {
            // The diagram shown stays until the worker has read the new one; a read for a text no longer
            // wanted when it ends is dropped.
            m_readingText = m_wantedText;
            auto promise = std::make_shared<QPromise<std::shared_ptr<ReadDiagram>>>();
            m_reading->setFuture(promise->future());
            QThreadPool::globalInstance()->start([promise, text = m_wantedText, result] {
                promise->start();
                std::shared_ptr<ReadDiagram> read;
                try {
                    read = Read(text, result->text);
                    read->laidOut = std::shared_ptr<const std::string>(result, &result->text);
                } catch (const std::exception& error) {
                    // Nothing may escape a worker's thread: the failure goes to the pane as a reason.
                    read = std::make_shared<ReadDiagram>();
                    read->text = text;
                    read->error = error.what();
                }
                promise->addResult(std::move(read));
                promise->finish();
            });
        }
        return;
    }
    const std::shared_ptr<ReadDiagram> read = Read(m_wantedText, result->text);
    Take(*read);
}

void CSquadMemberStateMachineView::TakeReadDiagram() {
    const std::shared_ptr<ReadDiagram> read =
        m_reading->future().resultCount() > 0 ? m_reading->future().result() : nullptr;
    if (read == nullptr || read->text != m_readingText) {
        return;  // a watcher handed another future since
    }
    m_readingText.clear();
    if (read->text != m_wantedText) {
        return;
    }
    if (read->graph == nullptr) {
        m_layoutError = read->error;  // the diagram shown stays, as after a refused layout
    } else {
        Take(*read);
    }
    Refresh();
}

void CSquadMemberStateMachineView::Take(ReadDiagram& read) {
    if (m_wantedText != m_shownText && !m_focus) {
        // A machine shown before comes back as it was left; another keeps the pane's zoom and scroll.
        KeepPlace();
        const auto place = m_places.find(m_wantedText);
        if (place != m_places.end()) {
            m_zoom = place->second.zoom;
            m_handScrolled = place->second.handScrolled;
            m_placeToRestore = place->second.scroll;
        }
    }
    // The graph taken out is freed aside too: a large one takes as long to free as to read.
    std::shared_ptr<plx::DrawGraph> old(std::move(m_graph));
    m_graph = std::move(read.graph);
    if (old->GetNodes().size() > kLargeMachine) {
        QThreadPool::globalInstance()->start([old] {});
    }
    old.reset();
    m_stateBoxes = std::move(read.boxes);
    m_stateIndex = std::move(read.index);
    m_shownLaidOut = std::move(read.laidOut);
    m_shownText = m_wantedText;
    m_shownRed.clear();
    if (!m_foundState.empty() && GetStateRect(m_foundState).isEmpty()) {
        m_foundState.clear();
    }
    Recolour();
    m_shownMachine = m_wantedMachine;
    ++m_rebuilds;
}

void CSquadMemberStateMachineView::Recolour() {
    if (m_shownRed == m_wantedRed) {
        return;
    }
    // As Graphviz draws a node with color=red: outline (and any fill) red, the label as it was.
    constexpr plx::Color kRedColour = plx::MakeColor(255, 0, 0);
    if (!m_shownRed.empty()) {
        m_graph->RecolorNode(m_shownRed, {});
    }
    if (!m_wantedRed.empty()) {
        m_graph->RecolorNode(m_wantedRed, {kRedColour, kRedColour, std::nullopt});
    }
    m_shownRed = m_wantedRed;
}

void CSquadMemberStateMachineView::ShowEmpty() {
    // Nothing to read: an empty text is no graph, and the reader would say so on the standard error stream.
    m_graph = std::make_unique<plx::DrawGraph>();
    m_stateBoxes.clear();
    m_stateIndex.clear();
    m_shownLaidOut.reset();
    m_shownText.clear();
    m_shownRed.clear();
    m_shownMachine = nullptr;
    ++m_rebuilds;
}

void CSquadMemberStateMachineView::Refresh() {
    plx::GraphDrawer drawer;
    const plx::Extent size = drawer.GetSize(*m_graph);
    ++m_ownScrolls;
    SetScrollSizes(ZoomedSize(QSize(size.cx, size.cy)));
    if (m_placeToRestore) {
        ScrollToPosition(*m_placeToRestore);
        m_placeToRestore.reset();
    }
    --m_ownScrolls;
    if (m_shownText != m_followedText || m_shownRed != m_followedRed) {
        FollowCurrentState();
    }
    Invalidate(true);
}

QSize CSquadMemberStateMachineView::ZoomedSize(const QSize& size) const {
    if (m_zoom == 1) {
        return size;
    }
    // Up to the pixel that shows the drawing's last part; a hair over a whole pixel is rounding.
    return QSize(static_cast<int>(std::ceil(size.width() * m_zoom - 1e-6)),
                 static_cast<int>(std::ceil(size.height() * m_zoom - 1e-6)));
}

void CSquadMemberStateMachineView::KeepPlace() {
    // A neighbourhood is laid out anew for every state; only the whole machine has a place to come back to.
    if (m_shownText.empty() || m_focus) {
        return;
    }
    // Machines come and go with reloads; a few dozen places are as many as anyone goes back to.
    if (m_places.size() >= 64 && m_places.count(m_shownText) == 0) {
        m_places.erase(m_places.begin());
    }
    m_places[m_shownText] = Place{m_zoom, GetScrollPosition(), m_handScrolled};
}

void CSquadMemberStateMachineView::SetZoom(double zoom, const QPoint& anchor) {
    if (!std::isfinite(zoom)) {
        return;
    }
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    const QPointF drawingPoint = QPointF(GetScrollPosition() + anchor) / m_zoom;
    m_zoom = zoom;
    const QSize size = GetDiagramSize();
    ++m_ownScrolls;
    SetScrollSizes(ZoomedSize(size.isEmpty() ? QSize(100, 100) : size));
    ScrollToPosition((drawingPoint * m_zoom).toPoint() - anchor);
    --m_ownScrolls;
    Invalidate(true);
}

void CSquadMemberStateMachineView::ZoomIn() {
    SetZoom(m_zoom * kZoomStep, QRect(QPoint(0, 0), GetClientSize()).center());
}

void CSquadMemberStateMachineView::ZoomOut() {
    SetZoom(m_zoom / kZoomStep, QRect(QPoint(0, 0), GetClientSize()).center());
}

void CSquadMemberStateMachineView::FitDiagram() {
    const QSize size = GetDiagramSize();
    const QSize client = GetClientSize();
    if (size.isEmpty() || client.isEmpty()) {
        return;
    }
    SetZoom(std::min(static_cast<double>(client.width()) / size.width(),
                     static_cast<double>(client.height()) / size.height()),
            QPoint(0, 0));
    ++m_ownScrolls;
    ScrollToPosition(QPoint(0, 0));
    --m_ownScrolls;
}

void CSquadMemberStateMachineView::ActualSize() {
    SetZoom(1, QPoint(0, 0));
}

void CSquadMemberStateMachineView::SetFollow(bool on) {
    m_follow = on;
    if (on) {
        m_handScrolled = false;
        FollowCurrentState();
    }
}

QRect CSquadMemberStateMachineView::GetCurrentStateRect() const {
    return GetStateRect(m_shownRed);
}

QRect CSquadMemberStateMachineView::GetStateRect(const std::string& name) const {
    const auto it = name.empty() ? m_stateIndex.end() : m_stateIndex.find(name);
    if (it == m_stateIndex.end()) {
        return {};
    }
    const QRectF& box = m_stateBoxes[it->second].box;
    return QRectF(box.topLeft() * m_zoom, box.bottomRight() * m_zoom).toAlignedRect();
}

bool CSquadMemberStateMachineView::ShowState(const QString& text) {
    if (text.isEmpty() || !GetPaneMessage().isEmpty()) {
        return false;
    }
    const std::vector<std::string> found = FindStates(text);
    return !found.empty() && FrameState(found.front());
}

std::shared_ptr<CSquadMemberStateMachineView::ReadDiagram> CSquadMemberStateMachineView::Read(
    std::string text, const std::string& laidOut) {
    auto read = std::make_shared<ReadDiagram>();
    read->text = std::move(text);
    read->graph = std::make_unique<plx::DrawGraph>();
    std::istringstream in(laidOut);
    read->graph->Read(in);
    plx::GraphDrawer drawer;
    drawer.GetSize(*read->graph);  // reads the bounding box the device positions are measured from
    for (const plx::Node* node : read->graph->GetNodes()) {
        double x = 0;
        double y = 0;
        double halfWidth = 0;
        double halfHeight = 0;
        if (!NodeBox(*node, x, y, halfWidth, halfHeight)) {
            continue;
        }
        const auto corner = [&drawer](double cornerX, double cornerY) {
            const plx::Point point = drawer.ToDevice(static_cast<std::int32_t>(std::lround(cornerX)),
                                                     static_cast<std::int32_t>(std::lround(cornerY)));
            return QPointF(point.x, point.y);
        };
        std::string name = node->GetAttributes().Get("_plx_id");
        // The first node of a name wins, as the walk over the nodes found it before.
        if (read->index.emplace(name, read->boxes.size()).second) {
            read->boxes.push_back({std::move(name), QRectF(corner(x - halfWidth, y - halfHeight),
                                                           corner(x + halfWidth, y + halfHeight))
                                                        .normalized()});
        }
    }
    return read;
}

std::string CSquadMemberStateMachineView::StateAt(const QPoint& point) const {
    if (!GetPaneMessage().isEmpty() || GetOverviewRect().contains(point)) {
        return {};
    }
    const QPointF drawingPoint = QPointF(GetScrollPosition() + point) / m_zoom;
    for (const StateBox& state : m_stateBoxes) {
        const QPointF centre = state.box.center();
        const double rx = std::max(state.box.width() / 2, 1.0);
        const double ry = std::max(state.box.height() / 2, 1.0);
        // Within the node's ellipse (the squad machines' shape); a box's corners are near enough.
        const double dx = (drawingPoint.x() - centre.x()) / rx;
        const double dy = (drawingPoint.y() - centre.y()) / ry;
        if (dx * dx + dy * dy <= 1) {
            return state.name;
        }
    }
    return {};
}

std::vector<std::string> CSquadMemberStateMachineView::FindStates(const QString& text) const {
    std::vector<std::string> found;
    if (m_shownMachine == nullptr || m_shownMachine != m_wantedMachine) {
        return found;
    }
    for (const auto& state : m_shownMachine->GetStates()) {
        const QString name = QString::fromStdString(state->GetName());
        if (!text.isEmpty() && name.contains(text, Qt::CaseInsensitive)) {
            found.push_back(state->GetName());
        }
    }
    return found;
}

bool CSquadMemberStateMachineView::FrameState(const std::string& name) {
    const QRect state = GetStateRect(name);
    if (state.isEmpty()) {
        return false;
    }
    m_foundState = name;
    ++m_ownScrolls;
    ScrollToPosition(state.center() - QRect(QPoint(0, 0), GetClientSize()).center());
    --m_ownScrolls;
    // Looked at on purpose: following the current state would take the pane away from it at once.
    m_handScrolled = true;
    Invalidate(false);
    return true;
}

QString CSquadMemberStateMachineView::ShowFoundState(const QString& text, int index) {
    const std::vector<std::string> found = FindStates(text);
    if (index < 0 || static_cast<std::size_t>(index) >= found.size()) {
        return {};
    }
    const std::string& name = found[static_cast<std::size_t>(index)];
    if (FrameState(name) || !m_focus) {
        return {};
    }
    // Not in the neighbourhood shown: an earlier match's frame would point at the wrong state.
    m_foundState.clear();
    Invalidate(false);
    return QString::fromLatin1(kOutsideFocus);
}

void CSquadMemberStateMachineView::SetOverviewWanted(bool on) {
    m_overviewWanted = on;
    Invalidate(false);
}

QRect CSquadMemberStateMachineView::GetOverviewRect() const {
    if (!m_overviewWanted || !GetPaneMessage().isEmpty()) {
        return {};
    }
    const QSize drawing = GetDiagramSize();
    const QSize client = GetClientSize();
    if (drawing.isEmpty() || client.isEmpty()) {
        return {};
    }
    const QSize zoomed = ZoomedSize(drawing);
    if (zoomed.width() <= client.width() && zoomed.height() <= client.height()) {
        return {};  // everything in sight already
    }
    // At most a third of the pane each way, so that the map never hides what it helps to find.
    constexpr int kMargin = 8;
    const double most[2] = {std::min(200.0, client.width() / 3.0), std::min(150.0, client.height() / 3.0)};
    if (most[0] < 24 || most[1] < 24) {
        return {};  // a pane too small for a map that could be read
    }
    const double scale = std::min(most[0] / drawing.width(), most[1] / drawing.height());
    const QSize size(std::max(4, static_cast<int>(std::lround(drawing.width() * scale))),
                     std::max(4, static_cast<int>(std::lround(drawing.height() * scale))));
    return QRect(QPoint(client.width() - size.width() - kMargin, client.height() - size.height() - kMargin),
                 size);
}

QRect CSquadMemberStateMachineView::GetOverviewSeenRect() const {
    const QRect map = GetOverviewRect();
    if (map.isEmpty()) {
        return {};
    }
    const QSize drawing = GetDiagramSize();
    const double sx = static_cast<double>(map.width()) / drawing.width();
    const double sy = static_cast<double>(map.height()) / drawing.height();
    const QRectF seen(QPointF(GetScrollPosition()) / m_zoom, QSizeF(GetClientSize()) / m_zoom);
    const QRectF inMap(map.x() + seen.x() * sx, map.y() + seen.y() * sy, seen.width() * sx,
                       seen.height() * sy);
    return inMap.intersected(QRectF(map)).toAlignedRect();
}

void CSquadMemberStateMachineView::CentreOnOverview(const QPoint& point) {
    const QRect map = GetOverviewRect();
    if (map.isEmpty()) {
        return;
    }
    const QSize drawing = GetDiagramSize();
    const QPointF inMap(std::clamp(point.x(), map.left(), map.right()) - map.x(),
                        std::clamp(point.y(), map.top(), map.bottom()) - map.y());
    const QPointF drawingPoint(inMap.x() * drawing.width() / map.width(),
                               inMap.y() * drawing.height() / map.height());
    // The user's own placing, as a drag of the scroll bars would be: following leaves the pane there.
    ScrollToPosition((drawingPoint * m_zoom).toPoint() - QRect(QPoint(0, 0), GetClientSize()).center());
}

void CSquadMemberStateMachineView::PaintOverview(QPainter& dc) {
    const QRect map = GetOverviewRect();
    if (map.isEmpty()) {
        return;
    }
    if ((m_overview.isNull() || m_overviewOf != m_shownText) && m_shownLaidOut != nullptr &&
        m_picturesFailedFor != m_shownText) {
        // A large diagram's map is drawn by the worker; until it comes, the frame stands empty.
        if (m_overviewAskedOf != m_shownText) {
            const QSize drawing = GetDiagramSize();
            const double scale = std::min(1.0, 400.0 / std::max(drawing.width(), drawing.height()));
            CDiagramPictures::Request request;
            request.kind = CDiagramPictures::kOverview;
            request.key = m_shownText;
            request.laidOut = m_shownLaidOut;
            request.scale = scale;
            request.size = QSize(std::max(1, static_cast<int>(std::ceil(drawing.width() * scale))),
                                 std::max(1, static_cast<int>(std::ceil(drawing.height() * scale))));
            m_overviewAskedOf = m_shownText;
            Pictures().Ask(std::move(request));
        }
    } else if (m_overview.isNull() || m_overviewOf != m_shownText) {
        // Drawn once per layout, a few hundred pixels across, and only scaled on every repaint after. The
        // current state's red is left out: it moves on without the picture being drawn again.
        const QSize drawing = GetDiagramSize();
        const double scale = std::min(1.0, 400.0 / std::max(drawing.width(), drawing.height()));
        m_overview =
            QImage(std::max(1, static_cast<int>(std::ceil(drawing.width() * scale))),
                   std::max(1, static_cast<int>(std::ceil(drawing.height() * scale))), QImage::Format_RGB32);
        m_overview.fill(Qt::white);
        const std::string red = m_shownRed;
        if (!red.empty()) {
            m_graph->RecolorNode(red, {});
        }
        {
            QPainter picture(&m_overview);
            picture.scale(scale, scale);
            PaintDiagram(picture);
        }
        if (!red.empty()) {
            constexpr plx::Color kRedColour = plx::MakeColor(255, 0, 0);
            m_graph->RecolorNode(red, {kRedColour, kRedColour, std::nullopt});
        }
        m_overviewOf = m_shownText;
        ++m_overviewRenders;
    }
    dc.save();
    dc.translate(GetScrollPosition());
    dc.setRenderHint(QPainter::SmoothPixmapTransform, true);
    dc.setRenderHint(QPainter::Antialiasing, true);
    dc.setPen(QPen(palette().color(QPalette::Dark), 1));
    dc.setBrush(Qt::white);
    dc.drawRect(QRectF(map).adjusted(-1.5, -1.5, 1.5, 1.5));
    if (m_overviewOf == m_shownText) {
        dc.drawImage(QRectF(map), m_overview);
    }
    const auto current = m_stateIndex.find(m_shownRed);
    if (current != m_stateIndex.end()) {
        const QSize drawing = GetDiagramSize();
        const QPointF centre = m_stateBoxes[current->second].box.center();
        const QPointF at(map.x() + centre.x() * map.width() / drawing.width(),
                         map.y() + centre.y() * map.height() / drawing.height());
        dc.setPen(Qt::NoPen);
        dc.setBrush(QColor(255, 0, 0));
        dc.drawEllipse(at, 3, 3);
    }
    // The part in sight: the find frame's blue, lightly filled, so that it shows over any drawing.
    dc.setPen(QPen(QColor(0, 120, 215), 1.5));
    dc.setBrush(QColor(0, 120, 215, 40));
    dc.drawRect(QRectF(GetOverviewSeenRect()).adjusted(0.5, 0.5, -0.5, -0.5));
    dc.restore();
}

CDiagramPictures& CSquadMemberStateMachineView::Pictures() {
    if (m_pictures == nullptr) {
        m_pictures = std::make_unique<CDiagramPictures>(
            this, [this](const CDiagramPictures::Request& request, const QImage& picture) {
                if (request.key != m_shownText) {
                    return;  // of a diagram no longer shown
                }
                if (picture.isNull()) {
                    m_picturesFailedFor = request.key;  // drawn directly from now on
                    Invalidate(false);
                    return;
                }
                if (request.kind == CDiagramPictures::kOverview) {
                    m_overview = picture;
                    m_overviewOf = request.key;
                    ++m_overviewRenders;
                } else if (request.kind == CDiagramPictures::kPatch) {
                    m_redPatch = picture;
                    m_redPatchOf = request.key;
                    m_redPatchState = request.red;
                    m_redPatchZoom = request.scale;
                } else {
                    m_zoomed = picture;
                    m_zoomedScale = request.scale;
                    m_zoomedRegion = QRect(request.origin, request.size);
                    m_zoomedOf = request.key;
                }
                Invalidate(false);
            });
    }
    return *m_pictures;
}

bool CSquadMemberStateMachineView::ArePicturesPending() const {
    if (m_picturesFailedFor == m_shownText) {
        return false;
    }
    const bool overview = m_overviewAskedOf == m_shownText && m_overviewOf != m_shownText;
    const bool zoomed =
        m_zoomedAskedOf == m_shownText && (m_zoomedOf != m_shownText || m_zoomedScale != m_zoomedAskedScale ||
                                           m_zoomedRegion != m_zoomedAskedRegion);
    const bool patch = m_redPatchAskedOf == m_shownText && !m_shownRed.empty() &&
                       m_redPatchAskedState == m_shownRed &&
                       (m_redPatchOf != m_shownText || m_redPatchState != m_shownRed ||
                        m_redPatchZoom != m_redPatchAskedZoom);
    return !m_shownText.empty() && (overview || zoomed || patch);
}

bool CSquadMemberStateMachineView::PaintFromPictures(QPainter& dc) {
    // A picture holds at most this many pixels: the whole zoomed drawing while it is no larger (zoomed out,
    // at Fit), else the part in sight with a margin around it.
    constexpr double kMostPicturePixels = 16.0 * 1024 * 1024;
    if (m_shownLaidOut == nullptr || m_picturesFailedFor == m_shownText) {
        return false;
    }
    const QSize zoomed = ZoomedSize(GetDiagramSize());
    if (zoomed.isEmpty()) {
        return false;
    }
    const QRect drawing(QPoint(0, 0), zoomed);
    const QSize client = GetClientSize();
    const QRect seen = QRect(GetScrollPosition(), client).intersected(drawing);
    const bool whole = static_cast<double>(zoomed.width()) * zoomed.height() <= kMostPicturePixels;
    QRect region = drawing;
    if (!whole) {
        // A pane's width and height of margin each way where that fits, so that following and scrolling
        // stay within the picture for a while; half of it, or none, where it would not.
        for (const double margin : {1.0, 0.5, 0.0}) {
            const int dx = static_cast<int>(client.width() * margin);
            const int dy = static_cast<int>(client.height() * margin);
            region = seen.adjusted(-dx, -dy, dx, dy).intersected(drawing);
            if (static_cast<double>(region.width()) * region.height() <= kMostPicturePixels) {
                break;
            }
        }
    }
    if (region.isEmpty()) {
        return false;  // nothing of the drawing in sight (a pane of no size)
    }
    const bool have = m_zoomedOf == m_shownText && m_zoomedScale == m_zoom && m_zoomedRegion.contains(seen);
    if (!have && (m_zoomedAskedOf != m_shownText || m_zoomedAskedScale != m_zoom ||
                  !m_zoomedAskedRegion.contains(seen))) {
        CDiagramPictures::Request request;
        request.kind = CDiagramPictures::kZoomed;
        request.key = m_shownText;
        request.laidOut = m_shownLaidOut;
        request.scale = m_zoom;
        request.origin = region.topLeft();
        request.size = region.size();
        m_zoomedAskedOf = m_shownText;
        m_zoomedAskedScale = m_zoom;
        m_zoomedAskedRegion = region;
        Pictures().Ask(std::move(request));
    }
    dc.save();
    if (have) {
        dc.drawImage(m_zoomedRegion.topLeft(), m_zoomed);
    } else {
        // Until the picture at this zoom and place comes: the map's picture scaled, and what the last one
        // at this zoom has of the part in sight; a moment of blur rather than a stalled window, since
        // drawing even a little of a large machine directly walks all of it.
        dc.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QRectF all(QPointF(0, 0), QSizeF(zoomed));
        const bool last = m_zoomedOf == m_shownText && !m_zoomed.isNull();
        if (last && m_zoomedRegion.size() == zoomed && m_zoomedScale != m_zoom) {
            dc.drawImage(all, m_zoomed);  // the whole drawing at another zoom
        } else if (m_overviewOf == m_shownText && !m_overview.isNull()) {
            dc.drawImage(all, m_overview);
        } else {
            dc.fillRect(all, Qt::white);
        }
        if (last && m_zoomedScale == m_zoom) {
            dc.drawImage(m_zoomedRegion.topLeft(), m_zoomed);
        }
    }
    dc.restore();
    // The pictures have no red: the current state's box is drawn red over them, in a small picture of its
    // own that the worker draws with whatever else reaches into that box, so that it looks as a whole
    // drawing would; until it comes, a red ellipse on the state's outline stands in.
    const QRect red = GetCurrentStateRect();
    if (!red.isEmpty()) {
        const QRect patch = red.adjusted(-3, -3, 3, 3);
        const bool patchHere = m_redPatchOf == m_shownText && m_redPatchState == m_shownRed &&
                               m_redPatchZoom == m_zoom && m_redPatch.size() == patch.size();
        if (patchHere) {
            dc.drawImage(patch.topLeft(), m_redPatch);
        } else {
            if (m_redPatchAskedOf != m_shownText || m_redPatchAskedState != m_shownRed ||
                m_redPatchAskedZoom != m_zoom) {
                CDiagramPictures::Request request;
                request.kind = CDiagramPictures::kPatch;
                request.key = m_shownText;
                request.laidOut = m_shownLaidOut;
                request.scale = m_zoom;
                request.origin = patch.topLeft();
                request.size = patch.size();
                request.red = m_shownRed;
                m_redPatchAskedOf = m_shownText;
                m_redPatchAskedState = m_shownRed;
                m_redPatchAskedZoom = m_zoom;
                Pictures().Ask(std::move(request));
            }
            dc.save();
            dc.setRenderHint(QPainter::Antialiasing, true);
            dc.setPen(QPen(QColor(255, 0, 0), std::max(1.0, m_zoom)));
            dc.setBrush(Qt::NoBrush);
            dc.drawEllipse(QRectF(red).adjusted(0.5, 0.5, -0.5, -0.5));
            dc.restore();
        }
    }
    return true;
}

void CSquadMemberStateMachineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && GetOverviewRect().contains(event->position().toPoint())) {
        m_draggingOverview = true;
        CentreOnOverview(event->position().toPoint());
        event->accept();
        return;
    }
    CScrollView::mousePressEvent(event);
}

void CSquadMemberStateMachineView::mouseMoveEvent(QMouseEvent* event) {
    if (m_draggingOverview && (event->buttons() & Qt::LeftButton) != 0) {
        CentreOnOverview(event->position().toPoint());
        event->accept();
        return;
    }
    m_draggingOverview = false;
    CScrollView::mouseMoveEvent(event);
}

void CSquadMemberStateMachineView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_draggingOverview && event->button() == Qt::LeftButton) {
        m_draggingOverview = false;
        event->accept();
        return;
    }
    CScrollView::mouseReleaseEvent(event);
}

void CSquadMemberStateMachineView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && IsLayingOut()) {
        CancelLayout();
        event->accept();
        return;
    }
    CScrollView::keyPressEvent(event);
}

void CSquadMemberStateMachineView::FollowCurrentState() {
    m_followedText = m_shownText;
    m_followedRed = m_shownRed;
    // A headless run's pictures show the pane where it stands, as they always have: following is for a
    // person watching.
    if (!m_follow || m_handScrolled || m_waitForLayouts) {
        return;
    }
    const QRect state = GetCurrentStateRect();
    const QRect seen(GetScrollPosition(), GetClientSize());
    if (state.isEmpty() || seen.contains(state)) {
        return;
    }
    // Out of sight, the state comes to the middle of the pane, so that its neighbours show too.
    ++m_ownScrolls;
    ScrollToPosition(state.center() - QRect(QPoint(0, 0), GetClientSize()).center());
    --m_ownScrolls;
}

void CSquadMemberStateMachineView::wheelEvent(QWheelEvent* event) {
    if ((event->modifiers() & Qt::ControlModifier) == 0) {
        CScrollView::wheelEvent(event);
        return;
    }
    const double notches = event->angleDelta().y() / kWheelNotch;
    if (notches != 0) {
        SetZoom(m_zoom * std::pow(kZoomStep, std::clamp(notches, -8.0, 8.0)), event->position().toPoint());
    }
    event->accept();
}

bool CSquadMemberStateMachineView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is the change of scale since its last event.
            const double factor = 1 + std::clamp(gesture->value(), -0.9, 4.0);
            SetZoom(m_zoom * factor, gesture->position().toPoint());
            return true;
        }
    }
    return CScrollView::viewportEvent(event);
}

void CSquadMemberStateMachineView::scrollContentsBy(int dx, int dy) {
    if (m_ownScrolls == 0) {
        m_handScrolled = true;  // the user, or a restored window, placed the pane
    }
    CScrollView::scrollContentsBy(dx, dy);
}

void CSquadMemberStateMachineView::resizeEvent(QResizeEvent* event) {
    // A smaller pane may pull the scroll position in; that is no placing by hand.
    ++m_ownScrolls;
    CScrollView::resizeEvent(event);
    --m_ownScrolls;
}

QString CSquadMemberStateMachineView::MachineName() const {
    const CTrellwickDoc* doc = GetDocument();
    if (doc == nullptr || doc->GetLeader() == nullptr) {
        return QStringLiteral("the state machine");
    }
    const bool leader = doc->GetWatchedEntity() == doc->GetLeader();
    const std::string& file =
        leader ? doc->GetScenarioFiles().leaderMachine : doc->GetScenarioFiles().memberMachine;
    return QFileInfo(QString::fromLocal8Bit(file.c_str())).fileName();
}

QString CSquadMemberStateMachineView::GetPaneMessage() const {
    if (!m_layoutError.empty()) {
        return QString::fromStdString(layout::DiagramFailureText(m_layoutError));
    }
    if (IsLayingOut() && m_shownMachine != m_wantedMachine) {
        QString message = QStringLiteral("Laying out %1\u2026").arg(MachineName());
        if (m_wantedStates > kLargeMachine) {
            message += QStringLiteral("\n%1 states and %2 transitions, %3 s so far. Esc cancels.")
                           .arg(m_wantedStates)
                           .arg(m_wantedTransitions)
                           .arg(m_layingOutSince.isValid() ? m_layingOutSince.elapsed() / 1000 : 0);
        }
        return message;
    }
    return {};
}

void CSquadMemberStateMachineView::ClearLayoutCache() {
    KeepPlace();
    m_layouts->ClearCache();
    // The layout shown is one of those kept: the next notice lays the machine out again.
    m_shownText.clear();
    m_shownRed.clear();
}

std::size_t CSquadMemberStateMachineView::GetLayoutCacheSize() const {
    return m_layouts->GetCacheSize();
}

void CSquadMemberStateMachineView::PaintDiagram(QPainter& painter) const {
    PaintDiagramGraph(painter, *m_graph);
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
    const QString message = GetPaneMessage();
    if (message.isEmpty()) {
        if (!PaintFromPictures(dc)) {
            dc.save();
            if (m_zoom != 1) {
                dc.scale(m_zoom, m_zoom);
            }
            PaintDiagram(dc);
            dc.restore();
        }
        const QRect found = GetStateRect(m_foundState);
        if (!found.isEmpty()) {
            dc.setPen(QPen(QColor(0, 120, 215), 3));
            dc.setBrush(Qt::NoBrush);
            dc.drawRect(found.adjusted(-4, -4, 4, 4));
        }
        PaintOverview(dc);
        return;
    }
    // In sight whatever the scrolling, in place of a diagram that is not (or no longer) the one wanted.
    const QSize client = GetClientSize();
    const QRect area(GetScrollPosition() + QPoint(8, 8), QSize(std::max(client.width() - 16, 100), 400));
    dc.fillRect(QRect(GetScrollPosition(), client), palette().color(QPalette::Window));
    dc.setPen(palette().color(QPalette::WindowText));
    dc.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, message);
}
