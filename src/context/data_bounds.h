// The part of the sphere that holds picture data, in radians.
#pragma once

namespace zelvo::pamrix {

struct DataBounds {
    float originPan = 0;  // reference orientation
    float originTilt = 0;
    float originRoll = 0; // roll about the reference orientation
    float centerPan = 0;  // centre of the covered area, relative to the origin
    float centerTilt = 0;
    float angularWidth = 0;  // extent in pan
    float angularHeight = 0; // extent in tilt
};

// Field-wise float equality (a NaN is never equal).
inline bool operator==(const DataBounds& a, const DataBounds& b) {
    return a.originPan == b.originPan && a.originTilt == b.originTilt && a.originRoll == b.originRoll &&
           a.centerPan == b.centerPan && a.centerTilt == b.centerTilt && a.angularWidth == b.angularWidth &&
           a.angularHeight == b.angularHeight;
}

} // namespace zelvo::pamrix
