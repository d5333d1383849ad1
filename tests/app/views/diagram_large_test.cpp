// A large machine's diagram in the window: its layout read on a worker's thread, the pane painted from
// pictures drawn on another, the current state's red over them; what shows is what a direct drawing shows.
#include <QPainter>
#include <QTest>
#include <fstream>

#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "plx/draw_graph.h"
#include "tests/app/study_support.h"

namespace {

constexpr int kStates = 600;

class DiagramLargeTest : public StudyTest {
protected:
    void StartLargeRing() {
        StartRingMachine(kStates);
        // Ticks only when the test steps, however long the waits for the helper and the pictures take.
        Clock().SetPaused(true);
        // As in the window: nothing waits, and the layout of the start is asked for anew.
        Diagram().SetWaitForLayouts(false);
        Diagram().ClearLayoutCache();
        Diagram().resize(640, 480);
        Steps(3);
        WaitForThePane();
        ASSERT_TRUE(Diagram().GetPaneMessage().isEmpty()) << Diagram().GetPaneMessage().toStdString();
        ASSERT_EQ(Diagram().GetGraph().GetNodes().size(), static_cast<std::size_t>(kStates));
    }
    void Steps(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            ASSERT_TRUE(Clock().Step());
        }
    }
    void WaitForThePane() {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                Client();  // a paint asks for the pictures it lacks
                return !Diagram().IsLayingOut() && !Diagram().ArePicturesPending();
            },
            60000));
    }
    QImage Client() const {
        QImage picture(Diagram().GetClientSize(), QImage::Format_RGB32);
        QPainter painter(&picture);
        Diagram().PaintClient(painter, picture.rect());
        return picture;
    }
    // The same part of the diagram drawn directly, as a small diagram is.
    QImage Direct() const {
        QImage picture(Diagram().GetClientSize(), QImage::Format_RGB32);
        picture.fill(Diagram().palette().color(QPalette::Window));
        QPainter painter(&picture);
        painter.translate(-QPointF(Diagram().GetScrollPosition()));
        painter.scale(Diagram().GetZoom(), Diagram().GetZoom());
        Diagram().PaintDiagram(painter);
        return picture;
    }
    static int Red(const QImage& picture, const QRect& area) {
        int red = 0;
        for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), picture.height() - 1); ++y) {
            for (int x = std::max(area.left(), 0); x <= std::min(area.right(), picture.width() - 1); ++x) {
                const QColor colour = picture.pixelColor(x, y);
                // Reddish: a thin outline zoomed out is red blended with the white around it.
                red += colour.red() > 150 && colour.red() - colour.green() > 80 &&
                               colour.red() - colour.blue() > 80
                           ? 1
                           : 0;
            }
        }
        return red;
    }
    std::string Current() const { return Members()[0]->m_stateMachine->GetCurrentState()->GetName(); }
};

TEST_F(DiagramLargeTest, PaintedFromPicturesItShowsWhatADirectDrawingShows) {
    StartLargeRing();
    // At Fit, and zoomed in far enough for the current state's outline to show its red.
    // At 4 the zoomed drawing is far larger than a picture may be: the picture is of the part in sight.
    for (const double zoom : {0.0, 0.5, 4.0}) {
        if (zoom == 0) {
            Diagram().FitDiagram();
        } else {
            Diagram().SetZoom(zoom, QPoint());
            Diagram().FrameState(Current());
        }
        WaitForThePane();
        const QImage shown = Client();
        const QImage direct = Direct();
        int differ = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                differ += shown.pixel(x, y) != direct.pixel(x, y) ? 1 : 0;
            }
        }
        // The find frame and the map are drawn over both alike or not at all; the rest is one drawing.
        const QRect found = Diagram().GetStateRect(Diagram().GetShownState()).adjusted(-6, -6, 6, 6);
        const QRect map = Diagram().GetOverviewRect().adjusted(-2, -2, 2, 2);
        EXPECT_LE(differ, found.width() * found.height() + map.width() * map.height()) << "zoom " << zoom;
        const QRect current = Diagram().GetCurrentStateRect().translated(-Diagram().GetScrollPosition());
        if (zoom > 0) {
            EXPECT_GT(Red(shown, current), 0) << "zoom " << zoom;
        }
    }
}

TEST_F(DiagramLargeTest, ZoomedInThePictureOfThePartInSightServesUntilThePaneLeavesIt) {
    StartLargeRing();
    Diagram().SetZoom(4, QPoint());
    Diagram().FrameState(Current());
    WaitForThePane();
    // A quarter of a pane further is still within the picture's margin: nothing new is asked for.
    const QSize client = Diagram().GetClientSize();
    Diagram().ScrollToPosition(Diagram().GetScrollPosition() +
                               QPoint(client.width() / 4, client.height() / 4));
    Client();
    EXPECT_FALSE(Diagram().ArePicturesPending());
    // Far away, the map's picture stands in until the picture of that part comes; then the pane shows what
    // a direct drawing shows.
    ASSERT_TRUE(Diagram().FrameState("State300"));  // half the ring away
    const QImage meanwhile = Client();
    EXPECT_TRUE(Diagram().ArePicturesPending());
    WaitForThePane();
    EXPECT_FALSE(Diagram().ArePicturesPending());
    const QImage shown = Client();
    const QImage direct = Direct();
    const QRect map = Diagram().GetOverviewRect().adjusted(-2, -2, 2, 2);
    const QRect found = Diagram()
                            .GetStateRect(Diagram().GetShownState())
                            .translated(-Diagram().GetScrollPosition())
                            .adjusted(-6, -6, 6, 6);
    int differ = 0;
    int stoodIn = 0;
    for (int y = 0; y < direct.height(); ++y) {
        for (int x = 0; x < direct.width(); ++x) {
            const bool over = map.contains(x, y) || found.contains(x, y);
            differ += !over && shown.pixel(x, y) != direct.pixel(x, y) ? 1 : 0;
            stoodIn += !over && meanwhile.pixel(x, y) != direct.pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(stoodIn, 0);  // the stand-in is the map's, blurred, not a drawing of its own
}

TEST_F(DiagramLargeTest, TheRedMovesWithTheCurrentStateOverTheSamePictures) {
    StartLargeRing();
    Diagram().SetZoom(0.5, QPoint());
    Diagram().SetFollow(true);
    WaitForThePane();
    const QRect before = Diagram().GetCurrentStateRect();
    const std::string first = Current();
    const int renders = Diagram().GetOverviewRenders();
    Steps(3);
    ASSERT_NE(Current(), first);
    EXPECT_FALSE(Diagram().IsLayingOut());  // a recolouring: nothing laid out or read again
    // At once the new state's outline stands in red; then its box as the worker draws it. Either way the
    // last state's red is gone, and the picture under it was not drawn again.
    const QPoint scroll = Diagram().GetScrollPosition();
    const QImage meanwhile = Client();
    EXPECT_TRUE(Diagram().ArePicturesPending());
    EXPECT_GT(Red(meanwhile, Diagram().GetCurrentStateRect().translated(-scroll)), 0);
    EXPECT_EQ(Red(meanwhile, before.translated(-scroll)), 0);
    WaitForThePane();
    const QImage shown = Client();
    EXPECT_GT(Red(shown, Diagram().GetCurrentStateRect().translated(-scroll)), 0);
    EXPECT_EQ(Red(shown, before.translated(-scroll)), 0);
    EXPECT_EQ(Diagram().GetOverviewRenders(), renders);
}

}  // namespace
