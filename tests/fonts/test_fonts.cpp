// Every test program draws and measures text with the tests' own fonts (fonts.conf beside this file), also
// when it is started by hand rather than by ctest. It is set before main, before anything asks fontconfig,
// and the processes a test starts inherit it.
#include <cstdlib>

namespace {

[[maybe_unused]] const bool kTestFontsChosen = [] {
    setenv("FONTCONFIG_FILE", TRELLWICK_TEST_FONTS_CONF, 1);
    unsetenv("FONTCONFIG_PATH");
    return true;
}();

}  // namespace
