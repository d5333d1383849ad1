#pragma once

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/views/scroll_view.h"

namespace plx {
class DrawGraph;
}
namespace layout {
class LayoutService;
struct LayoutResult;
}  // namespace layout
class QTimer;
class CDiagramPictures;
class CTrellwickDoc;
class cStateMachine;

// The live diagram of the watched entity's state machine, its current state in red. Rebuilt on every
// "watched entity changed" notice: the machine's DOT text, laid out by the layout helper, read back into a
// plx graph and drawn by plx's graph drawer.
//
// The window never waits for a layout. A text laid out before is shown at once; otherwise the view asks the
// helper and goes on drawing the last diagram of the same machine (or "Laying out <machine>…" for a machine
// it has not shown yet) until the answer for the text it wants now arrives; an answer for a text it no longer
// wants is only kept for later. A headless run waits for each layout instead (SetWaitForLayouts), so that
// its pictures are those of the moment they are taken.
class CSquadMemberStateMachineView : public CScrollView {
public:
    explicit CSquadMemberStateMachineView(QWidget* parent = nullptr);
    ~CSquadMemberStateMachineView() override;

    CTrellwickDoc* GetDocument() const;

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, long hint, void* hintObject) override;
    void OnDraw(QPainter& dc) override;

    const plx::DrawGraph& GetGraph() const { return *m_graph; }
    // How many times the diagram was brought up to date since the view was made: a layout read, or the
    // current state recoloured in the layout already shown.
    int GetRebuildCount() const { return m_rebuilds; }
    // Why the layout of the text wanted now failed; empty otherwise.
    const std::string& GetLayoutError() const { return m_layoutError; }
    // What the pane shows in place of a diagram: "Laying out …" while waiting for a machine not shown yet,
    // "The diagram could not be laid out: …" after a failure; empty while it shows the diagram.
    QString GetPaneMessage() const;

    // Headless: every layout is waited for (at most the time limit) and a failure is also written to the
    // standard error stream.
    void SetWaitForLayouts(bool wait) { m_waitForLayouts = wait; }
    // A diagram nobody will see (a headless run that takes no picture) asks the helper for nothing, so that
    // no helper is started for it; wanted again, the diagram of the moment is laid out.
    void SetLayoutsWanted(bool wanted);
    // True while the view waits for the helper's answer for the text it wants, or reads a large answer.
    bool IsLayingOut() const { return m_pendingId != 0 || !m_readingText.empty(); }
    // Waits for that answer (at most the time limit) and shows it; for pictures that must show the diagram of
    // the moment. Returns at once when nothing is pending.
    void WaitForLayout();

    // The current diagram as the view paints it: white, the size of the drawing's extent; null when empty.
    QImage RenderDiagram() const;
    // The drawing's extent in pixels; empty before the first diagram.
    QSize GetDiagramSize() const;
    void PaintDiagram(QPainter& painter) const;
    // Forgets the layouts kept for diagram texts seen before, the one shown too (the drawing stays until the
    // next notice lays the machine out again).
    void ClearLayoutCache();
    std::size_t GetLayoutCacheSize() const;
    layout::LayoutService& GetLayoutService() const { return *m_layouts; }

    // The pane's zoom of the drawing, 1 being the drawing's own size (pictures and exports are always at 1).
    static constexpr double kMinZoom = 1.0 / 16;
    static constexpr double kMaxZoom = 16;
    double GetZoom() const { return m_zoom; }
    // Zooms (bounded) so that the drawing's point under `anchor`, in client coordinates, stays under it.
    void SetZoom(double zoom, const QPoint& anchor);
    void ZoomIn();
    void ZoomOut();
    // The whole diagram in the pane, as large as that allows within the bounds.
    void FitDiagram();
    void ActualSize();

    // Following: whenever the current state changes, the pane scrolls it into sight, unless the pane was
    // scrolled by anything but the view itself since; turning it on again brings it back in sight.
    void SetFollow(bool on);
    bool IsFollowing() const { return m_follow; }
    // The current state's shape in the pane's drawing area at the present zoom; empty when there is none.
    QRect GetCurrentStateRect() const;
    // The first state, in the machine's order, whose name holds `text` (in any case), framed and brought to
    // the middle of the pane as FrameState does; false when the diagram shown has none.
    bool ShowState(const QString& text);
    // The shape of the state `name` likewise; empty when the diagram shown has no such state.
    QRect GetStateRect(const std::string& name) const;
    // The state under `point` (in the pane's client coordinates); empty over anything else.
    std::string StateAt(const QPoint& point) const;

    // Focus: the pane shows only the current state and the states within `depth` transitions of it (1 to
    // 4), laid out on their own and following the current state; the whole machine is one SetFocus away.
    static constexpr int kMaxFocusDepth = 4;
    // A hub's neighbourhood is cut to the nearest this many states, so that it still lays out at once.
    static constexpr std::size_t kMaxFocusStates = 60;
    void SetFocus(bool on);
    bool IsFocused() const { return m_focus; }
    void SetFocusDepth(int depth);
    int GetFocusDepth() const { return m_focusDepth; }

    // Finding a state of the machine shown: the names of its states that contain `text` (in any letter
    // case), in the machine's order, those outside a focus view's neighbourhood too; FrameState marks one
    // (a blue frame) and brings it to the pane's middle.
    std::vector<std::string> FindStates(const QString& text) const;
    bool FrameState(const std::string& name);
    const std::string& GetShownState() const { return m_foundState; }
    // The Find field's way: frames the match at `index` of FindStates(text). A match outside the focus
    // view stays unframed and the note says so (the pane keeps the view the user chose; the whole machine
    // is one toggle away); empty when it was framed.
    QString ShowFoundState(const QString& text, int index);
    static constexpr const char* kOutsideFocus = "outside the focus view";

    // The overview: while the drawing is larger than the pane, a small map of the whole diagram in the
    // pane's lower right corner, with a frame around the part in sight; a click or a drag in it brings
    // that part to the middle. On unless turned off; it hides whenever everything fits.
    void SetOverviewWanted(bool on);
    bool IsOverviewWanted() const { return m_overviewWanted; }
    // Where the map stands in the client area; empty while it is not shown.
    QRect GetOverviewRect() const;
    // The part in sight as the map frames it, in client coordinates; empty while the map is not shown.
    QRect GetOverviewSeenRect() const;
    // How often the map's picture was drawn: once per layout shown, however often the pane repaints.
    int GetOverviewRenders() const { return m_overviewRenders; }
    // A large diagram (one whose layout is read aside) is painted from pictures drawn on a worker's thread:
    // the whole drawing zoomed out, the part in sight with a margin zoomed in. True while one asked for has
    // not come.
    bool ArePicturesPending() const;

    // Ends the layout the pane waits for (Esc in the pane); the machine is not laid out again until its
    // text changes or it is watched anew.
    void CancelLayout();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Zoom and scroll of a machine's diagram, kept while another is shown.
    struct Place {
        double zoom = 1;
        QPoint scroll;
        bool handScrolled = false;
    };
    void KeepPlace();
    void FollowCurrentState();
    // Every state's box in the drawing at zoom 1, read once per layout shown, so that finding, following
    // and the point under the pointer cost nothing like a walk over every node's attributes.
    struct StateBox {
        std::string name;
        QRectF box;
    };
    // A layout's text read into a graph with its states' boxes: on the window's thread for a small
    // diagram, on a worker's for a large one, whose reading would stall the window for a frame or more.
    struct ReadDiagram {
        std::string text;  // the layout text wanted, the key of what was read
        std::unique_ptr<plx::DrawGraph> graph;
        std::vector<StateBox> boxes;
        std::map<std::string, std::size_t> index;
        // The helper's text, kept for the pictures when read aside.
        std::shared_ptr<const std::string> laidOut;
        std::string error;  // why there is no graph (graph null)
    };
    static std::shared_ptr<ReadDiagram> Read(std::string text, const std::string& laidOut);
    void Take(ReadDiagram& read);
    void TakeReadDiagram();
    void PaintOverview(QPainter& dc);
    // Paints the diagram from the worker's pictures, the current state's red on top; false where the
    // diagram is drawn directly (a small one, or one the worker could not draw).
    bool PaintFromPictures(QPainter& dc);
    CDiagramPictures& Pictures();
    // Brings the drawing's point under `point` of the map (client coordinates) to the middle of the pane.
    void CentreOnOverview(const QPoint& point);
    QSize ZoomedSize(const QSize& size) const;

    void Rebuild();
    void TakeLayoutAnswers();
    void Show(const std::shared_ptr<const layout::LayoutResult>& result);
    void Recolour();
    void ShowEmpty();
    void Refresh();
    QString MachineName() const;
    std::string DiagramText(const cStateMachine& machine) const;

    std::unique_ptr<plx::DrawGraph> m_graph;
    std::unique_ptr<layout::LayoutService> m_layouts;
    bool m_waitForLayouts = false;
    bool m_layoutsWanted = true;
    int m_rebuilds = 0;
    std::string m_layoutError;
    std::string m_reportedError;  // the last failure written to the error stream, so each is written once
    // The text to lay out wanted now and the state to draw red in it; the same of the diagram shown; the
    // request under way (0: none) and its text; the machines wanted and shown.
    std::string m_wantedText;
    std::string m_wantedRed;
    std::string m_shownText;
    std::string m_shownRed;
    std::uint64_t m_pendingId = 0;
    std::string m_pendingText;
    const cStateMachine* m_wantedMachine = nullptr;
    const cStateMachine* m_shownMachine = nullptr;

    double m_zoom = 1;
    bool m_follow = true;
    bool m_handScrolled = false;
    int m_ownScrolls = 0;  // > 0 while the view moves the scroll bars itself
    std::string m_followedText;
    std::string m_followedRed;
    std::map<std::string, Place> m_places;  // by the layout text of the machine
    std::optional<QPoint> m_placeToRestore;

    bool m_focus = false;
    int m_focusDepth = 2;
    std::string m_foundState;
    std::string m_cancelledText;  // the text whose layout the user cancelled
    std::size_t m_wantedStates = 0;
    std::size_t m_wantedTransitions = 0;
    QElapsedTimer m_layingOutSince;
    QTimer* m_progress = nullptr;  // repaints the pane's "Laying out" line while a layout runs

    std::vector<StateBox> m_stateBoxes;               // in the graph's order
    std::map<std::string, std::size_t> m_stateIndex;  // name -> place in m_stateBoxes
    // The large layout being read aside, and the text it is of (empty: none).
    QFutureWatcher<std::shared_ptr<ReadDiagram>>* m_reading = nullptr;
    std::string m_readingText;

    bool m_overviewWanted = true;
    bool m_draggingOverview = false;
    QImage m_overview;         // the whole drawing, small, without the current state's red
    std::string m_overviewOf;  // the layout text m_overview was drawn of
    int m_overviewRenders = 0;
    std::string m_overviewAskedOf;

    std::unique_ptr<CDiagramPictures> m_pictures;       // made on first need
    std::shared_ptr<const std::string> m_shownLaidOut;  // set while the diagram shown is a large one
    QImage m_zoomed;  // the drawing at m_zoomedScale, the part m_zoomedRegion of it, from the worker
    double m_zoomedScale = 0;
    QRect m_zoomedRegion;
    std::string m_zoomedOf;
    double m_zoomedAskedScale = 0;
    QRect m_zoomedAskedRegion;
    std::string m_zoomedAskedOf;
    std::string m_picturesFailedFor;  // a layout text the worker could not draw: drawn directly
    QImage m_redPatch;                // the current state's box drawn over the pictures
    std::string m_redPatchOf;
    std::string m_redPatchState;
    double m_redPatchZoom = 0;
    std::string m_redPatchAskedOf;
    std::string m_redPatchAskedState;
    double m_redPatchAskedZoom = 0;
};
