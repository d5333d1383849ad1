/*
 * Pins the conventions of the math functions with small known results: vectors are rows multiplied
 * from the left, so a translation sits in the fourth row, and quaternions keep w last. Computed
 * values are compared within a tolerance, exact ones with plain equality.
 */
#include "math/math.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The tolerance is absolute and applies to each component, so it suits values around 1.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-6f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Math, NormalizeGivesUnitLengthAndZeroForDegenerateVectors) {
    ExpectNear(Normalize({3, 4, 0}), {0.6f, 0.8f, 0});
    EXPECT_EQ(Normalize({0, 0, 0}), Vector3(0, 0, 0));
    // The square of 1e-30 is far below the smallest float, so a squared length computed in float
    // comes out as 0.
    EXPECT_EQ(Normalize({1e-30f, 0, 0}), Vector3(0, 0, 0));
}

TEST(Math, RotationZMapsXAxisToCosSin) {
    // The float kPi is not exactly pi, so the cosine is merely close to 0.
    const Vector4 r = Transform({1, 0, 0}, RotationZ(kPi / 2));
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);
    EXPECT_NEAR(r.w, 1.0f, 1e-6f);
}

TEST(Math, RotationTranslationPutsTranslationInFourthRow) {
    const Vector4 r = Transform({0, 0, 0}, RotationTranslation({0, 0, 0, 1}, {5, 6, 7}));
    EXPECT_FLOAT_EQ(r.x, 5);
    EXPECT_FLOAT_EQ(r.y, 6);
    EXPECT_FLOAT_EQ(r.z, 7);
    EXPECT_FLOAT_EQ(r.w, 1);
}

TEST(Math, QuaternionFromYawAgreesWithRotationMatrix) {
    // Yaw turns about y: (0, 0, 1) goes to (sin yaw, 0, cos yaw).
    const float yaw = 0.7f;
    const Vector4 r = Transform({0, 0, 1}, RotationFromQuaternion(QuaternionFromYawPitchRoll(yaw, 0, 0)));
    EXPECT_NEAR(r.x, std::sin(yaw), 1e-6f);
    EXPECT_NEAR(r.y, 0.0f, 1e-6f);
    EXPECT_NEAR(r.z, std::cos(yaw), 1e-6f);
    EXPECT_EQ(QuaternionFromYawPitchRoll(0, 0, 0), (Quaternion{0, 0, 0, 1}));
}

}  // namespace
