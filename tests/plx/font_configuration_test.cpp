// Qt in the test process sees the fonts of the tests' own configuration, whatever the machine has: the
// pixel and extent tests of the drawer then hold on every machine.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <set>
#include <string>

#include "tests/plx/drawer_gui_application.h"

namespace plx {
namespace {

TEST(FontConfiguration, QtSeesOnlyTheTestsFacesAndTheDiagramsNamesComeOutAsThem) {
    testing_support::EnsureGuiApplication();
    // Besides the three faces, Qt lists only its own names for the generic families.
    std::set<std::string> families;
    for (const QString& family : QFontDatabase::families()) {
        families.insert(family.toStdString());
    }
    EXPECT_EQ(families, (std::set<std::string>{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "Monospace",
                                               "Sans Serif", "Serif"}));

    const struct {
        const char* asked;
        const char* face;
    } cases[] = {{"Courier", "DejaVu Sans Mono"},
                 {"Times-Roman", "DejaVu Serif"},
                 {"Times", "DejaVu Serif"},
                 {"Helvetica", "DejaVu Sans"},
                 {"No Such Font Anywhere", "DejaVu Sans"}};
    for (const auto& c : cases) {
        QFont font;
        font.setFamilies({c.asked});
        font.setPixelSize(8);
        EXPECT_EQ(QFontInfo(font).family().toStdString(), c.face) << c.asked;
    }
}

}  // namespace
}  // namespace plx
