// On a screen of two or three device pixels to a pixel the pane copies its kept figures too: what it shows
// is still, pixel for pixel, the figures drawn one by one at that density.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <sstream>

#include "tests/app/study_support.h"

namespace {

// An n x n grid three units apart, joined to its right and lower neighbours, every fifth waypoint turned
// and larger, every seventh edge closed: figures alike, and figures of their own.
std::string TurnedGrid(int n) {
    std::ostringstream out;
    const auto id = [](int i) {
        char text[40];
        std::snprintf(text, sizeof text, "{%08X-0000-4000-8000-0000000000D1}", static_cast<unsigned>(i + 1));
        return std::string(text);
    };
    out << "<waypointnetwork>\n<waypoints>\n" << n * n << "\n";
    for (int i = 0; i < n * n; ++i) {
        std::vector<int> edges;
        if ((i + 1) % n != 0)
            edges.push_back(i + 1);
        if (i + n < n * n)
            edges.push_back(i + n);
        const bool odd = i % 5 == 0;
        out << "<waypoint> <id> " << id(i) << " </id> <position> " << 2 + 3 * (i % n) << ' ' << 2 + 3 * (i / n)
            << " 0 </position> <orientation> " << (odd ? "0 0 0.38 0.925" : "0 0 0 1") << " </orientation> <radius> "
            << (odd ? "0.7" : "0.5") << " </radius> <edges> " << edges.size() << '\n';
        for (std::size_t e = 0; e < edges.size(); ++e) {
            out << "<networkedge> <destination> " << id(edges[e]) << " </destination> <costmodifier> 1 "
                << "</costmodifier> <open> " << ((i + e) % 7 != 0) << " </open> </networkedge>\n";
        }
        out << "</edges> <blinddata> 4 <data> " << (i % 2 ? "FF000000" : "0000FF00")
            << " </data> </blinddata> </waypoint>\n";
    }
    out << "</waypoints>\n</waypointnetwork>\n";
    return out.str();
}

class NetworkDensityTest : public StudyTest {
protected:
    void StartGrid() {
        const std::string path = Path("grid.wpn");
        WriteFile(path, TurnedGrid(30));
        Start({path, TestData("idle.stm"), TestData("flipping.stm")});
        Frame().showNormal();
        Frame().resize(1280, 900);
        QApplication::processEvents();
        Clock().SetPaused(true);
        NetworkView().SetFollow(false);
        NetworkView().ActualSize();
    }
    QImage Blank(int ratio) const {
        QImage image(NetworkView().GetClientSize() * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        return image;
    }
    QImage Paint(int ratio) const {
        QImage image = Blank(ratio);
        QPainter painter(&image);
        NetworkView().PaintClient(painter, QRect(QPoint(0, 0), NetworkView().GetClientSize()));
        return image;
    }
    QImage PaintOneByOne(int ratio) const {
        QImage image = Blank(ratio);
        QPainter painter(&image);
        const QPointF corner =
            NetworkView().GetVisibleWorldRect().topLeft() * static_cast<double>(CWaypointNetworkView::kScale);
        painter.translate(NetworkView().GetWorldPictureRect().topLeft() - corner.toPoint());
        NetworkView().DrawWorld(painter);
        return image;
    }
};

TEST_F(NetworkDensityTest, AtTwiceAndThreeTimesTheDensityThePaneShowsTheFiguresAsDrawnOneByOne) {
    StartGrid();
    for (const int ratio : {2, 3}) {
        // From the corner, a step past the kept layer, a small step inside it, and back: figures are cut
        // at the layer's rim, and most are copies of ones kept from earlier paints.
        for (const QPoint scroll : {QPoint(0, 0), QPoint(700, 500), QPoint(707, 509), QPoint(0, 0)}) {
            NetworkView().ScrollToPosition(scroll);
            const QPoint at = NetworkView().GetScrollPosition();
            ASSERT_EQ(Paint(ratio), PaintOneByOne(ratio)) << "ratio " << ratio << " at " << at.x() << "," << at.y();
        }
    }
}

}  // namespace
