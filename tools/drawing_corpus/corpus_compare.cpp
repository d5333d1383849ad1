#include "tools/drawing_corpus/corpus_compare.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>
#include <zlib.h>

#include <QPainter>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "plx/draw_graph.h"
#include "plx/graph_drawer.h"
#include "plx/qt/painter_surface.h"
#include "layout/layout_service.h"

namespace corpus {
namespace {

// Swallows Graphviz's messages. A text that it refuses shows up as a null graph from
// ReadWithCgraph instead.
int IgnoreGraphvizMessage(char*) {
    return 0;
}

// Lets unique_ptr close the graph. unique_ptr does not call its deleter for null, so a failed read
// needs no special care.
struct GraphCloser {
    void operator()(Agraph_t* graph) const { agclose(graph); }
};
using GraphPtr = std::unique_ptr<Agraph_t, GraphCloser>;

// Returns null if libcgraph cannot read the text; otherwise the caller owns the graph. Resetting
// the errors first keeps those of an earlier text from counting against this one.
GraphPtr ReadWithCgraph(const std::string& text) {
    agseterrf(IgnoreGraphvizMessage);
    agreseterrors();
    return GraphPtr(agmemread(text.c_str()));
}

// The name can be null, for instance for an edge without a key, and a std::string must not be
// built from a null pointer.
std::string NameOf(void* object) {
    const char* name = agnameof(object);
    return name != nullptr ? name : "";
}

// plx keeps the graph's type, strictness, names and ports in attributes of its own; libcgraph keeps ports as
// the attributes "tailport" and "headport".
std::string PlxName(std::string_view cgraphName) {
    if (cgraphName == "tailport") {
        return "_plx_tail_port";
    }
    if (cgraphName == "headport") {
        return "_plx_head_port";
    }
    return std::string(cgraphName);
}

// Works in two passes: the first walks the attributes Graphviz declares for this kind and looks
// each up in plx, the second looks for plx attributes that Graphviz does not declare. Declarations
// are taken from the root, values from the object itself. Differences are appended without a
// limit, so the caller has to cap the list.
void CompareAttributes(const std::string& what, Agraph_t* root, void* object, int kind,
                       const plx::AttribList& attributes, std::vector<std::string>& differences) {
    std::set<std::string> known;
    for (Agsym_t* sym = agnxtattr(root, kind, nullptr); sym != nullptr; sym = agnxtattr(root, kind, sym)) {
        const std::string name = sym->name;
        if (name == "key") {
            continue;  // libcgraph's edge names; plx has none
        }
        const std::string plxName = PlxName(name);
        // Stored under plx's spelling because the second pass looks up plx's names; with
        // "tailport" stored instead, a port would be reported there as unknown to Graphviz.
        known.insert(plxName);
        const char* value = agxget(object, sym);
        // A null value is compared as an empty string.
        const std::string expected = value != nullptr ? value : "";
        const std::string got = attributes.Get(plxName);
        // libcgraph declares every node's label as "\N" (the node's name) before reading; plx leaves a label
        // that the text does not give absent, which means the same to the layout.
        const bool implicitLabel =
            kind == AGNODE && name == "label" && expected == "\\N" && !attributes.Has("label");
        if (got != expected && !implicitLabel) {
            differences.push_back(what + " " + name + ": plx \"" + got + "\", Graphviz \"" + expected + "\"");
        }
    }
    for (const auto& [name, value] : attributes) {
        // Bookkeeping attributes of plx have no counterpart to compare with. The two port
        // attributes do, so they stay in the check.
        if (name.starts_with("_plx_") && name != "_plx_tail_port" && name != "_plx_head_port") {
            continue;
        }
        // An empty value that Graphviz does not declare is not counted as a difference.
        if (!known.contains(name) && !value.empty()) {
            differences.push_back(what + " " + name + ": plx \"" + value + "\", Graphviz has none");
        }
    }
}

// Goes depth first and lists a parent before its children. CompareReading pairs anonymous
// subgraphs by position, so this order is part of the result.
void CollectCgraphSubgraphs(Agraph_t* graph, std::vector<Agraph_t*>& out) {
    for (Agraph_t* sub = agfstsubg(graph); sub != nullptr; sub = agnxtsubg(sub)) {
        out.push_back(sub);
        CollectCgraphSubgraphs(sub, out);
    }
}

// Limits the report for one text. The node and edge loops stop early once it is reached, and
// CompareReading trims whatever went past it at the end.
constexpr std::size_t kMaxDifferences = 20;

}  // namespace

// Returns an empty string if the file cannot be opened, which a caller cannot tell from an empty
// file. The ending of the name, not the content, decides whether zlib is used.
std::string ReadGraphFile(const std::string& path) {
    std::string text;
    if (path.ends_with(".gz")) {
        gzFile file = gzopen(path.c_str(), "rb");
        if (file == nullptr) {
            return {};
        }
        char buffer[1 << 14];
        // gzread gives 0 at the end and a negative number on an error. Both end the loop, so a
        // damaged archive yields the text unpacked before the damage.
        for (int n; (n = gzread(file, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        gzclose(file);
        return text;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// An empty list means that both readers agree, which includes the case where both refuse the text.
std::vector<std::string> CompareReading(const std::string& text) {
    std::vector<std::string> differences;
    GraphPtr reference = ReadWithCgraph(text);
    plx::DrawGraph graph;
    std::istringstream in(text);
    const bool accepted = graph.Read(in);
    if (reference == nullptr) {
        if (accepted) {
            differences.push_back("plx accepted a text that Graphviz refuses");
        }
        return differences;
    }
    // The comparison goes on with whatever plx holds after refusing, so further differences may
    // follow this one.
    if (!accepted) {
        differences.push_back("plx refused the text");
    }
    Agraph_t* root = reference.get();
    plx::Subgraph* plxRoot = graph.Root();
    const plx::AttribList& rootAttributes = plxRoot->GetAttributes();
    // libcgraph names an anonymous graph "%n".
    if (rootAttributes.Get("_plx_id") != NameOf(root) &&
        !(NameOf(root).starts_with('%') && rootAttributes.Get("_plx_id").empty())) {
        differences.push_back("graph name: plx \"" + rootAttributes.Get("_plx_id") + "\", Graphviz \"" +
                              NameOf(root) + "\"");
    }
    if ((rootAttributes.Get("_plx_graph_type") == "digraph") != (agisdirected(root) != 0) ||
        (rootAttributes.Get("_plx_strict") == "true") != (agisstrict(root) != 0)) {
        differences.push_back("graph type or strictness differs");
    }
    CompareAttributes("graph", root, root, AGRAPH, rootAttributes, differences);

    // Nodes, by name.
    std::map<std::string, plx::Node*> plxNodes;
    // emplace keeps the first node of a name, so the count compared below is that of distinct
    // names, not of node objects.
    for (plx::Node* node : graph.GetNodes()) {
        plxNodes.emplace(node->GetAttributes().Get("_plx_id"), node);
    }
    if (plxNodes.size() != static_cast<std::size_t>(agnnodes(root))) {
        differences.push_back("nodes: plx " + std::to_string(plxNodes.size()) + ", Graphviz " +
                              std::to_string(agnnodes(root)));
    }
    for (Agnode_t* n = agfstnode(root); n != nullptr && differences.size() < kMaxDifferences;
         n = agnxtnode(root, n)) {
        const std::string name = NameOf(n);
        const auto it = plxNodes.find(name);
        if (it == plxNodes.end()) {
            differences.push_back("node " + name + " missing in plx");
            continue;
        }
        CompareAttributes("node " + name, root, n, AGNODE, it->second->GetAttributes(), differences);
    }

    // Edges, in the order they were made.
    std::vector<Agedge_t*> edges;
    // Walking the out-edges of every node meets each edge once, but grouped by tail. The sort by
    // sequence number below restores the order of creation, which the pairing with plx's edges
    // relies on.
    for (Agnode_t* n = agfstnode(root); n != nullptr; n = agnxtnode(root, n)) {
        for (Agedge_t* e = agfstout(root, n); e != nullptr; e = agnxtout(root, e)) {
            edges.push_back(e);
        }
    }
    std::sort(edges.begin(), edges.end(), [](Agedge_t* a, Agedge_t* b) { return AGSEQ(a) < AGSEQ(b); });
    const auto& plxEdges = graph.GetEdges();
    if (plxEdges.size() != edges.size()) {
        differences.push_back("edges: plx " + std::to_string(plxEdges.size()) + ", Graphviz " +
                              std::to_string(edges.size()));
    } else {
        // Edges are paired by position, which makes sense only when both sides have the same
        // number; otherwise one missing edge would shift all later pairs.
        std::size_t i = 0;
        for (plx::Edge* edge : plxEdges) {
            Agedge_t* e = edges[i++];
            const auto end = [](plx::Node* node) {
                return node != nullptr ? node->GetAttributes().Get("_plx_id") : std::string();
            };
            const std::string what = "edge " + NameOf(agtail(e)) + "->" + NameOf(aghead(e));
            // If the ends differ, the pair is not the same edge, and comparing its attributes
            // would only add noise.
            if (end(edge->GetTail()) != NameOf(agtail(e)) || end(edge->GetHead()) != NameOf(aghead(e))) {
                differences.push_back(what + ": plx joins " + end(edge->GetTail()) + " and " +
                                      end(edge->GetHead()));
                continue;
            }
            CompareAttributes(what, root, e, AGEDGE, edge->GetAttributes(), differences);
            if (differences.size() >= kMaxDifferences) {
                break;
            }
        }
    }

    // Subgraphs: libcgraph opens a subgraph of a known name again where plx makes another one, so they are
    // compared by name, anonymous ones (libcgraph names them "%n") in order.
    std::vector<Agraph_t*> subgraphs;
    CollectCgraphSubgraphs(root, subgraphs);
    std::map<std::string, std::vector<plx::Subgraph*>> plxSubgraphs;
    std::vector<plx::Subgraph*> plxAnonymous;
    for (plx::Subgraph* sub : graph.GetSubgraphs()) {
        if (sub == plxRoot) {
            continue;
        }
        // The conditional below evaluates just the chosen side, so an empty name never creates an
        // entry in plxSubgraphs. The final count relies on that map holding real names only.
        const std::string name = sub->GetAttributes().Get("_plx_id");
        (name.empty() ? plxAnonymous : plxSubgraphs[name]).push_back(sub);
    }
    // Counts Graphviz's side for the check after the loop. If a text opens subgraph x twice, plx
    // has two objects in one map entry and Graphviz has one subgraph, so both sides count 1.
    std::size_t anonymous = 0;
    std::size_t named = 0;
    for (Agraph_t* sub : subgraphs) {
        const std::string name = NameOf(sub);
        if (name.starts_with('%')) {
            if (anonymous < plxAnonymous.size()) {
                CompareAttributes("subgraph " + name, root, sub, AGRAPH,
                                  plxAnonymous[anonymous]->GetAttributes(), differences);
            }
            // Advances even when plx has no partner left, so that the check after the loop notices
            // the surplus.
            ++anonymous;
            continue;
        }
        ++named;
        const auto it = plxSubgraphs.find(name);
        if (it == plxSubgraphs.end()) {
            differences.push_back("subgraph " + name + " missing in plx");
            continue;
        }
        // The last opening of a name has seen every statement Graphviz gathered under it.
        CompareAttributes("subgraph " + name, root, sub, AGRAPH, it->second.back()->GetAttributes(),
                          differences);
    }
    if (anonymous != plxAnonymous.size() || named != plxSubgraphs.size()) {
        differences.push_back("subgraphs: plx " + std::to_string(plxAnonymous.size() + plxSubgraphs.size()) +
                              ", Graphviz " + std::to_string(subgraphs.size()));
    }
    if (differences.size() > kMaxDifferences) {
        differences.resize(kMaxDifferences);
    }
    return differences;
}

namespace {

// The graph as Graphviz should lay it out for the comparison, written back as DOT text. One pixel per point
// in Graphviz's picture, as in plx's at 100 %: no resolution of the graph's own, and no "size" that would
// scale Graphviz's picture (and not the layout) down.
std::string PreparedText(const std::string& text, const std::string& folder, std::string& error) {
    GraphPtr graph = ReadWithCgraph(text);
    if (graph == nullptr) {
        error = "Graphviz cannot read it";
        return {};
    }
    agsafeset(graph.get(), const_cast<char*>("dpi"), const_cast<char*>("72"), const_cast<char*>(""));
    if (agattr(graph.get(), AGRAPH, const_cast<char*>("size"), nullptr) != nullptr) {
        agset(graph.get(), const_cast<char*>("size"), const_cast<char*>(""));
    }
    // The helper lays out in a folder of its own: pictures the graph names (whose sizes the layout takes)
    // are found through the image path, which gets the graph's folder last.
    if (!folder.empty()) {
        const char* own = agget(graph.get(), const_cast<char*>("imagepath"));
        const std::string path = own != nullptr && *own != '\0' ? std::string(own) + ":" + folder : folder;
        agsafeset(graph.get(), const_cast<char*>("imagepath"), const_cast<char*>(path.c_str()),
                  const_cast<char*>(""));
    }
    char* buffer = nullptr;
    std::size_t length = 0;
    FILE* out = open_memstream(&buffer, &length);
    if (out == nullptr) {
        error = "no memory to write the graph";
        return {};
    }
    agwrite(graph.get(), out);
    std::fclose(out);
    std::string prepared(buffer != nullptr ? buffer : "", length);
    std::free(buffer);
    return prepared;
}

// The program's own way to a layout: Graphviz in the helper process, which may crash, stall or run out of
// memory without taking the tool along. Large and slow graphs of the corpus get more room than a diagram.
layout::LayoutService& Helper() {
    static layout::LayoutService service([] {
        layout::LayoutServiceOptions options;
        options.timeLimit = std::chrono::seconds(60);
        options.limits.addressSpaceBytes = std::size_t{4} << 30;
        return options;
    }());
    return service;
}

// Graphviz's own picture of the same text, by its command-line program in a process of its own, run in the
// graph's folder as a person would run it there (so that it finds the pictures the graph names).
QImage GraphvizPicture(const std::string& prepared, const std::string& folder, std::string& error) {
    QProcess dot;
    if (!folder.empty()) {
        dot.setWorkingDirectory(QString::fromStdString(folder));
    }
    dot.start(QStringLiteral("dot"), {QStringLiteral("-Tpng")});
    if (!dot.waitForStarted()) {
        error = "Graphviz's dot cannot be started";
        return {};
    }
    dot.write(prepared.data(), static_cast<qint64>(prepared.size()));
    dot.closeWriteChannel();
    if (!dot.waitForFinished(120000)) {
        dot.kill();
        dot.waitForFinished();
        error = "Graphviz's dot took longer than 120 s to draw it";
        return {};
    }
    if (dot.exitStatus() == QProcess::CrashExit) {
        error = "Graphviz's dot crashed drawing it";
        return {};
    }
    const QByteArray png = dot.readAllStandardOutput();
    QImage picture;
    if (dot.exitCode() != 0 || !picture.loadFromData(png, "PNG")) {
        error = "Graphviz's dot cannot draw it (exit status " + std::to_string(dot.exitCode()) + ")";
        return {};
    }
    return picture.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

Layout LayOut(const std::string& text, const std::string& folder) {
    Layout result;
    const std::string prepared = PreparedText(text, folder, result.error);
    if (!result.error.empty()) {
        return result;
    }
    const std::shared_ptr<const layout::LayoutResult> laidOut = Helper().LayOutAndWait(prepared);
    if (!laidOut->laidOut) {
        result.error = "Graphviz cannot lay it out: " + laidOut->text;
        return result;
    }
    result.xdot = laidOut->text;
    result.graphviz = GraphvizPicture(prepared, folder, result.error);
    if (result.error.empty() && result.graphviz.isNull()) {
        result.error = "Graphviz cannot render it";
    }
    return result;
}

QImage DrawWithPlx(const std::string& xdot, const std::string& folder, std::vector<std::string>* problems) {
    plx::DrawGraph graph;
    std::istringstream in(xdot);
    graph.Read(in);
    plx::GraphDrawer drawer;
    drawer.m_imageFolder = folder;
    const plx::Extent size = drawer.GetSize(graph);
    if (size.cx <= 0 || size.cy <= 0 || size.cx > 20000 || size.cy > 20000) {
        return {};
    }
    QImage picture(size.cx, size.cy, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    {
        plx::PainterSurface surface(painter);
        drawer.Draw(surface, graph);
    }
    if (problems != nullptr) {
        *problems = drawer.m_imageProblems;
    }
    return picture;
}

namespace {

// The largest difference in a single channel: white against (250, 200, 255) gives 55.
int Distance(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Ink: far enough from the background that it is drawing, not the faint edge of antialiasing.
constexpr int kInk = 96;
// A match may lie up to two pixels away in each direction, so MatchedNear looks at a window of 5
// by 5 pixels.
constexpr int kReach = 2;

// The limit itself is not ink: on white, grey 159 differs by 96 and is background, grey 158
// differs by 97 and is ink.
bool IsInk(const QImage& image, int x, int y, QRgb background) {
    return Distance(image.pixel(x, y), background) > kInk;
}

// Whether a pixel shows the colour, perhaps blended with the background as antialiasing does: it lies near
// the line from the background to the colour, at least a third of the way.
bool ShowsColour(QRgb pixel, QRgb colour, QRgb background) {
    // Both colours are taken relative to the background, so the blends of antialiasing lie on the
    // line from zero to c.
    const double c[3] = {double(qRed(colour) - qRed(background)), double(qGreen(colour) - qGreen(background)),
                         double(qBlue(colour) - qBlue(background))};
    const double p[3] = {double(qRed(pixel) - qRed(background)), double(qGreen(pixel) - qGreen(background)),
                         double(qBlue(pixel) - qBlue(background))};
    const double cc = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    // A colour equal to the background has no direction to measure along, and the division below
    // would be by zero.
    if (cc == 0) {
        return false;
    }
    // The share of the way from background to colour. For black on white, grey 128 gives 127/255,
    // about 0.5, and passes; grey 180 gives 75/255, about 0.29, and fails. There is no upper
    // limit, so a stronger shade in the same direction counts too.
    const double t = (p[0] * c[0] + p[1] * c[1] + p[2] * c[2]) / cc;
    if (t < 0.33) {
        return false;
    }
    // The largest distance from that line in one channel. Pure red tested against black on white
    // has t = 2/3, but its red channel is 170 away from the line, so it is refused.
    double off = 0;
    for (int i = 0; i < 3; ++i) {
        off = std::max(off, std::abs(p[i] - t * c[i]));
    }
    return off <= 60;
}

// Positions outside the other image are skipped, since ink near a border puts part of the window
// there and the pictures may differ in size by a pixel.
bool MatchedNear(const QImage& other, int x, int y, QRgb colour, QRgb background) {
    for (int dy = -kReach; dy <= kReach; ++dy) {
        for (int dx = -kReach; dx <= kReach; ++dx) {
            const int ox = x + dx, oy = y + dy;
            if (ox >= 0 && oy >= 0 && ox < other.width() && oy < other.height() &&
                ShowsColour(other.pixel(ox, oy), colour, background)) {
                return true;
            }
        }
    }
    return false;
}

struct Counts {
    long ink = 0;
    long matched = 0;
    // An area without ink counts as fully matched, which also avoids dividing by zero.
    double Share() const { return ink == 0 ? 1.0 : static_cast<double>(matched) / static_cast<double>(ink); }
};

// Measures one direction only: how much ink of the first image is found in the second. Ink that
// exists only in the second goes unnoticed, so ComparePictures calls this both ways for the whole
// picture.
Counts Match(const QImage& from, const QImage& to, const QRect& area, QRgb background) {
    Counts c;
    // Keeps the reads from the first image inside it. If the area lies wholly outside, the
    // rectangle is empty and the loops do not run.
    const QRect r = area.intersected(from.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (IsInk(from, x, y, background)) {
                ++c.ink;
                c.matched += MatchedNear(to, x, y, from.pixel(x, y), background) ? 1 : 0;
            }
        }
    }
    return c;
}

}  // namespace

// The limit per object catches what the totals hide: a label of 200 ink pixels missing from a
// picture with 10000 still leaves a share of 0.98.
bool PictureComparison::Equal() const {
    return sameSize && graphvizInkMatched >= 0.9 && plxInkMatched >= 0.9 && worstObjectMatched >= 0.75;
}

PictureComparison ComparePictures(const std::string& xdot, const QImage& plxPicture, const QImage& graphviz) {
    PictureComparison result;
    // Graphviz rounds a fractional "bb" up to whole pixels, plx to the nearest layout unit: a pixel either
    // way is the same picture.
    result.sameSize = std::abs(plxPicture.width() - graphviz.width()) <= 1 &&
                      std::abs(plxPicture.height() - graphviz.height()) <= 1;
    // Two null images have equal sizes, so null is tested separately. The zero makes Equal false
    // in either case.
    if (!result.sameSize || graphviz.isNull()) {
        result.worstObjectMatched = 0;
        return result;
    }
    // Both pictures are brought to one pixel format before their colours are compared.
    const QImage a = plxPicture.convertToFormat(QImage::Format_RGB32);
    const QImage b = graphviz.convertToFormat(QImage::Format_RGB32);
    // The background is what the corner shows in Graphviz's picture (white, or the graph's own colour).
    const QRgb background = b.pixel(0, 0);
    result.graphvizInkMatched = Match(b, a, b.rect(), background).Share();
    result.plxInkMatched = Match(a, b, a.rect(), background).Share();

    // Per object: every node and edge list of commands, in device coordinates.
    plx::DrawGraph graph;
    std::istringstream in(xdot);
    graph.Read(in);
    plx::GraphDrawer drawer;
    drawer.GetSize(graph);
    std::vector<plx::DrawInfo*> infos;
    graph.CollectDrawInfos(infos);
    for (plx::DrawInfo* info : infos) {
        if (info->m_commands.empty() || info->m_kind == plx::kSubgraph) {
            continue;
        }
        // Texts carry no bounds until drawn; their anchors stand in.
        plx::Rect bounds = info->m_bounds;
        // A text widens the area around its anchor. With no bounds yet and an anchor at (50, 100),
        // the area starts as 48 to 52 by 98 to 102, and the last line then stretches the larger y
        // to 110 to make room for the letters.
        for (const auto& [type, command] : info->m_commands) {
            if (type == plx::DRAW_CMD_TEXT) {
                const auto& t = static_cast<const plx::DrawCmdText&>(*command);
                bounds = info->m_boundsEmpty || (bounds.left == 0 && bounds.right == 0)
                             ? plx::Rect{t.m_x - 2, t.m_y - 2, t.m_x + 2, t.m_y + 2}
                             : bounds;
                bounds.left = std::min(bounds.left, t.m_x - 2);
                bounds.right = std::max(bounds.right, t.m_x + 2);
                bounds.top = std::min(bounds.top, t.m_y - 2);
                bounds.bottom = std::max(bounds.bottom, t.m_y + 10);
            }
        }
        const plx::Point p = drawer.ToDevice(bounds.left, bounds.bottom);
        const plx::Point q = drawer.ToDevice(bounds.right, bounds.top);
        // normalized() puts the corners in order whichever way the device's y axis runs, and the
        // margin of two pixels takes in the soft rim of lines.
        const QRect area = QRect(QPoint(p.x, p.y), QPoint(q.x, q.y)).normalized().adjusted(-2, -2, 2, 2);
        const Counts c = Match(b, a, area, background);
        // Areas with under 20 ink pixels are passed over, because a few pixels would decide them:
        // 3 missing out of 10 already give 0.7, below the limit in Equal.
        if (c.ink >= 20 && c.Share() < result.worstObjectMatched) {
            result.worstObjectMatched = c.Share();
            const auto* object = dynamic_cast<const plx::Object*>(info->m_owner);
            std::string name;
            // The edge is tried first, since an object that fails this cast is labelled a node.
            // Either end of an edge may be null and is then left blank in the name.
            if (const auto* edge = dynamic_cast<const plx::Edge*>(object)) {
                name = "edge " + (edge->GetTail() ? edge->GetTail()->GetAttributes().Get("_plx_id") : "") +
                       "->" + (edge->GetHead() ? edge->GetHead()->GetAttributes().Get("_plx_id") : "");
            } else if (object != nullptr) {
                name = "node " + object->GetAttributes().Get("_plx_id");
            }
            result.worstObject = name + " " + plx::kDrawAttributeNames[info->m_index];
        }
    }
    return result;
}

// Puts plx on the left and Graphviz on the right, below a strip for the captions. Pictures of 200
// by 100 and 210 by 120 give 422 by 138. A null picture counts as 0 by 0, so the other one is
// still shown.
QImage SideBySide(const QImage& plxPicture, const QImage& graphviz) {
    constexpr int kCaption = 18;
    constexpr int kGap = 12;
    const int width = plxPicture.width() + graphviz.width() + kGap;
    const int height = std::max(plxPicture.height(), graphviz.height()) + kCaption;
    QImage out(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    out.fill(QColor(230, 230, 230));
    QPainter painter(&out);
    painter.drawText(QPoint(2, 13), QStringLiteral("plx"));
    painter.drawText(QPoint(plxPicture.width() + kGap + 2, 13), QStringLiteral("Graphviz"));
    painter.drawImage(QPoint(0, kCaption), plxPicture);
    painter.drawImage(QPoint(plxPicture.width() + kGap, kCaption), graphviz);
    return out;
}

}  // namespace corpus
