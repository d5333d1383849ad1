#include "tests/app/app_test_support.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <QApplication>

#include "script/script_engine.h"

namespace {

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Must come before the application is constructed, which is when Qt picks its platform;
        // offscreen needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QApplication keeps referring to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "app_test";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        GetScriptEngine().Initialize();
    }
    void TearDown() override {
        GetScriptEngine().Shutdown();
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication* m_app = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

std::string TestData(const std::string& name) {
    return std::string(TRELLWICK_TEST_DATA_DIR) + "/app/" + name;
}

std::string ProgramData(const std::string& name) {
    return std::string(TRELLWICK_DATA_DIR) + "/" + name;
}

int CountColour(const QImage& image, const QRect& area, const QColor& colour) {
    int count = 0;
    // Keeps every pixel read inside the image; with no overlap the rectangle is empty and neither
    // loop runs.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (QColor(image.pixel(x, y)).rgb() == colour.rgb()) {
                ++count;
            }
        }
    }
    return count;
}

bool IsMostlyRed(QRgb pixel) {
    // (255, 127, 0) gives 128 and counts as red; (255, 128, 0) gives 127 and does not.
    return qRed(pixel) - std::max(qGreen(pixel), qBlue(pixel)) >= 128;
}

int CountMostlyRed(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += IsMostlyRed(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

int MeanRedRow(const QImage& picture) {
    long sum = 0, count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (IsMostlyRed(picture.pixel(x, y))) {
                sum += y;
                ++count;
            }
        }
    }
    return count == 0 ? -1 : static_cast<int>(sum / count);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}
