#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "app/run/window_outputs.h"
#include "app/shell/resources.h"
#include "network/waypoint_network.h"
#include "sim/group.h"
#include "sim/world.h"
#include "tests/app/study_support.h"

namespace {

// An n x n grid three units apart, from (2, 2), each waypoint joined to its four neighbours, every seventh
// edge closed, in two colours; every fifth waypoint is turned and sized apart, and one edge runs across the
// whole grid, so that the pane has figures alike and figures of their own.
std::string Grid(int n) {
    std::ostringstream out;
    const auto id = [](int i) {
        char text[40];
        std::snprintf(text, sizeof text, "{%08X-0000-4000-8000-000000000001}", static_cast<unsigned>(i + 1));
        return std::string(text);
    };
    out << "<waypointnetwork>\n<waypoints>\n" << n * n << "\n";
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            std::vector<int> edges;
            if (j + 1 < n)
                edges.push_back(i * n + j + 1);
            if (j > 0)
                edges.push_back(i * n + j - 1);
            if (i + 1 < n)
                edges.push_back((i + 1) * n + j);
            if (i > 0)
                edges.push_back((i - 1) * n + j);
            if (i == 0 && j == 0)
                edges.push_back(n * n - 1);
            const bool odd = (i * n + j) % 5 == 0;
            out << "<waypoint> <id> " << id(i * n + j) << " </id> <position> " << 2 + 3 * j << ' '
                << 2 + 3 * i << " 0 </position> <orientation> " << (odd ? "0 0 0.38 0.925" : "0 0 0 1")
                << " </orientation> "
                << "<radius> " << (odd ? "0.7" : "0.5") << " </radius> <edges> " << edges.size() << '\n';
            for (std::size_t e = 0; e < edges.size(); ++e) {
                out << "<networkedge> <destination> " << id(edges[e]) << " </destination> <costmodifier> 1 "
                    << "</costmodifier> <open> " << ((i + j + e) % 7 != 0) << " </open> </networkedge>\n";
            }
            out << "</edges> <blinddata> 4 <data> " << ((i + j) % 2 ? "FF000000" : "0000FF00")
                << " </data> </blinddata> </waypoint>\n";
        }
    }
    out << "</waypoints>\n</waypointnetwork>\n<pointsofinterest> 2\n"
        << "<pointofinterest> <id> {C0FFEE00-0000-4000-8000-000000000001} </id> <position> 3 3 0 </position> "
           "<radius> 1 </radius> </pointofinterest>\n"
        << "<pointofinterest> <id> {C0FFEE00-0000-4000-8000-000000000002} </id> <position> " << 3 * n - 2
        << ' ' << 3 * n - 2
        << " 0 </position> <radius> 1 </radius> </pointofinterest>\n</pointsofinterest>\n";
    return out.str();
}

// A double as the float a position holds: beyond the floats' range it is an infinity of its sign, as
// IEEE arithmetic rounds it, rather than a conversion out of range.
float AsFloat(double v) {
    if (std::isnan(v)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    if (std::fabs(v) > static_cast<double>(FLT_MAX)) {
        return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(v);
}

class NetworkPaintTest : public StudyTest {
protected:
    void Settle() {
        Frame().showNormal();
        Frame().resize(1280, 900);
        QApplication::processEvents();
        Clock().SetPaused(true);  // the same moment in every picture
        NetworkView().SetFollow(false);
    }
    void StartGrid(int n) {
        const std::string path = Path("grid.wpn");
        WriteFile(path, Grid(n));
        Start({path, TestData("idle.stm"), TestData("flipping.stm")});
        Settle();
    }
    QImage Paint() const {
        QImage image(NetworkView().GetClientSize(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        NetworkView().PaintClient(painter, image.rect());
        return image;
    }
    // The same part of the world drawn figure by figure, straight onto the picture, as an export draws it.
    QImage PaintOneByOne() const {
        QImage image(NetworkView().GetClientSize(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        const QPointF corner =
            NetworkView().GetVisibleWorldRect().topLeft() * static_cast<double>(CWaypointNetworkView::kScale);
        // The world's picture has its own corner, which lies left of or above the origin when a figure does.
        painter.translate(NetworkView().GetWorldPictureRect().topLeft() - corner.toPoint());
        NetworkView().DrawWorld(painter);
        return image;
    }
};

TEST_F(NetworkPaintTest, AtActualSizeThePaneShowsTheFiguresAsDrawnOneByOne) {
    const struct {
        const char* name;
        bool demo;
    } scenes[] = {{"grid", false}, {"demo", true}};
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.name);
        if (scene.demo) {
            StartDemo(7);
            Settle();
        } else {
            StartGrid(40);
        }
        NetworkView().ActualSize();
        // From the corner, then steps a layer's margin cannot take in, then small steps it can: figures
        // are cut at the layer's rim in every way, and many are copies of ones kept from earlier paints.
        for (const QPoint scroll : {QPoint(0, 0), QPoint(700, 500), QPoint(1403, 911), QPoint(1410, 917),
                                    QPoint(1437, 960), QPoint(37, 1203), QPoint(0, 0)}) {
            NetworkView().ScrollToPosition(scroll);
            const QPoint at = NetworkView().GetScrollPosition();
            const QImage pane = Paint();
            ASSERT_EQ(pane, PaintOneByOne()) << at.x() << "," << at.y();
        }
    }
}

TEST_F(NetworkPaintTest, EveryZoomShowsTheNetworkWhereverThePaneIs) {
    StartGrid(40);
    for (const double zoom : {1.0 / 64, 1.0 / 8, 0.25, 0.5, std::sqrt(0.5), std::sqrt(2.0), 2.0, 8.0, 64.0}) {
        NetworkView().SetZoom(zoom);
        // Halfway along an edge near the middle of the grid, in the middle of the pane.
        const QPointF middle = NetworkView().WorldToViewport(63.5f, 62.0f);
        const QSize client = NetworkView().GetClientSize();
        NetworkView().ScrollToPosition(NetworkView().GetScrollPosition() + middle.toPoint() -
                                       QPoint(client.width() / 2, client.height() / 2));
        const QImage pane = Paint();
        if (zoom <= 8.0) {
            EXPECT_GT(CountColour(pane, pane.rect(), QColor(0, 0, 255)), 0) << zoom;  // a waypoint
        }
        EXPECT_GT(CountColour(pane, pane.rect(), QColor(0, 255, 0)), 0) << zoom;
        // Whatever the pane shows of the grid is drawn: its middle is no white gap.
        const QRect centre(client.width() / 2 - 60, client.height() / 2 - 60, 120, 120);
        EXPECT_LT(CountColour(pane, centre, QColor(255, 255, 255)), centre.width() * centre.height()) << zoom;
    }
}

// A member anywhere a float can be, and beyond: each step of painting, fitting, following, clicking,
// pointing and the snapshot is defined behaviour (the sanitizer build checks every conversion), and the
// program goes on. A member nowhere (not finite) is neither drawn nor found by a click, at the origin or
// anywhere else.
TEST_F(NetworkPaintTest, AMemberFarAwayOrNowhereLeavesEveryStepOfTheViewSound) {
    StartScene();
    Settle();
    cSquadEntity* member = Members()[0];
    cSquadEntity* other = Members()[1];
    NetworkView().ActualSize();
    const auto home = [this] {
        NetworkView().ActualSize();
        NetworkView().SetFollow(false);
        NetworkView().ScrollToPosition({0, 0});
    };
    // The reference: the member far off the pane, another one watched (so no path leads off to it).
    const Vector3 start = member->m_position;
    const auto clickOrigin = [&] {
        Doc().SetWatchedEntity(other);
        home();
        NetworkView().OnLButtonDown(NetworkView().WorldToViewport(0.0f, 0.0f).toPoint());
        return Doc().GetWatchedEntity();
    };
    member->m_position = {1.0e6f, 1.0e6f, 0.0f};
    const cSquadEntity* clickedWithout = clickOrigin();
    Doc().SetWatchedEntity(other);
    home();
    const QImage without = Paint();

    const double cases[] = {1e6,
                            1e12,
                            1e18,
                            1e300,
                            -1e300,
                            DBL_MAX,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (const double v : cases) {
        SCOPED_TRACE(v);
        const Vector3 at{AsFloat(v), AsFloat(v), 0.0f};
        for (const Vector3& position : {at, Vector3{at.x, 5.0f, 0.0f}, Vector3{5.0f, at.y, 0.0f}}) {
            member->m_position = position;
            Doc().SetWatchedEntity(other);
            home();
            EXPECT_EQ(Paint(), without);
            EXPECT_FALSE(NetworkView()
                             .DescribeAt(NetworkView().WorldToViewport(0.0f, 0.0f).toPoint())
                             .contains(QStringLiteral("Squad Member 1")));
            EXPECT_EQ(clickOrigin(), clickedWithout);

            // Watched: followed, fitted and zoomed about.
            Doc().SetWatchedEntity(member);
            for (int command : {res::ID_VIEW_FIT_NETWORK, res::ID_VIEW_ZOOM_IN, res::ID_VIEW_ZOOM_OUT}) {
                Trigger(command);
                EXPECT_FALSE(Paint().isNull());
                const QRectF scene = NetworkView().GetSceneBounds();
                EXPECT_TRUE(std::isfinite(scene.width()) && std::isfinite(scene.height()));
            }
            NetworkView().SetFollow(true);
            for (double zoom : {CWaypointNetworkView::kMinZoom, 1.0, CWaypointNetworkView::kMaxZoom}) {
                NetworkView().SetZoom(zoom);
                NetworkView().FollowWatchedEntity();
                NetworkView().FollowWatchedEntity();
                EXPECT_FALSE(Paint().isNull());
                NetworkView().DescribeAt({10, 10});
                const QPoint scroll = NetworkView().GetScrollPosition();
                EXPECT_GE(scroll.x(), 0);
                EXPECT_GE(scroll.y(), 0);
                EXPECT_GE(NetworkView().GetZoom(), CWaypointNetworkView::kMinZoom);
                EXPECT_LE(NetworkView().GetZoom(), CWaypointNetworkView::kMaxZoom);
            }
            std::string error;
            const std::string snapshot = Path("snapshot.png");
            ASSERT_TRUE(WriteSnapshot(*app, snapshot, error)) << error;
            EXPECT_FALSE(QImage(QString::fromStdString(snapshot)).isNull());
        }
    }
    // Fit Network takes in only what is somewhere: with the member nowhere, the scene is without it.
    member->m_position = start;
    const QRectF scene = NetworkView().GetSceneBounds();
    member->m_position = {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f};
    const QRectF nowhere = NetworkView().GetSceneBounds();
    EXPECT_TRUE(scene.contains(nowhere));
    EXPECT_LT(nowhere.width(), 1e6);
}

}  // namespace
