#include "Video/VideoFrameRenderer.h"

#include <QDebug>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QQuickWindow>
#include <QThread>

#include <cstring>

#ifndef GL_RED
#define GL_RED 0x1903
#endif
#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// The same shader in the two dialects: GLSL 1.10/ES 2 for compatibility and ES
// contexts (Qt adds the precision qualifiers desktop GL lacks), GLSL 1.50 for core.
const char *vertexLegacy = R"(
attribute highp vec4 vertex;
attribute highp vec2 texCoord;
varying highp vec2 coord;
void main() {
    gl_Position = vertex;
    coord = texCoord;
}
)";

const char *fragmentLegacy = R"(
varying highp vec2 coord;
uniform sampler2D textureY;
uniform sampler2D textureU;
uniform sampler2D textureV;
void main() {
    highp vec3 yuv = vec3(texture2D(textureY, coord).r, texture2D(textureU, coord).r,
                          texture2D(textureV, coord).r) + vec3(-0.0625, -0.5, -0.5);
    highp mat3 bt601 = mat3(1.164383, 1.164383, 1.164383,
                            0.0, -0.391762, 2.017232,
                            1.596027, -0.812968, 0.0);
    gl_FragColor = vec4(bt601 * yuv, 1.0);
}
)";

const char *vertexCore = R"(#version 150 core
in vec4 vertex;
in vec2 texCoord;
out vec2 coord;
void main() {
    gl_Position = vertex;
    coord = texCoord;
}
)";

const char *fragmentCore = R"(#version 150 core
in vec2 coord;
out vec4 fragColor;
uniform sampler2D textureY;
uniform sampler2D textureU;
uniform sampler2D textureV;
void main() {
    vec3 yuv = vec3(texture(textureY, coord).r, texture(textureU, coord).r,
                    texture(textureV, coord).r) + vec3(-0.0625, -0.5, -0.5);
    mat3 bt601 = mat3(1.164383, 1.164383, 1.164383,
                      0.0, -0.391762, 2.017232,
                      1.596027, -0.812968, 0.0);
    fragColor = vec4(bt601 * yuv, 1.0);
}
)";

} // namespace

// One program per context for all its views: a software rasteriser compiles each link
// to machine code, and a grid of sixteen new tiles linked sixteen times while the GUI
// thread waited for the scene graph's sync.
QOpenGLShaderProgram *VideoFrameRenderer::sharedProgram(QOpenGLContext *context, bool core) {
    static const QString name = QStringLiteral("velmoranVideoShader");
    // Owned by the context where it lives on this thread, else by this renderer.
    const bool byContext = context && context->thread() == QThread::currentThread();
    if (byContext)
        if (auto *shared = context->findChild<QOpenGLShaderProgram *>(name, Qt::FindDirectChildrenOnly))
            return shared;
    auto *made = new QOpenGLShaderProgram(byContext ? static_cast<QObject *>(context) : nullptr);
    if (byContext)
        made->setObjectName(name);
    else
        ownProgram.reset(made);
    made->addShaderFromSourceCode(QOpenGLShader::Vertex, core ? vertexCore : vertexLegacy);
    made->addShaderFromSourceCode(QOpenGLShader::Fragment, core ? fragmentCore : fragmentLegacy);
    made->bindAttributeLocation("vertex", 0);
    made->bindAttributeLocation("texCoord", 1);
    if (!made->link())
        qWarning() << "Video shader:" << made->log();
    else
        qDebug() << "Video shader linked";
    made->bind();
    made->setUniformValue("textureY", 0);
    made->setUniformValue("textureU", 1);
    made->setUniformValue("textureV", 2);
    made->release();
    return made;
}

VideoFrameRenderer::VideoFrameRenderer() {
    initializeOpenGLFunctions();
    QOpenGLContext *context = QOpenGLContext::currentContext();
    const bool core =
        context && !context->isOpenGLES() && context->format().profile() == QSurfaceFormat::CoreProfile;
    redTextures = core;
    // OpenGL ES 2 has no row length: its rows of padded planes are packed first.
    rowLength = !context || !context->isOpenGLES() || context->format().majorVersion() >= 3;

    program = sharedProgram(context, core);

    vertices = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
    vertices->setUsagePattern(QOpenGLBuffer::DynamicDraw);
    vertices->create();
    vertices->bind();
    vertices->allocate(16 * int(sizeof(GLfloat)));
    vertices->release();
    if (core) {
        vertexArray = std::make_unique<QOpenGLVertexArrayObject>();
        vertexArray->create();
    }
    glGenTextures(3, textures);
}

VideoFrameRenderer::~VideoFrameRenderer() {
    qDebug() << "textures" << textures[0] << textures[1] << textures[2];
    glDeleteTextures(3, textures);
}

void VideoFrameRenderer::setItem(VideoFrameSource *view) {
    std::unique_lock<std::mutex> lock(mutex);
    item = view;
    qDebug() << "item:" << static_cast<void *>(view ? view->frameItem() : nullptr);
}

QOpenGLFramebufferObject *VideoFrameRenderer::createFramebufferObject(const QSize &size) {
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    return new QOpenGLFramebufferObject(size, format);
}

void VideoFrameRenderer::synchronize(QQuickFramebufferObject *given) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!item)
        return;
    QQuickFramebufferObject *own = item->frameItem();
    if (given != own) {
        qDebug() << "Invalid item."
                 << "item:" << static_cast<void *>(given) << "; m_item:" << static_cast<void *>(own);
        return;
    }
    VideoFrameSource &view = *item;
    window = own->window();
    itemWidth = float(own->width());
    itemHeight = float(own->height());
    zoom = view.zoom();
    pan = view.pan();
    aspect = view.aspectMode();
    // The view's lock is held only to take the picture; it is uploaded from the
    // decoder's own planes. After clean() the textures keep the last picture.
    quint64 serial = 0;
    const AVFrame *picture = view.pictureToUpload(uploadedSerial, serial);
    if (!picture)
        return;
    const bool sizeChanged = picture->width != frameWidth || picture->height != frameHeight;
    frameWidth = picture->width;
    frameHeight = picture->height;
    upload(*picture, sizeChanged);
    uploadedSerial = serial;
}

void VideoFrameRenderer::upload(const AVFrame &picture, bool sizeChanged) {
    const int chromaWidth = (frameWidth + 1) / 2;
    const int chromaHeight = (frameHeight + 1) / 2;
    const int widths[3] = {frameWidth, chromaWidth, chromaWidth};
    const int heights[3] = {frameHeight, chromaHeight, chromaHeight};
    const GLint internal = redTextures ? GL_R8 : GL_LUMINANCE;
    const GLenum format = redTextures ? GL_RED : GL_LUMINANCE;
    // Rows of any length: packed planes of odd widths, the decoder's padded lines.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < 3; ++i) {
        const uchar *data = picture.data[i];
        const int line = picture.linesize[i];
        if (line != widths[i]) {
            if (rowLength) {
                glPixelStorei(GL_UNPACK_ROW_LENGTH, line);
            } else {
                packed.resize(size_t(widths[i]) * size_t(heights[i]));
                for (int row = 0; row < heights[i]; ++row)
                    std::memcpy(packed.data() + size_t(row) * size_t(widths[i]), data + qint64(row) * line,
                                size_t(widths[i]));
                data = packed.data();
            }
        }
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        if (sizeChanged) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexImage2D(GL_TEXTURE_2D, 0, internal, widths[i], heights[i], 0, format, GL_UNSIGNED_BYTE,
                         data);
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, widths[i], heights[i], format, GL_UNSIGNED_BYTE, data);
        }
        if (line != widths[i] && rowLength)
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void VideoFrameRenderer::render() {
    std::unique_lock<std::mutex> lock(mutex);
    if (!item || !program)
        return;
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    if (frameWidth != 0 && frameHeight != 0) {
        glClear(GL_COLOR_BUFFER_BIT);
        const auto q = VideoGeometry::clipQuad(aspect, float(frameWidth), float(frameHeight), itemWidth,
                                               itemHeight, zoom, pan);
        const float dy = q.dy;
        const GLfloat data[16] = {q.dx - q.ex, dy + q.ey, 0, 1, q.dx - q.ex, dy - q.ey, 0, 0,
                                  q.dx + q.ex, dy + q.ey, 1, 1, q.dx + q.ex, dy - q.ey, 1, 0};
        program->bind();
        if (vertexArray)
            vertexArray->bind();
        vertices->bind();
        vertices->write(0, data, int(sizeof(data)));
        program->enableAttributeArray(0);
        program->enableAttributeArray(1);
        program->setAttributeBuffer(0, GL_FLOAT, 0, 2, 4 * int(sizeof(GLfloat)));
        program->setAttributeBuffer(1, GL_FLOAT, 2 * int(sizeof(GLfloat)), 2, 4 * int(sizeof(GLfloat)));
        for (int i = 0; i < 3; ++i) {
            glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_2D, textures[i]);
        }
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        program->disableAttributeArray(0);
        program->disableAttributeArray(1);
        vertices->release();
        if (vertexArray)
            vertexArray->release();
        program->release();
        glActiveTexture(GL_TEXTURE0);
    } else {
        glClearDepthf(1.0f);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    if (window)
        window->resetOpenGLState();
}
