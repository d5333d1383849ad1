#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QObject;
class QPainter;
namespace plx {
class DrawGraph;
}

// The whole of a laid-out graph as the diagram pane draws it: white under the drawing's extent, smoothed
// edges and text, plx's drawer.
void PaintDiagramGraph(QPainter& painter, plx::DrawGraph& graph);

// Pictures of a large diagram, drawn on a thread of their own from a graph of their own (read from the
// same laid-out text, never recoloured), so that the window's thread only copies and scales them. Each kind
// of picture keeps one request: a newer one replaces one not yet begun. A picture is handed to `deliver`
// on the thread of `receiver`, through its event loop; the destructor waits for a picture under way and
// nothing is delivered after it.
class CDiagramPictures {
public:
    // In the order they are drawn when several wait: the map, the current state's box, the drawing.
    enum Kind { kOverview, kPatch, kZoomed };
    struct Request {
        Kind kind = kZoomed;
        std::string key;                             // the layout text of the diagram
        std::shared_ptr<const std::string> laidOut;  // the helper's text for it
        double scale = 1;                            // picture pixels per drawing pixel
        QPoint origin;                               // the picture's corner in the scaled drawing
        QSize size;                                  // the picture's size
        std::string red;                             // the state drawn red in it (kPatch)
    };
    using Deliver = std::function<void(const Request& request, const QImage& picture)>;

    CDiagramPictures(QObject* receiver, Deliver deliver);
    ~CDiagramPictures();
    CDiagramPictures(const CDiagramPictures&) = delete;
    CDiagramPictures& operator=(const CDiagramPictures&) = delete;

    void Ask(Request request);

private:
    void Run();

    QObject* m_receiver;
    Deliver m_deliver;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<Kind, Request> m_pending;
    bool m_stop = false;
    std::string m_graphKey;  // what m_graph was read from; touched by the worker only
    std::unique_ptr<plx::DrawGraph> m_graph;
    std::thread m_worker;
};
