#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSvgRenderer>
#include <filesystem>

#include "app/document/state_machine_reload.h"
#include "app/shell/picture_export.h"
#include "app/shell/resources.h"
#include "network/waypoint_network.h"
#include "tests/app/study_support.h"

namespace {

// Red as the SVG renderer smooths it: mostly red, little of the others.
int CountReddish(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            // The comparison adds 1 or 0. A pure red edge blended half with white is about (255,
            // 128, 128) and is not counted, so faint fringes do not add up to an outline.
            count += c.red() > 200 && c.green() < 100 && c.blue() < 100;
        }
    }
    return count;
}

class ExportTest : public StudyTest {
protected:
    // The export commands write where the test says, and note whether the clock stood still meanwhile.
    void Export(int command, const std::string& name) {
        // The hook stays in the application after this call returns, so it holds its own copy of
        // the name. An empty name answers as a cancelled dialog does.
        app->m_chooseSaveFile = [this, name](const QString&, const QString&, const QString& filter) {
            EXPECT_EQ(filter, "PNG Images (*.png);;SVG Images (*.svg)");
            pausedWhileChoosing = Doc().IsPaused();
            return name.empty() ? QString() : QString::fromStdString(Path(name));
        };
        Trigger(command);
    }
    // Draws the SVG file over an opaque white image. The renderer stretches the view box to the
    // image, so with a size equal to the view box one unit is one pixel and positions can be
    // checked as in a PNG.
    QImage Render(const std::string& svgFile, const QSize& size) {
        QSvgRenderer renderer(QString::fromStdString(Path(svgFile)));
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    }

    bool pausedWhileChoosing = false;
};

TEST_F(ExportTest, TheDiagramIsWrittenAtItsOwnSizeAsPngAndSvg) {
    StartScene();
    Timer(3);  // the first state change draws the diagram, Odd in red
    const QSize size = Diagram().GetDiagramSize();
    ASSERT_FALSE(size.isEmpty());
    EXPECT_EQ(size, Diagram().GetTotalSize());

    Export(res::ID_FILE_EXPORT_DIAGRAM, "diagram.png");
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    EXPECT_TRUE(pausedWhileChoosing);
    EXPECT_FALSE(Doc().IsPaused());
    const QImage png(QString::fromStdString(Path("diagram.png")));
    ASSERT_EQ(png.size(), size);
    // Images of different formats do not compare equal, so the file's pixels are brought to the
    // format of the rendered diagram first.
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), Diagram().RenderDiagram());

    Export(res::ID_FILE_EXPORT_DIAGRAM, "diagram.svg");
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    QSvgRenderer svg(QString::fromStdString(Path("diagram.svg")));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(QPoint(0, 0), size));
    // Labels stay text, and the current state is still the red one.
    const std::string text = ReadFile(Path("diagram.svg"));
    EXPECT_NE(text.find(">Odd<"), std::string::npos);
    EXPECT_NE(text.find(">Even<"), std::string::npos);
    EXPECT_GT(CountReddish(Render("diagram.svg", size)), 20);
}

TEST_F(ExportTest, TheWorldIsWrittenWholeAtTheViewsScale) {
    StartScene();
    Timer(10);
    const QSize total = NetworkView().GetTotalSize();
    const QSize world = NetworkView().GetWorldPictureSize();
    Export(res::ID_FILE_EXPORT_WORLD, "world.png");
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    const QImage png(QString::fromStdString(Path("world.png")));
    ASSERT_EQ(png.size(), world);
    // Pixel for pixel what the view paints of its whole area.
    QImage painted(total, QImage::Format_RGB32);
    {
        QPainter painter(&painted);
        NetworkView().OnDraw(painter);
    }
    // The world picture may be larger than the view's area, so the part they share is cut out
    // before comparing.
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32).copy(QRect(QPoint(0, 0), total)), painted);

    Export(res::ID_FILE_EXPORT_WORLD, "world.svg");
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    QSvgRenderer svg(QString::fromStdString(Path("world.svg")));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(QPoint(0, 0), world));
    // The network is drawn as shapes, not pasted in as a picture; waypoint A (purple) is where it belongs.
    EXPECT_EQ(ReadFile(Path("world.svg")).find("<image"), std::string::npos);
    const QImage rendered = Render("world.svg", world);
    // The floor is lower than for the painted view, because smoothing blends thin outlines with
    // the white around them and leaves fewer pixels of the pure colour.
    EXPECT_GT(CountColour(rendered, QRect(100 - 14, 100 - 14, 28, 28), QColor(128, 0, 128)), 10);
}

TEST_F(ExportTest, TheWorldPictureTakesInTheNetworkBeyondTheDrawingArea) {
    // The demonstration's network starts a few units from the origin, so its far side lies past the area
    // 25 x (max - min) wide; the picture still shows it whole.
    StartDemo();
    const QSize total = NetworkView().GetTotalSize();
    const QSize size = NetworkView().GetWorldPictureSize();
    EXPECT_GE(size.width(), total.width());
    EXPECT_GE(size.height(), total.height());
    Export(res::ID_FILE_EXPORT_WORLD, "world.png");
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    const QImage png(QString::fromStdString(Path("world.png")));
    ASSERT_EQ(png.size(), size);
    // Finds the waypoint furthest to the right, whose circle is the first to be lost if the
    // picture is too narrow.
    const cWaypoint* farthest = nullptr;
    for (const auto& [id, waypoint] : *Doc().GetNetwork()) {
        if (farthest == nullptr || waypoint->m_position.x > farthest->m_position.x) {
            farthest = waypoint.get();
        }
    }
    ASSERT_NE(farthest, nullptr);
    // Rounded up so that the box holds the whole circle: at x = 40 with a radius of 0.5, r is 13
    // and the box runs from column 987 to 1012.
    const int r = qCeil(25 * farthest->m_radius);
    const QRect box(qFloor(25 * farthest->m_position.x) - r, qFloor(25 * farthest->m_position.y) - r, 2 * r,
                    2 * r);
    ASSERT_TRUE(png.rect().contains(box));
    // The area the view starts with stops short of it; the view grows its own area to take it in.
    EXPECT_GT(box.right(), NetworkView().ComputeScrollSize().width());
    EXPECT_GE(total.width(), box.right());
    // More than 20 pixels in the box must differ from white, so the waypoint is really drawn there
    // and the picture is not just wide enough.
    EXPECT_LT(CountColour(png, box, QColor(255, 255, 255)), box.width() * box.height() - 20);
}

TEST_F(ExportTest, CirclesOnTheAxesAreWrittenWhole) {
    // Waypoint A at the origin and a point of interest on the y axis: their circles reach left of and above
    // the drawing area's corner.
    std::string network = ReadFile(TestData("scene.wpn"));
    const auto replace = [&network](const std::string& from, const std::string& to) {
        const std::size_t at = network.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        network.replace(at, from.size(), to);
    };
    replace("<position> 4 4 0 </position>\n  <orientation> 0 0 0 1 </orientation>\n  <radius> 0.5 </radius>",
            "<position> 0 0 0 </position>\n  <orientation> 0 0 0 1 </orientation>\n  <radius> 1 </radius>");
    replace("<position> 3 16 0 </position>", "<position> 0 6 0 </position>");
    WriteFile(Path("axes.wpn"), network);
    Start({Path("axes.wpn"), TestData("idle.stm"), TestData("flipping.stm")});
    const QRect rect = NetworkView().GetWorldPictureRect();
    EXPECT_LE(rect.left(), -25);
    EXPECT_LE(rect.top(), -25);
    Export(res::ID_FILE_EXPORT_WORLD, "world.png");
    ASSERT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    const QImage png = QImage(QString::fromStdString(Path("world.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(png.size(), rect.size());
    // Each circle's outline shows in all four quarters around its centre.
    const QColor purple(128, 0, 128);
    const QPoint origin = -rect.topLeft();
    const QPoint onAxis = origin + QPoint(0, 150);
    for (const QPoint& centre : {origin, onAxis}) {
        const QColor colour = centre == origin ? purple : QColor(255, 0, 0);
        for (const QPoint& quarter : {QPoint(-1, -1), QPoint(1, -1), QPoint(-1, 1), QPoint(1, 1)}) {
            const QRect box = QRect(centre, centre + QPoint(quarter.x() * 28, quarter.y() * 28)).normalized();
            EXPECT_GT(CountColour(png, box, colour), 5) << centre.x() << "," << centre.y() << " quarter "
                                                         << quarter.x() << "," << quarter.y();
        }
    }
}

TEST_F(ExportTest, AnExportThatCannotBeWrittenSaysWhyAndLeavesTheOldFile) {
    // Each case meets a different obstacle. The first has had no tick and no choice of entity, so
    // there is no diagram to write.
    const struct {
        const char* name;
        const char* network;
        int command;
        std::string file;
        const char* caption;
        const char* reason;
    } cases[] = {
        {"no diagram yet", "scene.wpn", res::ID_FILE_EXPORT_DIAGRAM, "d.png", "Export Diagram", "no diagram"},
        {"no picture format", "scene.wpn", res::ID_FILE_EXPORT_WORLD, "w.bmp", "Export World",
         "no picture format"},
        {"no such folder", "scene.wpn", res::ID_FILE_EXPORT_WORLD, "none/w.png", "Export World",
         "Cannot write"},
        {"too many pixels", "huge.wpn", res::ID_FILE_EXPORT_WORLD, "w.png", "Export World", "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reporter.messages.clear();
        Start({TestData(c.network), TestData("idle.stm"), TestData("flipping.stm")});
        WriteFile(Path(c.file), "old");
        Export(c.command, c.file);
        ASSERT_EQ(reporter.messages.size(), 1u);
        EXPECT_EQ(reporter.messages[0].caption, c.caption);
        EXPECT_NE(reporter.messages[0].text.find(c.reason), std::string::npos) << reporter.messages[0].text;
        // In the case without a folder there is no old file to compare.
        if (std::filesystem::exists(Path(c.file))) {
            EXPECT_EQ(ReadFile(Path(c.file)), "old");
        }
        // The dialog pauses the simulation, and a failed export has to let it go on just as a
        // successful one does.
        EXPECT_FALSE(Doc().IsPaused());
        // Each case begins with a new program; a diagram or a pause left by one would change what
        // the next one meets.
        app.reset();
    }
    // Cancelling the dialog writes and says nothing.
    reporter.messages.clear();
    StartScene();
    Export(res::ID_FILE_EXPORT_WORLD, "");
    EXPECT_TRUE(reporter.messages.empty());
}

TEST(PictureNames, TheSuffixOrTheChosenFilterSaysTheFormat) {
    // The suffix is matched without regard to case and as a whole: svgz does not count as svg, and
    // a bare "png" has no suffix.
    EXPECT_EQ(PictureFormatOf("a/b.PNG"), PictureFormat::kPng);
    EXPECT_EQ(PictureFormatOf("b.svg"), PictureFormat::kSvg);
    EXPECT_EQ(PictureFormatOf("b.svgz"), std::nullopt);
    EXPECT_EQ(PictureFormatOf("png"), std::nullopt);
    const QString png = "PNG Images (*.png)";
    const QString svg = "SVG Images (*.svg)";
    EXPECT_EQ(WithPictureSuffix("world", svg), "world.svg");
    EXPECT_EQ(WithPictureSuffix("world", png), "world.png");
    // A known suffix typed by the user wins over the filter and keeps its spelling. An unknown
    // one, as in the next line, is kept as part of the name and the filter's suffix is added.
    EXPECT_EQ(WithPictureSuffix("world.Svg", png), "world.Svg");
    EXPECT_EQ(WithPictureSuffix("world.txt", svg), "world.txt.svg");
    // An empty name stays empty, so a cancelled dialog is not turned into a file called ".svg".
    EXPECT_EQ(WithPictureSuffix("", svg), "");
}

TEST_F(StudyTest, TheDiagramKeepsItsScrollPositionWhenRebuilt) {
    StartScene();
    // A pane this small leaves the diagram room to scroll both ways, which the two assertions
    // below make sure of.
    Diagram().resize(70, 50);
    Timer(3);  // Odd
    QScrollBar& across = *Diagram().horizontalScrollBar();
    QScrollBar& down = *Diagram().verticalScrollBar();
    ASSERT_GT(across.maximum(), 10);
    ASSERT_GT(down.maximum(), 10);
    // Just short of both ends, so a jump to the start and a jump to the end would each be noticed.
    const QPoint position(across.maximum() - 3, down.maximum() - 5);
    Diagram().ScrollToPosition(position);
    Timer(3);  // Even: another diagram of the same extent
    ASSERT_EQ(Diagram().GetRebuildCount(), 2);
    EXPECT_EQ(Diagram().GetScrollPosition(), position);
    // Reading the machines again rebuilds the diagram without a change of state or entity, and the
    // position must outlast that too.
    ReloadStateMachines(Doc());
    EXPECT_EQ(Diagram().GetRebuildCount(), 3);
    EXPECT_EQ(Diagram().GetScrollPosition(), position);

    // The leader's one-state diagram is smaller: the position goes only as far as it reaches.
    Doc().SetWatchedEntity(Doc().GetLeader());
    const QPoint clamped = Diagram().GetScrollPosition();
    // The scroll bars are asked again because their ranges have changed with the diagram. If the
    // old position was 195 and the new range ends at 60, the view stands at 60.
    EXPECT_EQ(clamped.x(), std::min(position.x(), across.maximum()));
    EXPECT_EQ(clamped.y(), std::min(position.y(), down.maximum()));
    // Strictly smaller, which proves that the new diagram is low enough for the limit to have
    // taken effect.
    EXPECT_LT(clamped.y(), position.y());
}

}  // namespace
