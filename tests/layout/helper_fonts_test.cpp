// The helper measures text with the fonts the tests' own configuration names, not with what the machine
// happens to have installed: the layouts the tests compare with fixtures are then the same everywhere.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "layout/layout_service.h"

namespace layout {
namespace {

// The width Graphviz measures for one label in the font `name` ("T x y j width n -text" in the xdot).
double LabelWidth(LayoutService& service, const std::string& name) {
    const std::string label = "Wide labels";
    const auto result = service.LayOutAndWait(
        "digraph { a [fontsize=40, fontname=\"" + name + "\", label=\"" + label + "\"]; }\n",
        std::chrono::milliseconds(30000));
    if (!result->laidOut) {
        ADD_FAILURE() << name << ": " << result->text;
        return -1;
    }
    // The width is the word before the byte count that precedes "-text".
    const std::size_t text = result->text.find(" -" + label + " ");
    const std::size_t count = text == std::string::npos ? text : result->text.rfind(' ', text - 1);
    const std::size_t width = count == std::string::npos ? count : result->text.rfind(' ', count - 1);
    if (width == std::string::npos) {
        ADD_FAILURE() << "no label in " << result->text;
        return -1;
    }
    return std::stod(result->text.substr(width + 1, count - width - 1));
}

TEST(HelperFonts, TheDiagramsFontNamesAreMeasuredInTheTestsOwnFaces) {
    LayoutServiceOptions options;
    options.helperPath = TRELLWICK_LAYOUT_HELPER;
    options.timeLimit = std::chrono::milliseconds(30000);
    LayoutService service(options);
    // Each name beside the face it must come out as; a name no machine has falls back to the sans face.
    const struct {
        const char* asked;
        const char* face;
    } cases[] = {{"Courier", "DejaVu Sans Mono"},
                 {"Times-Roman", "DejaVu Serif"},
                 {"Helvetica", "DejaVu Sans"},
                 {"No Such Font Anywhere", "DejaVu Sans"}};
    for (const auto& c : cases) {
        EXPECT_EQ(LabelWidth(service, c.asked), LabelWidth(service, c.face)) << c.asked;
    }
    // The three faces differ, so equal widths above say which face was used.
    const double mono = LabelWidth(service, "DejaVu Sans Mono");
    const double serif = LabelWidth(service, "DejaVu Serif");
    const double sans = LabelWidth(service, "DejaVu Sans");
    EXPECT_NE(mono, serif);
    EXPECT_NE(serif, sans);
    EXPECT_NE(sans, mono);
}

}  // namespace
}  // namespace layout
