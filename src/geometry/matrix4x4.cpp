/*
 * Builds 4x4 float matrices for rotation, diagonal scaling and translation, multiplies them and
 * applies them to 3D points. The factory functions take radians or plain factors and return
 * finished matrices by value; no member changes one afterwards. Products chain right to left, so
 * the rightmost factor reaches the point first, and the point product ends with the homogeneous
 * divide.
 */
#include "geometry/matrix4x4.h"

#include <cmath>
#include <stdexcept>

namespace zelvo::pamrix {

Matrix4x4::Matrix4x4()
    : _elements{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f} {}

Matrix4x4::Matrix4x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
                     float m21, float m22, float m23, float m30, float m31, float m32, float m33)
    : _elements{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33} {}

float Matrix4x4::operator()(size_t row, size_t col) const {
    // Both indices are tested, since row 0, col 5 would otherwise land on index 5, a valid element
    // of row 1.
    if (row > 3 || col > 3) throw std::out_of_range("invalid vector subscript");
    return _elements[4 * row + col];
}

float Matrix4x4::at(size_t index) const {
    if (index >= _elements.size()) throw std::out_of_range("invalid vector subscript");
    return _elements[index];
}

Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
    float result[16];
    for (size_t r = 0; r < 4; ++r) {
        for (size_t c = 0; c < 4; ++c) {
            float sum = 0.0f;
            // Row r of a meets column c of b: for r = 1, c = 2 the sum is a4 b2 + a5 b6 + a6 b10 +
            // a7 b14.
            for (size_t k = 0; k < 4; ++k) sum += a.at(4 * r + k) * b.at(4 * k + c);
            result[4 * r + c] = sum;
        }
    }
    return Matrix4x4(result[0], result[1], result[2], result[3], result[4], result[5], result[6], result[7], result[8],
                     result[9], result[10], result[11], result[12], result[13], result[14], result[15]);
}

Vector3D operator*(const Matrix4x4& m, const Vector3D& v) {
    const float* e = m.data();
    float out[4];
    for (size_t r = 0; r < 4; ++r) {
        out[r] = e[4 * r] * v.x() + e[4 * r + 1] * v.y() + e[4 * r + 2] * v.z() + e[4 * r + 3];
    }
    const float w = out[3];
    // Rotations and translations give w = 1, so the divide changes nothing for them; w = 0 has no
    // finite point, and the undivided components are returned.
    if (w == 0.0f) return Vector3D(out[0], out[1], out[2]);
    return Vector3D(out[0] / w, out[1] / w, out[2] / w);
}

Matrix4x4 rollMatrix(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return Matrix4x4(c, -s, 0.0f, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

Matrix4x4 panTiltMatrix(float pan, float tilt) {
    const float cp = std::cos(pan);
    const float sp = std::sin(pan);
    // Tilting up is a negative rotation about X.
    const float ct = std::cos(-tilt);
    const float st = std::sin(-tilt);
    // The product of the pan rotation about Y and the tilt rotation about X, multiplied out. As st
    // is sin(-tilt), the -st in the third column equals sin(tilt).
    return Matrix4x4(cp, sp * st, sp * ct, 0.0f, 0.0f, ct, -st, 0.0f, -sp, cp * st, cp * ct, 0.0f, 0.0f, 0.0f, 0.0f,
                     1.0f);
}

Matrix4x4 inversePanTiltMatrix(float pan, float tilt) {
    const float cp = std::cos(pan);
    const float sp = std::sin(pan);
    const float ct = std::cos(tilt);
    const float st = std::sin(tilt);
    const Matrix4x4 turnBackTilt(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, ct, -st, 0.0f, 0.0f, st, ct, 0.0f, 0.0f, 0.0f, 0.0f,
                                 1.0f);
    const Matrix4x4 turnBackPan(cp, 0.0f, -sp, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, sp, 0.0f, cp, 0.0f, 0.0f, 0.0f, 0.0f,
                                1.0f);
    // Inverting a product reverses its order: pan, applied last in panTiltMatrix, is undone first
    // and so stands on the right.
    return turnBackTilt * turnBackPan;
}

Matrix4x4 diagonalMatrix(float a, float b, float c, float d) {
    // d becomes w, so a point is scaled by a/d, b/d and c/d: (2, 2, 2, 4) halves it.
    return Matrix4x4(a, 0.0f, 0.0f, 0.0f, 0.0f, b, 0.0f, 0.0f, 0.0f, 0.0f, c, 0.0f, 0.0f, 0.0f, 0.0f, d);
}

Matrix4x4 translationMatrix(float x, float y, float z) {
    return Matrix4x4(1.0f, 0.0f, 0.0f, x, 0.0f, 1.0f, 0.0f, y, 0.0f, 0.0f, 1.0f, z, 0.0f, 0.0f, 0.0f, 1.0f);
}

} // namespace zelvo::pamrix
