#pragma once

#include <QImage>
#include <map>
#include <memory>
#include <string>

#include "app/views/scroll_view.h"

namespace plx {
class DrawGraph;
}
class CTrellwickDoc;

// The live diagram of the watched entity's state machine, its current state in red. Rebuilt on every
// "watched entity changed" notice: the machine's DOT text, laid out by CDotLib, read back into a plx graph
// and drawn by plx's graph drawer.
class CSquadMemberStateMachineView : public CScrollView {
public:
    explicit CSquadMemberStateMachineView(QWidget* parent = nullptr);
    ~CSquadMemberStateMachineView() override;

    CTrellwickDoc* GetDocument() const;

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, long hint, void* hintObject) override;
    void OnDraw(QPainter& dc) override;

    const plx::DrawGraph& GetGraph() const { return *m_graph; }
    // How many times the diagram was laid out and read since the view was made.
    int GetRebuildCount() const { return m_rebuilds; }
    // Why the last layout was refused; empty after a successful one.
    const std::string& GetLayoutError() const { return m_layoutError; }

    // The current diagram as the view paints it: white, the size of the drawing's extent; null when empty.
    QImage RenderDiagram() const;
    // The drawing's extent in pixels; empty before the first diagram.
    QSize GetDiagramSize() const;
    void PaintDiagram(QPainter& painter) const;
    // Forgets the layouts kept for diagram texts seen before.
    void ClearLayoutCache();
    std::size_t GetLayoutCacheSize() const { return m_layouts.size(); }

private:
    void Rebuild();
    const std::string* FindLayout(const std::string& text) const;
    const std::string& StoreLayout(const std::string& text, std::string laidOut);

    std::unique_ptr<plx::DrawGraph> m_graph;
    int m_rebuilds = 0;
    std::string m_layoutError;
    std::map<std::string, std::string> m_layouts;  // diagram text -> laid-out text
    std::size_t m_layoutBytes = 0;
};
