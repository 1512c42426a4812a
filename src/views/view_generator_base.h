// The common machinery of every kind of view: view state and size, the two
// view transform matrices, the program variants, one full-screen quad, the
// off-screen framebuffer for read-back, the overlay and the motion grid, and
// the conversions between view, direction and mosaic positions. The
// conversions are a subject of their own and live in view_mapping.cpp; the
// rest is in view_generator_base.cpp.
#pragma once

#include "context/data_bounds.h"
#include "context/view_listener.h"
#include "geometry/matrix4x4.h"
#include "geometry/spherical.h"
#include "geometry/vector3d.h"
#include "layout/layout_info.h"
#include "base/gl_object.h"
#include "platform/gl.h"
#include "views/motion_grid.h"
#include "views/overlay.h"
#include "views/program_cache.h"
#include "views/shader_program.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zelvo::pamrix {

class ContextImpl;

struct LetterboxingColor {
    float red = 1.0f, green = 1.0f, blue = 1.0f;
};

class ViewGeneratorBase : public ContextViewListener {
public:
    virtual ~ViewGeneratorBase();
    ViewGeneratorBase(const ViewGeneratorBase&) = delete;
    ViewGeneratorBase& operator=(const ViewGeneratorBase&) = delete;

    // ---- virtual operations, in slot order ---------------------------------
    void dataBoundsChanged(const DataBounds& bounds) override = 0;
    // Recomputes the matrices under the lock (the context calls it when the
    // corrections change).
    void refreshViewTransform() override;
    virtual void setViewAngle(const SphericalCoordinate& angle) = 0;
    virtual void setViewShift(float& dx, float& dy) = 0;
    virtual void setZoom(float zoom) = 0;
    virtual float minimumZoom();
    virtual float minimumZoomAt(const SphericalCoordinate& angle);
    // Takes the angle and zoom back to those of a view just created for the
    // current data bounds, keeping size, shift and options; the caller holds
    // the lock and sets a zoom and an angle next. Only the immersive view
    // keeps a pose that a later zoom or angle depends on.
    virtual void resetPose() {}
    virtual void setPtzLimitOptions(uint32_t mode, bool raiseZoomOnAngleChange, bool lowerZoomOnAngleChange,
                                    bool limitAnglesOnZoomChange);
    // Width and height at least 1; a real change recreates the framebuffer and
    // clears the overlay. A size beyond the GL limits (OpenGlException,
    // unsupported) or a framebuffer GL cannot make leaves the view as it was.
    virtual void resize(int32_t width, int32_t height);
    // Draws into the framebuffer bound at the call; the caller holds the
    // lock and has checked for pending GL errors. upsideDown mirrors top to bottom so that
    // a read-back delivers the top row first.
    virtual void render(bool upsideDown);
    // Recomputes both matrices from the view state; the caller holds the lock.
    virtual void updateViewTransform() = 0;
    virtual void setProgramUniforms(ShaderProgram& prog, size_t numBoundTextures);
    // A view point already multiplied by the view transform, to a direction.
    virtual SphericalCoordinate texCoordToSpherical(const Vector3D& texCoord) = 0;
    // A direction to a point in the same space (before the inverse view
    // transform).
    virtual Vector3D sphericalToTexCoord(const SphericalCoordinate& angle) = 0;

    // ---- rendering ----------------------------------------------------------
    // Renders into the generator's own framebuffer and reads BGRA rows, top
    // row first, rowStride pixels apart, into outputBuffer.
    void renderToBuffer(void* outputBuffer, int32_t rowStride);

    // ---- view state (each under the generator lock) -------------------------
    std::recursive_mutex& mutex() { return _lock; }
    // The stored angle, pan and tilt each reduced into [0, 2 pi).
    SphericalCoordinate viewAngle();
    float zoom();
    int32_t viewWidth();
    int32_t viewHeight();
    // Read without the lock.
    float shiftX() const { return _shiftX; }
    float shiftY() const { return _shiftY; }
    struct PtzLimitOptions {
        uint32_t mode;
        bool raiseZoomOnAngleChange, lowerZoomOnAngleChange, limitAnglesOnZoomChange;
    };
    PtzLimitOptions ptzLimitOptions();
    void setLetterboxingColor(uint8_t red, uint8_t green, uint8_t blue);
    void letterboxingColor(uint8_t& red, uint8_t& green, uint8_t& blue);
    Matrix4x4 viewTransformMatrix();
    Matrix4x4 inverseViewTransformMatrix();
    bool faceProgramBuilt() const { return _programs.built({TexturePiece::Faces, true}); }
    ContextImpl& context() const { return *_context; }

    // ---- coordinate mapping ---------------------------------------------------
    SphericalCoordinate viewToSpherical(int32_t x, int32_t y, bool checkLetterbox);
    void sphericalToView(const SphericalCoordinate& angle, int32_t& x, int32_t& y);
    void viewAngularSize(float& angularWidth, float& angularHeight);
    void viewToMosaic(int32_t x, int32_t y, int32_t& column, int32_t& row);
    void sphericalToMosaic(const SphericalCoordinate& angle, int32_t& column, int32_t& row);
    bool mosaicToSpherical(int32_t column, int32_t row, SphericalCoordinate& angle);

    // ---- overlay ------------------------------------------------------------
    void addBitmapToOverlay(uint32_t x, uint32_t y, uint32_t width, uint32_t height, const void* pixels);

    // ---- motion grid ----------------------------------------------------------
    void applyMotionGrid(const uint8_t* motionArray, uint32_t columns, uint32_t rows, bool display);
    void displayMotionGrid(bool display);
    void loadCameraMotionBlockArray(uint8_t* cameraArray, size_t arraySize, uint32_t blockHeight, uint32_t blockWidth,
                                    uint32_t* blocksWritten);

protected:
    ViewGeneratorBase(ContextImpl& context, const char* mainSource);

    // The context's data bounds and corrections, each read under its lock.
    DataBounds contextDataBounds() const;

    ContextImpl* _context;
    std::recursive_mutex _lock;
    SphericalCoordinate _lookAt{0, 0};
    float _shiftX = 0, _shiftY = 0;
    float _zoom = 0;
    uint32_t _ptzLimitMode = 1;
    bool _raiseZoomOnAngleChange = false;
    bool _lowerZoomOnAngleChange = false;
    bool _limitAnglesOnZoomChange = true;
    Matrix4x4 _viewTransformMatrix;
    Matrix4x4 _inverseViewTransformMatrix;
    int32_t _viewWidth = 1, _viewHeight = 1;
    float _aspectRatio = 1.0f;
    LetterboxingColor _letterboxingColor;
    float _letterboxScaleY = 1.0f, _letterboxScaleX = 1.0f;
    bool _viewportDirty = true;
    // The program a render draws with: the face textures' (with the overlay
    // fetch), or the cube maps' without the overlay fetch while no bitmap
    // was laid over the view since the overlay was made.
    ProgramVariant drawingVariant() const;
    // The texture piece of the cube programs for this context's format.
    TexturePiece cubePiece() const;
    ProgramCache _programs;
    // The sampling direction is the view transform applied to the quad
    // corner, so the cube faces a render samples follow from the matrix.
    bool _directionFromViewTransform = false;
    bool _motionGridUnsupported = false;
    MotionGrid _motionGrid;
    GlBuffer _vertexArrayBuffer;
    GlFramebuffer _outputFramebuffer;
    GlTexture _outputTexture;
    ViewOverlay _overlay;

private:
    // The GL objects that have the view's size: the off-screen framebuffer of
    // the read-back (its colour texture; a view is one quad drawn without a
    // depth test, so there is no depth buffer) and the overlay.
    struct SizedObjects {
        GlFramebuffer framebuffer;
        GlTexture texture;
        ViewOverlay overlay;
    };
    // Makes them for width x height; throws (and deletes what it made) when
    // GL rejects any of them or the framebuffer is incomplete.
    static SizedObjects createSizedObjects(int32_t width, int32_t height);
    void adoptSizedObjects(SizedObjects& objects) noexcept;
    void releaseGlObjects() noexcept;
    MotionGrid::ViewToMosaic viewToMosaicFunction();
    // The mosaic the conversions refer to: the context's mosaic stream, or
    // the context's own mosaic; a private copy of its facets.
    struct MosaicSource {
        std::vector<Facet> facets;
        float width = 0, height = 0;
    };
    MosaicSource mosaicSource() const;
    int32_t sphericalToFace(const SphericalCoordinate& angle, const std::vector<Facet>& facets, float& column) const;
};

} // namespace zelvo::pamrix
