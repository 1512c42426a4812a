// A 4x4 matrix of 32-bit floats, row-major, acting on column vectors: A * B
// applies B first. data() is uploaded to GLSL with transpose = true.
#pragma once

#include <array>
#include <cstddef>

#include "geometry/vector3d.h"

namespace zelvo::pamrix {

class Matrix4x4 {
public:
    // The identity.
    Matrix4x4();
    // The elements in row order: row 0 left to right, then row 1, and so on.
    Matrix4x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
              float m21, float m22, float m23, float m30, float m31, float m32, float m33);

    // Checked access; both throw std::out_of_range("invalid vector subscript").
    float operator()(size_t row, size_t col) const;
    float at(size_t index) const;

    // The sixteen elements, element (r, c) at index 4 r + c.
    const float* data() const { return _elements.data(); }

private:
    std::array<float, 16> _elements;
};

Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b);

// Homogeneous product with (x, y, z, 1); the result is divided by w' unless
// w' is exactly zero.
Vector3D operator*(const Matrix4x4& m, const Vector3D& v);

// Rotation about Z; a positive angle turns +X toward +Y.
Matrix4x4 rollMatrix(float angle);

// Rotation that turns +Z into the direction (pan, tilt): a rotation by -tilt
// about X followed by a rotation by pan about Y. Its third column is the
// direction (sin pan cos tilt, sin tilt, cos pan cos tilt).
Matrix4x4 panTiltMatrix(float pan, float tilt);

// The inverse of panTiltMatrix(pan, tilt): the tilt turned back about X times
// the pan turned back about Y, with the reversed signs written into the rows.
Matrix4x4 inversePanTiltMatrix(float pan, float tilt);

Matrix4x4 diagonalMatrix(float a, float b, float c, float d);

Matrix4x4 translationMatrix(float x, float y, float z);

} // namespace zelvo::pamrix
