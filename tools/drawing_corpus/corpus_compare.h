#pragma once

#include <QImage>
#include <string>
#include <vector>

namespace corpus {

// The text of a graph file; files ending in ".gz" are unpacked. Empty when the file cannot be read.
std::string ReadGraphFile(const std::string& path);

// Where plx's reading of a DOT text differs from libcgraph's: counts of nodes, edges and subgraphs, then
// every attribute of every object. Empty when both read the same graph.
std::vector<std::string> CompareReading(const std::string& text);

// One layout of a text, done as the program does it (Graphviz's dot in the layout helper process) and shown
// twice: as xdot text for plx and as the PNG that Graphviz's own dot draws of the same text at 72 dots per
// inch, so one pixel is one layout point in both pictures. A graph that crashes or stalls Graphviz is an
// error here, never the caller's end. `folder` is the graph file's folder, where pictures it names are found.
struct Layout {
    std::string xdot;
    QImage graphviz;
    std::string error;  // why there is no layout
};
Layout LayOut(const std::string& text, const std::string& folder = {});

// plx's picture of a laid-out text, drawn the way the diagram view draws it (white under the drawing), with
// pictures looked for in `folder`; `problems` gets why any picture was not drawn.
QImage DrawWithPlx(const std::string& xdot, const std::string& folder = {},
                   std::vector<std::string>* problems = nullptr);

// How far two pictures of one layout agree. "Ink" is every pixel that is not the background; a pixel of one
// picture is matched when the other has a pixel of a like colour within two pixels of it.
struct PictureComparison {
    bool sameSize = false;
    double graphvizInkMatched = 0;  // share of Graphviz's ink that plx drew too: nothing missing
    double plxInkMatched = 0;       // share of plx's ink that Graphviz drew too: nothing extra or misplaced
    double worstObjectMatched = 1;  // the lowest share of Graphviz's ink matched inside one object's bounds
    std::string worstObject;        // which object that was
    bool Equal() const;
};
PictureComparison ComparePictures(const std::string& xdot, const QImage& plx, const QImage& graphviz);

// The two pictures side by side, plx on the left, with a caption line each.
QImage SideBySide(const QImage& plx, const QImage& graphviz);

}  // namespace corpus
