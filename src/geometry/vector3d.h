// A three-component vector of 32-bit floats with value semantics.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>

namespace zelvo::pamrix {

class Vector3D {
public:
    Vector3D();
    Vector3D(float x, float y, float z);

    float x() const { return _elements[0]; }
    float y() const { return _elements[1]; }
    float z() const { return _elements[2]; }

    // Checked element access: throws std::out_of_range("invalid vector
    // subscript") for i > 2.
    float operator[](size_t i) const;

private:
    std::array<float, 3> _elements;
};

// x x' + y y' + z z'.
float dot(const Vector3D& a, const Vector3D& b);

// The vector divided by its length; a zero vector is returned unchanged.
Vector3D normalized(const Vector3D& v);

// Writes "(x, y, z)" with the stream's current float formatting.
std::ostream& operator<<(std::ostream& os, const Vector3D& v);

} // namespace zelvo::pamrix
