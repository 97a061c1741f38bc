#pragma once
// Draws a video item's picture (VideoFrameSource) on Qt Quick's render thread: three
// single-channel textures (Y, U, V) converted by a BT.601 limited-range shader into
// the item's framebuffer object. Textures are re-specified only when the picture's
// size changes; otherwise each new picture is one sub-image upload per plane, read
// straight from the picture the item holds (the decoder's, by reference).
#include "Video/VideoFrameSource.h"
#include "Video/VideoGeometry.h"

#include <QObject>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QQuickFramebufferObject>

#include <memory>
#include <mutex>
#include <vector>

struct AVFrame;
class QOpenGLBuffer;
class QOpenGLContext;
class QOpenGLShaderProgram;
class QOpenGLVertexArrayObject;
class QQuickWindow;

class VideoFrameRenderer : public QObject,
                           public QQuickFramebufferObject::Renderer,
                           protected QOpenGLFunctions {
public:
    VideoFrameRenderer();
    ~VideoFrameRenderer() override;

    void setItem(VideoFrameSource *item);
    // Connected directly to the item's stopRendering: forgets the item on the thread
    // that releases it.
    void unbindItem() { setItem(nullptr); }

    void render() override;
    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override;
    void synchronize(QQuickFramebufferObject *item) override;

private:
    void upload(const AVFrame &picture, bool sizeChanged);

    // The current context's program, made and linked on its first use.
    QOpenGLShaderProgram *sharedProgram(QOpenGLContext *context, bool core);

    QPointer<QOpenGLShaderProgram> program; // the context's, or ownProgram
    std::unique_ptr<QOpenGLShaderProgram> ownProgram;
    std::unique_ptr<QOpenGLBuffer> vertices;
    std::unique_ptr<QOpenGLVertexArrayObject> vertexArray; // core profile only
    GLuint textures[3] = {0, 0, 0};
    bool redTextures = false; // core profile: GL_RED in place of GL_LUMINANCE
    bool rowLength = true;    // GL_UNPACK_ROW_LENGTH is there (not on OpenGL ES 2)
    std::vector<uchar> packed; // ES 2 only: one plane's rows packed for upload

    std::mutex mutex; // guards item between setItem and render
    VideoFrameSource *item = nullptr;

    // Copied at the last synchronize.
    QQuickWindow *window = nullptr;
    int frameWidth = 0;
    int frameHeight = 0;
    float itemWidth = 0;
    float itemHeight = 0;
    float zoom = 1.0f;
    VideoGeometry::Pan pan;
    int aspect = 1;
    quint64 uploadedSerial = 0;
};
