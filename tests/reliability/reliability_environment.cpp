#include <gtest/gtest.h>

#include <QApplication>

#include "script/script_engine.h"

namespace {

// One application object and one interpreter for the whole test program, as in the program itself.
class ReliabilityEnvironment : public testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "reliability_test";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        ASSERT_TRUE(GetScriptEngine().Initialize());
    }
    void TearDown() override {
        GetScriptEngine().Shutdown();
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication* m_app = nullptr;
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ReliabilityEnvironment);

}  // namespace
