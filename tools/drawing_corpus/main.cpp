// Runs plx over a corpus of DOT graphs (Graphviz's example graphs by default) and tells, per graph, whether
// plx reads it as libcgraph does and whether plx's picture of libgvc's layout agrees with Graphviz's own PNG
// of the same layout. Writes the two pictures side by side for every graph.
//
//   drawing_corpus [corpus folder] [output folder]

#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/drawing_corpus/corpus_compare.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const fs::path corpus = argc > 1 ? argv[1] : "/usr/share/doc/graphviz/examples/graphs";
    const fs::path output = argc > 2 ? argv[2] : "drawing_corpus";
    std::error_code ec;
    fs::create_directories(output, ec);

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && (name.ends_with(".gv") || name.ends_with(".gv.gz") ||
                                        name.ends_with(".dot") || name.ends_with(".dot.gz"))) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "drawing_corpus: no graphs under %s\n", corpus.c_str());
        return 1;
    }

    int readEqual = 0, laidOut = 0, drawnEqual = 0;
    for (const fs::path& file : files) {
        const std::string text = corpus::ReadGraphFile(file.string());
        const std::string name = fs::relative(file, corpus, ec).string();
        const std::vector<std::string> differences = corpus::CompareReading(text);
        readEqual += differences.empty() ? 1 : 0;
        std::printf("%-34s read %s", name.c_str(), differences.empty() ? "equal" : "DIFFERS");
        const std::string folder = file.parent_path().string();
        const corpus::Layout layout = corpus::LayOut(text, folder);
        std::vector<std::string> problems;
        if (!layout.error.empty()) {
            std::printf("  | %s\n", layout.error.c_str());
        } else {
            ++laidOut;
            const QImage picture = corpus::DrawWithPlx(layout.xdot, folder, &problems);
            const corpus::PictureComparison c =
                corpus::ComparePictures(layout.xdot, picture, layout.graphviz);
            drawnEqual += c.Equal() ? 1 : 0;
            std::printf("  | drawn %s  graphviz ink %.3f  plx ink %.3f  worst %.2f %s",
                        c.Equal() ? "equal" : "DIFFER", c.graphvizInkMatched, c.plxInkMatched,
                        c.worstObjectMatched, c.worstObject.c_str());
            if (!c.sameSize) {
                std::printf("  (plx %dx%d, Graphviz %dx%d)", picture.width(), picture.height(),
                            layout.graphviz.width(), layout.graphviz.height());
            }
            std::printf("\n");
            std::string stem = name;
            std::replace(stem.begin(), stem.end(), '/', '_');
            corpus::SideBySide(picture, layout.graphviz)
                .save(QString::fromStdString((output / (stem + ".png")).string()));
        }
        for (const std::string& d : differences) {
            std::printf("    %s\n", d.c_str());
        }
        for (const std::string& p : problems) {
            std::printf("    %s\n", p.c_str());
        }
    }
    std::printf("read equal %d/%zu, laid out %d/%zu, drawn equal %d/%d\n", readEqual, files.size(), laidOut,
                files.size(), drawnEqual, laidOut);
    return 0;
}
