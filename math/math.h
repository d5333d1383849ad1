/*
 * Value types and inline functions for vectors, quaternions and 4x4 matrices. Angles are in
 * radians, as std::cos and std::sin take them. Orientation flows from yaw, pitch and roll to a
 * quaternion, from there to a matrix, and Transform applies that matrix to a point. The matrix
 * builders here leave the fourth column at 0, 0, 0, 1, so points they transform come out with w =
 * 1.
 */
#pragma once
// Small 3-D math for the simulation and the views: 32-bit floats, row-vector convention
// (a point p maps to p * M, translation in the fourth row).

#include <cmath>

// Equality is exact per component, with no tolerance: a NaN component makes a vector unequal even
// to itself.
struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    // The divisor is not checked, so zero yields infinities or NaN.
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    constexpr bool operator==(const Vector3&) const = default;
};

constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }

struct Vector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    constexpr bool operator==(const Vector4&) const = default;
};

// The default is the identity rotation, since w starts at 1.
struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    constexpr bool operator==(const Quaternion&) const = default;
};

struct Matrix4 {
    // m[row][column], rows m11..m14, m21..m24, ...
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

inline float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Order matters: x cross y gives +z, and swapping the arguments flips the sign.
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float Length(const Vector3& v) { return std::sqrt(Dot(v, v)); }
inline float LengthSq(const Vector3& v) { return Dot(v, v); }

// A vector too short to divide by gives the zero vector, so callers never see NaN from it.
inline Vector3 Normalize(const Vector3& v) {
    const float len = Length(v);
    // Written as a negated "greater than" so that a NaN length also takes this branch.
    if (!(len > 1e-20f) || !std::isfinite(1.0f / len)) {
        return {0.0f, 0.0f, 0.0f};
    }
    const float inv = 1.0f / len;
    return {v.x * inv, v.y * inv, v.z * inv};
}

// The point counts as having w = 1, which is why the fourth row is added unscaled. The result is
// not divided by w.
inline Vector4 Transform(const Vector3& v, const Matrix4& M) {
    Vector4 r;
    r.x = v.x * M.m[0][0] + v.y * M.m[1][0] + v.z * M.m[2][0] + M.m[3][0];
    r.y = v.x * M.m[0][1] + v.y * M.m[1][1] + v.z * M.m[2][1] + M.m[3][1];
    r.z = v.x * M.m[0][2] + v.y * M.m[1][2] + v.z * M.m[2][2] + M.m[3][2];
    r.w = v.x * M.m[0][3] + v.y * M.m[1][3] + v.z * M.m[2][3] + M.m[3][3];
    return r;
}

inline Matrix4 RotationZ(float a) {
    const float c = std::cos(a), s = std::sin(a);
    Matrix4 r;
    // A positive angle turns +x towards +y: at a quarter turn (1, 0, 0) becomes about (0, 1, 0).
    r.m[0][0] = c;  r.m[0][1] = s;
    r.m[1][0] = -s; r.m[1][1] = c;
    return r;
}

// q is used as given, without normalising it.
inline Matrix4 RotationFromQuaternion(const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4 r;
    // These terms give a pure rotation only for a unit quaternion. With z = w = 0.7071 the first
    // row is about 0, 1, 0, matching RotationZ of a quarter turn; with z = w = 1 it would be -1,
    // 2, 0.
    r.m[0][0] = 1 - 2 * y * y - 2 * z * z; r.m[0][1] = 2 * x * y + 2 * z * w;     r.m[0][2] = 2 * x * z - 2 * y * w;     r.m[0][3] = 0;
    r.m[1][0] = 2 * x * y - 2 * z * w;     r.m[1][1] = 1 - 2 * x * x - 2 * z * z; r.m[1][2] = 2 * y * z + 2 * x * w;     r.m[1][3] = 0;
    r.m[2][0] = 2 * x * z + 2 * y * w;     r.m[2][1] = 2 * y * z - 2 * x * w;     r.m[2][2] = 1 - 2 * x * x - 2 * y * y; r.m[2][3] = 0;
    r.m[3][0] = 0;                         r.m[3][1] = 0;                         r.m[3][2] = 0;                         r.m[3][3] = 1;
    return r;
}

inline Matrix4 RotationTranslation(const Quaternion& q, const Vector3& t) {
    Matrix4 r = RotationFromQuaternion(q);
    // Filling the fourth row makes the point rotate about the origin first and shift by t
    // afterwards.
    r.m[3][0] = t.x; r.m[3][1] = t.y; r.m[3][2] = t.z; r.m[3][3] = 1;
    return r;
}

// Roll about z, then pitch about x, then yaw about y.
inline Quaternion QuaternionFromYawPitchRoll(float yaw, float pitch, float roll) {
    // Half angles, because a quaternion holds the sine and cosine of half its turn: a roll of pi/2
    // alone gives z = w = 0.7071.
    const float cy = std::cos(yaw * 0.5f), sy = std::sin(yaw * 0.5f);
    const float cp = std::cos(pitch * 0.5f), sp = std::sin(pitch * 0.5f);
    const float cr = std::cos(roll * 0.5f), sr = std::sin(roll * 0.5f);
    Quaternion q;
    q.x = cy * sp * cr + sy * cp * sr;
    q.y = sy * cp * cr - cy * sp * sr;
    q.z = cy * cp * sr - sy * sp * cr;
    q.w = cy * cp * cr + sy * sp * sr;
    return q;
}
