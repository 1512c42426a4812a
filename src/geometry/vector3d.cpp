/*
 * Implements construction, checked element access, dot product, normalization and printing for the
 * three-float vector.
 */
#include "geometry/vector3d.h"

#include <cmath>
#include <ostream>
#include <stdexcept>

namespace zelvo::pamrix {

Vector3D::Vector3D() : _elements{0.0f, 0.0f, 0.0f} {}

Vector3D::Vector3D(float x, float y, float z) : _elements{x, y, z} {}

float Vector3D::operator[](size_t i) const {
    if (i >= _elements.size()) throw std::out_of_range("invalid vector subscript");
    return _elements[i];
}

float dot(const Vector3D& a, const Vector3D& b) { return a.x() * b.x() + a.y() * b.y() + a.z() * b.z(); }

Vector3D normalized(const Vector3D& v) {
    const float length = std::sqrt(dot(v, v));
    // Avoids 0/0, which would give NaN. Components so small that their squares underflow to zero
    // also end here and come back unscaled.
    if (length == 0.0f) return v;
    return Vector3D(v.x() / length, v.y() / length, v.z() / length);
}

std::ostream& operator<<(std::ostream& os, const Vector3D& v) {
    return os << '(' << v.x() << ", " << v.y() << ", " << v.z() << ')';
}

} // namespace zelvo::pamrix
