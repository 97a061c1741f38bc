#pragma once
// Draws the OpenGLVideoStreamView tiles inside Qt Quick's own render pass: one pass for
// the whole window, not one framebuffer per tile drawn again into the window. Each view
// is a VideoNode: the black bars around the picture and the picture's quad, whose
// VideoMaterial holds three single-channel textures (Y, U, V) that VideoFrameRenderer,
// the material's BT.601 limited-range shader, converts to RGB as it draws.
//
// A picture is taken from the view during the scene graph's sync (a reference moved,
// the GUI thread blocked) and uploaded when its node is drawn, on the render thread with
// the GUI thread free: one sub-image upload per plane, read straight from the decoder's
// picture; textures are re-specified only when the picture's size changes, and a
// picture replaced before it was drawn is never uploaded. Render thread only.
#include <QOpenGLFunctions>
#include <QRectF>
#include <QSGFlatColorMaterial>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGMaterial>
#include <QSGMaterialShader>

#include <vector>

struct AVFrame;

// The three planes' textures of one view and the picture waiting to go into them.
class VideoTextures {
public:
    VideoTextures();
    ~VideoTextures();
    VideoTextures(const VideoTextures &) = delete;
    VideoTextures &operator=(const VideoTextures &) = delete;

    // Where the next picture's reference goes (until it is uploaded); pictureTaken
    // once it is there.
    AVFrame *nextPicture() { return pending; }
    void pictureTaken();
    // Uploads the waiting picture, then binds Y, U and V to texture units 0, 1 and 2.
    void bind();
    // Screen pixels per picture pixel: a software rasteriser samples a plane bilinearly
    // only where it is drawn larger than it is (chroma at half the picture's size).
    void setScale(double screenPerPixel) { scale = screenPerPixel; }
    bool hasPicture() const { return width > 0 && height > 0; }
    int pictureWidth() const { return width; }
    int pictureHeight() const { return height; }

private:
    void upload(QOpenGLFunctions &gl, const AVFrame &picture, bool sizeChanged);
    void setFilter(QOpenGLFunctions &gl, int plane, GLint filter);

    GLuint textures[3] = {0, 0, 0};
    AVFrame *pending = nullptr;
    bool waiting = false;
    int width = 0; // of the picture set last (the textures' once it is uploaded)
    int height = 0;
    int uploadedWidth = 0;
    int uploadedHeight = 0;
    double scale = 1e9;           // screen pixels per picture pixel; large: bilinear everywhere
    int software = -1;            // the context renders on the CPU: -1 not known yet
    GLint filters[3] = {0, 0, 0}; // each texture's filter now
    std::vector<uchar> packed;    // OpenGL ES 2 only: one plane's rows packed for upload
};

class VideoMaterial : public QSGMaterial {
public:
    QSGMaterialType *type() const override;
    QSGMaterialShader *createShader() const override;
    int compare(const QSGMaterial *other) const override;

    VideoTextures textures;
};

// The material's program; Qt makes one per window and links it once for every view.
class VideoFrameRenderer : public QSGMaterialShader {
public:
    char const *const *attributeNames() const override;
    void updateState(const RenderState &state, QSGMaterial *newMaterial, QSGMaterial *oldMaterial) override;

protected:
    const char *vertexShader() const override;
    const char *fragmentShader() const override;
    void initialize() override;

private:
    int matrixId = -1;
    int opacityId = -1;
};

// One view's subtree: the bars (opaque black) and the picture's quad.
class VideoNode : public QSGNode {
public:
    VideoNode();
    ~VideoNode() override;

    // The picture drawn over picture (item coordinates, already inside the item) with
    // the texture's part source; black everywhere else in an item of size W x H. An
    // empty picture rect leaves the whole item black.
    void place(const QRectF &picture, const QRectF &source, float W, float H);

    VideoTextures &textures() { return material->textures; }

    quint64 uploadedSerial = 0; // the view's serial of the picture taken last

private:
    // Children owned by this node, each owning its geometry and material.
    QSGGeometryNode *bars;
    QSGGeometryNode *video;
    VideoMaterial *material;
    bool videoShown = false;
};
