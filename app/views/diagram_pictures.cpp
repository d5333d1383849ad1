#include "app/views/diagram_pictures.h"

#include <QObject>
#include <QPainter>
#include <sstream>

#include "plx/color.h"
#include "plx/draw_graph.h"
#include "plx/graph_drawer.h"
#include "plx/qt/painter_surface.h"

void PaintDiagramGraph(QPainter& painter, plx::DrawGraph& graph) {
    plx::GraphDrawer drawer;
    const plx::Extent size = drawer.GetSize(graph);
    if (size.cx <= 0 || size.cy <= 0) {
        return;
    }
    // White under the drawing's own extent only; the rest of the pane keeps the window background.
    painter.fillRect(QRect(0, 0, size.cx, size.cy), Qt::white);
    // Smoothed edges, as Graphviz's own pictures have them: curves and arrow heads read far better zoomed
    // out, and fills keep their pure colours inside, so the current state's red is still exact.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    plx::PainterSurface surface(painter);
    drawer.Draw(surface, graph);
}

CDiagramPictures::CDiagramPictures(QObject* receiver, Deliver deliver)
    : m_receiver(receiver), m_deliver(std::move(deliver)), m_worker([this] { Run(); }) {}

CDiagramPictures::~CDiagramPictures() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void CDiagramPictures::Ask(Request request) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Kind kind = request.kind;
        m_pending[kind] = std::move(request);
    }
    m_wake.notify_all();
}

void CDiagramPictures::Run() {
    for (;;) {
        Request request;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
            if (m_stop) {
                return;
            }
            // The overview first: it stands in for everything else until the rest is drawn.
            request = std::move(m_pending.begin()->second);
            m_pending.erase(m_pending.begin());
        }
        if (request.laidOut == nullptr || request.size.isEmpty()) {
            continue;
        }
        QImage picture;
        try {
            if (m_graph == nullptr || m_graphKey != request.key) {
                m_graphKey.clear();
                m_graph = std::make_unique<plx::DrawGraph>();
                std::istringstream in(*request.laidOut);
                m_graph->Read(in);
                m_graphKey = request.key;
            }
            // A picture too large for the memory at hand comes out null, as one that failed: the receiver
            // draws directly then.
            picture = QImage(request.size, QImage::Format_RGB32);
            if (!picture.isNull()) {
                // The current state as the pane draws it, red in this one picture only.
                constexpr plx::Color kRed = plx::MakeColor(255, 0, 0);
                if (!request.red.empty()) {
                    m_graph->RecolorNode(request.red, {kRed, kRed, std::nullopt});
                }
                picture.fill(Qt::white);
                {
                    QPainter painter(&picture);
                    painter.translate(-request.origin);
                    painter.scale(request.scale, request.scale);
                    PaintDiagramGraph(painter, *m_graph);
                }
                if (!request.red.empty()) {
                    m_graph->RecolorNode(request.red, {});
                }
            }
        } catch (const std::exception&) {
            // Nothing may escape the thread; a null picture says the drawing failed.
            picture = QImage();
            m_graph.reset();
            m_graphKey.clear();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) {
            return;
        }
        // Posted while the receiver is sure to be there: its owner destroys this object first.
        QMetaObject::invokeMethod(
            m_receiver, [deliver = m_deliver, request, picture] { deliver(request, picture); },
            Qt::QueuedConnection);
    }
}
