#include <cstdio>

#include "sim/math.h"

int main(int argc, char** argv) {
    std::printf("Trellwick console demonstration (%s)\n", argc > 1 ? argv[1] : "no file");
    const Vector3 v = Normalize({3.0f, 4.0f, 0.0f});
    std::printf("The network reader is not built yet; math works: (%.1f, %.1f)\n", v.x, v.y);
    return 0;
}
