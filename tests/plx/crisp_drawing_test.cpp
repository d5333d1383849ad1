// Pictures as crisp as Graphviz's: text as dark as Graphviz draws it with the same face, straight lines on
// whole pixels, Graphviz's dash patterns, a gradient background across the frame, the pictures a graph
// names, and Symbol's codes drawn as the characters they stand for. The graphs of tests/data/plx/draw/crisp
// are compared with Graphviz's own PNG of the same layout; the pixel cases draw small xdot texts directly.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "plx/draw_graph.h"
#include "plx/graph_drawer.h"
#include "plx/image_file.h"
#include "plx/qt/painter_surface.h"
#include "tests/plx/drawer_gui_application.h"
#include "tools/drawing_corpus/corpus_compare.h"

namespace plx {
namespace {

namespace fs = std::filesystem;
using testing_support::EnsureGuiApplication;

const std::string kCrisp = std::string(TRELLWICK_TEST_DATA_DIR) + "/plx/draw/crisp";

int Gray(QRgb c) {
    return qGray(c);
}

// Darkest pixel of an area, as 255 less its grey: 0 for nothing drawn.
int Darkness(const QImage& image, QRect area) {
    area = area.intersected(image.rect());
    int darkest = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            darkest = std::min(darkest, Gray(image.pixel(x, y)));
        }
    }
    return 255 - darkest;
}

TEST(CrispDrawingTest, GraphsDrawLikeGraphvizWithTextAsDark) {
    EnsureGuiApplication();
    for (const char* name : {"demo.gv", "lines.gv", "dashes.gv", "gradient.gv", "image.gv", "symbol.gv"}) {
        const std::string text = corpus::ReadGraphFile(kCrisp + "/" + name);
        ASSERT_FALSE(text.empty()) << name;
        const corpus::Layout layout = corpus::LayOut(text, kCrisp);
        ASSERT_EQ(layout.error, "") << name;
        std::vector<std::string> problems;
        const QImage picture = corpus::DrawWithPlx(layout.xdot, kCrisp, &problems);
        EXPECT_EQ(problems, std::vector<std::string>()) << name;
        const corpus::PictureComparison c = corpus::ComparePictures(layout.xdot, picture, layout.graphviz);
        EXPECT_TRUE(c.Equal()) << name << ": Graphviz's ink matched " << c.graphvizInkMatched << ", plx's "
                               << c.plxInkMatched << ", worst " << c.worstObjectMatched << " ("
                               << c.worstObject << ")";
        if (std::string(name) != "demo.gv") {
            continue;
        }
        // Every label of the demonstration's 8-point Courier, as dark as Graphviz's with the same face.
        DrawGraph graph;
        std::istringstream in(layout.xdot);
        ASSERT_TRUE(graph.Read(in));
        GraphDrawer drawer;
        drawer.GetSize(graph);
        int labels = 0;
        for (Node* node : graph.GetNodes()) {
            const DrawInfo& label = dynamic_cast<DrawNode&>(*node).GetDrawInfo(1);
            for (const auto& [type, command] : label.m_commands) {
                const auto& t = static_cast<const DrawCmdText&>(*command);
                const Point anchor = drawer.ToDevice(t.m_x, t.m_y);
                const QRect area(anchor.x - t.m_width / 2 - 1, anchor.y - 9, t.m_width + 2, 12);
                const int graphviz = Darkness(layout.graphviz, area);
                ASSERT_GT(graphviz, 128) << t.m_text;
                EXPECT_GE(Darkness(picture, area), graphviz * 9 / 10) << t.m_text;
                ++labels;
            }
        }
        EXPECT_EQ(labels, 3);
    }
}

class CrispPixelsTest : public testing::Test {
protected:
    void SetUp() override { EnsureGuiApplication(); }

    void Draw(const std::string& xdot, std::int32_t zoom = 100) {
        std::istringstream in(xdot);
        ASSERT_TRUE(graph.Read(in));
        drawer.m_scale = zoom;
        drawer.m_imageFolder = folder;
        const Extent size = drawer.GetSize(graph);
        image = QImage(size.cx, size.cy, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        PainterSurface surface(painter);
        drawer.Draw(surface, graph);
    }
    // The runs of ink and of paper along a device row, from the first ink to the last.
    std::vector<int> Runs(int y, int from, int to) const {
        std::vector<int> runs;
        bool ink = true;
        int length = 0;
        for (int x = from; x <= to; ++x) {
            const bool here = Gray(image.pixel(x, y)) < 128;
            if (runs.empty() && length == 0 && !here) {
                continue;
            }
            if (here == ink) {
                ++length;
            } else {
                runs.push_back(length);
                ink = here;
                length = 1;
            }
        }
        if (length > 0 && ink) {
            runs.push_back(length);
        }
        return runs;
    }

    DrawGraph graph;
    GraphDrawer drawer;
    QImage image;
    std::string folder;
};

// A box of one-point lines at whole layout coordinates (where Graphviz's own vertical lines come out as two
// half-grey columns): every edge covers whole pixels, at any zoom that makes the pen whole pixels wide.
TEST_F(CrispPixelsTest, StraightLinesCoverWholePixels) {
    const std::string box = "digraph { graph [bb=\"0,0,60,40\"]; a [_draw_=\"c 7 -#000000 p 4 10 10 50 10 50 30 10 30 \"]; }";
    for (const std::int32_t zoom : {100, 200, 300}) {
        Draw(box, zoom);
        const int pen = zoom / 100;
        const Point corner = drawer.ToDevice(10, 30);  // top left
        const Point middle = drawer.ToDevice(30, 20);
        // Across the left edge along the middle row, and across the top edge along the middle column: only
        // full ink and paper, the ink `pen` pixels wide.
        const auto across = [&](bool horizontal) {
            int ink = 0;
            for (int d = -4; d <= 4; ++d) {
                const int x = horizontal ? corner.x + d : middle.x;
                const int y = horizontal ? middle.y : corner.y + d;
                const int g = Gray(image.pixel(x, y));
                EXPECT_TRUE(g < 40 || g > 215) << "zoom " << zoom << " grey " << g << " at " << x << "," << y;
                ink += g < 40 ? 1 : 0;
            }
            return ink;
        };
        EXPECT_EQ(across(true), pen) << zoom;
        EXPECT_EQ(across(false), pen) << zoom;
    }
}

// Dashes of 6 points with gaps of 6, dots of 2 with gaps of 6, whatever the pen's width.
TEST_F(CrispPixelsTest, DashesAndDotsAreGraphvizsPatterns) {
    const struct {
        const char* style;
        int on;
        int off;
    } cases[] = {{"S 6 -dashed", 6, 6}, {"S 6 -dotted", 2, 6}, {"S 15 -setlinewidth(2) S 6 -dashed", 6, 6}};
    for (const auto& c : cases) {
        Draw(std::string("digraph { graph [bb=\"0,0,130,20\"]; a [_draw_=\"") + c.style +
             " c 7 -#000000 L 2 5 10 125 10 \"]; }");
        const int y = drawer.ToDevice(0, 10).y;
        const std::vector<int> runs = Runs(y, 0, image.width() - 1);
        ASSERT_GT(runs.size(), 8u) << c.style;
        // The last run may be cut short by the line's end.
        for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
            EXPECT_NEAR(runs[i], i % 2 == 0 ? c.on : c.off, 1) << c.style << " run " << i;
        }
    }
}

// The frame around "bb" goes on with the background's gradient (here blue at the right), not its first
// colour.
TEST_F(CrispPixelsTest, GradientBackgroundCoversTheFrame) {
    Draw("digraph { graph [bb=\"0,0,40,40\", bgcolor=\"red:blue\", "
         "_draw_=\"C 40 -[0 20 40 20 2 0 7 -#ff0000 1 7 -#0000ff] P 4 0 0 40 0 40 40 0 40 \"]; }");
    const QRgb right = image.pixel(image.width() - 1, image.height() / 2);
    const QRgb left = image.pixel(0, image.height() / 2);
    EXPECT_GT(qBlue(right), 200);
    EXPECT_LT(qRed(right), 60);
    EXPECT_GT(qRed(left), 200);
    EXPECT_LT(qBlue(left), 60);
}

// A scratch folder of this process's own.
class ImageFilesTest : public CrispPixelsTest {
protected:
    void SetUp() override {
        CrispPixelsTest::SetUp();
        root = fs::temp_directory_path() / ("plx_images_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root / "a");
        fs::create_directories(root / "b");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    static void Write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    fs::path root;
};

TEST_F(ImageFilesTest, PicturesAreLookedUpOnlyWhereGraphvizLooks) {
    Write(root / "a" / "x.png", "a");
    Write(root / "b" / "x.png", "b");
    Write(root / "b" / "y.png", "b");
    fs::create_directories(root / "a" / "dir.png");
    Write(root / "big.png", "");
    fs::resize_file(root / "big.png", kMaxImageFileBytes + 1);  // sparse: costs no disk
    const std::string a = (root / "a").string(), b = (root / "b").string();
    const struct {
        std::string name, imagePath, graphFolder;
        std::string path;       // found, or empty
        std::string reasonHas;  // when not found
    } cases[] = {
        {"x.png", a + ":" + b, "", a + "/x.png", ""},     // the image path in order
        {"y.png", a + ":" + b, "", b + "/y.png", ""},     // every folder of it
        {"y.png", "", b, b + "/y.png", ""},               // then the graph's folder
        {"y.png", a, "", "", "not found"},                // nowhere else, not the working folder
        {"dir.png", a, b, "", "not a regular file"},      // a folder is refused, not passed over
        {(root / "big.png").string(), "", "", "", "larger than 16 MiB"},
        {"x.png", "", "", "", "not found"},
        {"", a, b, "", "no file name"},
    };
    for (const auto& c : cases) {
        const ImageFile found = FindImageFile(c.name, c.imagePath, c.graphFolder);
        EXPECT_EQ(found.path, c.path) << c.name << " in " << c.imagePath << " / " << c.graphFolder;
        if (c.path.empty()) {
            EXPECT_NE(found.reason.find(c.reasonHas), std::string::npos) << found.reason;
            EXPECT_NE(found.reason.find(c.name), std::string::npos) << found.reason;
        }
    }
}

TEST_F(ImageFilesTest, PicturesAreDrawnAndBadOnesRefusedWithAReason) {
    fs::copy_file(kCrisp + "/checker.png", root / "checker.png");
    QImage(kMaxImagePixels + 1, 1, QImage::Format_RGB32).save(QString::fromStdString((root / "wide.png").string()));
    Write(root / "text.png", "not a picture at all");
    folder = root.string();
    Draw("digraph { graph [bb=\"0,0,120,40\"]; "
         "a [_draw_=\"I 4 4 32 32 11 -checker.png \"]; "
         "b [_draw_=\"I 44 4 32 32 8 -wide.png \"]; "
         "c [_draw_=\"I 84 4 32 32 8 -text.png \"]; }");
    // The checker's red and blue squares fill the first box.
    int red = 0, blue = 0;
    const Point p = drawer.ToDevice(4, 36), q = drawer.ToDevice(36, 4);
    for (int y = p.y + 1; y < q.y - 1; ++y) {
        for (int x = p.x + 1; x < q.x - 1; ++x) {
            const QRgb c = image.pixel(x, y);
            red += qRed(c) > 150 && qBlue(c) < 100 ? 1 : 0;
            blue += qBlue(c) > 150 && qRed(c) < 100 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 300);
    EXPECT_GT(blue, 300);
    ASSERT_EQ(drawer.m_imageProblems.size(), 2u);
    EXPECT_NE(drawer.m_imageProblems[0].find("8192"), std::string::npos) << drawer.m_imageProblems[0];
    EXPECT_NE(drawer.m_imageProblems[1].find("text.png"), std::string::npos) << drawer.m_imageProblems[1];
    // Nothing is drawn for the refused ones.
    const Point r = drawer.ToDevice(44, 36), s = drawer.ToDevice(116, 4);
    EXPECT_EQ(Darkness(image, QRect(QPoint(r.x, r.y), QPoint(s.x, s.y))), 0);
}

TEST(SymbolFontTest, CodesBecomeTheCharactersTheyStandFor) {
    EXPECT_TRUE(IsSymbolFace("Symbol"));
    EXPECT_TRUE(IsSymbolFace("symbol"));
    EXPECT_FALSE(IsSymbolFace("Symbols"));
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"abgdp", "αβγδπ"}, {"ABGW\\", "ΑΒΓΩ∴"}, {"@D~`", "≅Δ∼\uf8e5"},
        {"£¥®Õ", "≤∞→∏"},   // Latin-1 codes are Symbol's upper half
        {"α≤ 1+2", "α≤ 1+2"},  // characters already, digits and signs stay
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SymbolToUnicode(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
    }
}

}  // namespace
}  // namespace plx
