/*
 * Draws one view's picture and the black bars round it as scene-graph nodes. During the sync a
 * picture's reference is put into VideoTextures and pictureTaken notes it, while VideoNode::place
 * sets the rectangles. When the node is drawn, updateState calls bind, which uploads the waiting
 * picture, gives its buffers back and leaves the three planes bound for the shader. The GL work
 * needs a current context, so the textures are made on the first bind and not in the constructor.
 */
#include "Video/VideoFrameRenderer.h"

#include <QDebug>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QSurfaceFormat>

#include <cstring>

#ifndef GL_RED
// OpenGL ES 2 headers lack this name and the two below; the code uses them only on contexts that
// know them.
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

// A rasteriser on the CPU (Mesa's llvmpipe and softpipe, SwiftShader): there a bilinear
// fetch costs about twice a nearest one, per plane and pixel of every frame.
bool softwareRenderer(QOpenGLFunctions &gl) {
    const auto *name = reinterpret_cast<const char *>(gl.glGetString(GL_RENDERER));
    if (!name)
        return false;
    // Matched as part of the name, because drivers add versions and other details to the renderer
    // string.
    for (const char *word : {"llvmpipe", "softpipe", "SwiftShader", "Software Rasterizer"})
        if (std::strstr(name, word))
            return true;
    return false;
}

// Decides both the shader dialect and the texture format: a core profile has neither the old GLSL
// keywords nor GL_LUMINANCE. A null context counts as not core.
bool coreProfile(const QOpenGLContext *context) {
    return context && !context->isOpenGLES() && context->format().profile() == QSurfaceFormat::CoreProfile;
}

// The same shader in the two dialects: GLSL 1.10/ES 2 for compatibility and ES
// contexts (Qt adds the precision qualifiers desktop GL lacks), GLSL 1.50 for core.
const char *vertexLegacy = R"(
uniform highp mat4 qt_Matrix;
attribute highp vec4 vertex;
attribute highp vec2 texCoord;
varying highp vec2 coord;
void main() {
    gl_Position = qt_Matrix * vertex;
    coord = texCoord;
}
)";

// The matrix is given column by column: what Y, then U, then V adds to red, green and blue.
// Limited range is stretched to full: Y = 16 gives 16/255 - 0.0625, about 0, and Y = 235 gives
// 0.859 * 1.164383, about 1. Colour and alpha are both multiplied by the opacity, since the scene
// graph blends premultiplied colours.
const char *fragmentLegacy = R"(
varying highp vec2 coord;
uniform sampler2D textureY;
uniform sampler2D textureU;
uniform sampler2D textureV;
uniform lowp float qt_Opacity;
void main() {
    highp vec3 yuv = vec3(texture2D(textureY, coord).r, texture2D(textureU, coord).r,
                          texture2D(textureV, coord).r) + vec3(-0.0625, -0.5, -0.5);
    highp mat3 bt601 = mat3(1.164383, 1.164383, 1.164383,
                            0.0, -0.391762, 2.017232,
                            1.596027, -0.812968, 0.0);
    gl_FragColor = vec4(bt601 * yuv, 1.0) * qt_Opacity;
}
)";

const char *vertexCore = R"(#version 150 core
uniform mat4 qt_Matrix;
in vec4 vertex;
in vec2 texCoord;
out vec2 coord;
void main() {
    gl_Position = qt_Matrix * vertex;
    coord = texCoord;
}
)";

// The same arithmetic as fragmentLegacy; a change to the offsets or the matrix belongs in both, or
// colours will differ between contexts.
const char *fragmentCore = R"(#version 150 core
in vec2 coord;
out vec4 fragColor;
uniform sampler2D textureY;
uniform sampler2D textureU;
uniform sampler2D textureV;
uniform float qt_Opacity;
void main() {
    vec3 yuv = vec3(texture(textureY, coord).r, texture(textureU, coord).r,
                    texture(textureV, coord).r) + vec3(-0.0625, -0.5, -0.5);
    mat3 bt601 = mat3(1.164383, 1.164383, 1.164383,
                      0.0, -0.391762, 2.017232,
                      1.596027, -0.812968, 0.0);
    fragColor = vec4(bt601 * yuv, 1.0) * qt_Opacity;
}
)";

} // namespace

// ------------------------------------------------------------------ textures

VideoTextures::VideoTextures() : pending(av_frame_alloc()) {}

VideoTextures::~VideoTextures() {
    // Nodes go on the render thread with the window's context current.
    if (textures[0] && QOpenGLContext::currentContext()) {
        qDebug() << "textures" << textures[0] << textures[1] << textures[2];
        QOpenGLContext::currentContext()->functions()->glDeleteTextures(3, textures);
    }
    // Also releases a picture that was taken but never drawn.
    av_frame_free(&pending);
}

void VideoTextures::pictureTaken() {
    // A frame without a buffer means nothing was taken. The size then stays that of the picture
    // before, so hasPicture remains true while the old textures are still shown.
    waiting = pending && pending->buf[0];
    if (waiting) {
        width = pending->width;
        height = pending->height;
    }
}

void VideoTextures::bind() {
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return;
    QOpenGLFunctions &gl = *context->functions();
    if (!textures[0])
        gl.glGenTextures(3, textures);
    // Asked once and remembered, as the renderer does not change under these textures.
    if (software < 0)
        software = softwareRenderer(gl) ? 1 : 0;
    if (waiting) {
        // The uploaded size starts at 0 x 0, so the first picture counts as a change and gets its
        // texture storage.
        const bool sizeChanged = pending->width != uploadedWidth || pending->height != uploadedHeight;
        upload(gl, *pending, sizeChanged);
        uploadedWidth = pending->width;
        uploadedHeight = pending->height;
        // The decoder's picture goes back to it as soon as it is in the textures.
        av_frame_unref(pending);
        waiting = false;
    }
    // A plane drawn at its size or smaller shows as much with a nearest sample as with a
    // bilinear one (at its size, exactly the same); a software rasteriser then takes the
    // cheap one. Chroma, at half size, stays bilinear until the picture is halved.
    if (uploadedWidth > 0)
        for (int i = 0; i < 3; ++i) {
            // Chroma has half the picture's size, so its scale is double: at 0.5 all three planes
            // can be sampled nearest, at 0.6 chroma is drawn at 1.2 and stays bilinear. The 1.001
            // allows for rounding in the scale. This runs after the upload, which sets the filters
            // back to bilinear when the size changes.
            const double planeScale = i ? scale * 2 : scale;
            const GLint wanted = software == 1 && planeScale <= 1.001 ? GL_NEAREST : GL_LINEAR;
            if (wanted != filters[i])
                setFilter(gl, i, wanted);
        }
    // Downwards, so that unit 0 is the active one at the end, as Qt's own materials expect.
    for (int i = 2; i >= 0; --i) {
        gl.glActiveTexture(GLenum(GL_TEXTURE0 + i));
        gl.glBindTexture(GL_TEXTURE_2D, textures[i]);
    }
}

void VideoTextures::setFilter(QOpenGLFunctions &gl, int plane, GLint wanted) {
    // Borrows unit 0 and leaves this plane bound there, so bind must call it before its final
    // binding loop.
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, textures[plane]);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, wanted);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, wanted);
    filters[plane] = wanted;
}

void VideoTextures::upload(QOpenGLFunctions &gl, const AVFrame &picture, bool sizeChanged) {
    const QOpenGLContext *context = QOpenGLContext::currentContext();
    const bool red = coreProfile(context);
    // OpenGL ES 2 has no row length: its rows of padded planes are packed first.
    const bool rowLength = !context->isOpenGLES() || context->format().majorVersion() >= 3;
    // Rounded up, so an odd last column or row keeps its chroma: a width of 1921 gives 961.
    const int chromaWidth = (picture.width + 1) / 2;
    const int chromaHeight = (picture.height + 1) / 2;
    const int widths[3] = {picture.width, chromaWidth, chromaWidth};
    const int heights[3] = {picture.height, chromaHeight, chromaHeight};
    const GLint internal = red ? GL_R8 : GL_LUMINANCE;
    const GLenum format = red ? GL_RED : GL_LUMINANCE;
    // Rows of any length: packed planes of odd widths, the decoder's padded lines.
    GLint alignment = 4;
    gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // With an alignment of 4, a tight row of 961 bytes would be read as 964 and the picture would
    // slant.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glActiveTexture(GL_TEXTURE0);
    for (int i = 0; i < 3; ++i) {
        const uchar *data = picture.data[i];
        const int line = picture.linesize[i];
        // Line size above width means padding: at 1984 bytes for 1920 pixels, 64 bytes are skipped
        // after each row.
        if (line != widths[i]) {
            if (rowLength) {
                gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, line);
            } else {
                // The largest plane, Y, comes first, so the chroma planes fit in the memory it
                // left.
                packed.resize(size_t(widths[i]) * size_t(heights[i]));
                for (int row = 0; row < heights[i]; ++row)
                    std::memcpy(packed.data() + size_t(row) * size_t(widths[i]), data + qint64(row) * line,
                                size_t(widths[i]));
                data = packed.data();
            }
        }
        gl.glBindTexture(GL_TEXTURE_2D, textures[i]);
        if (sizeChanged) {
            // The default minifying filter needs mipmaps, and without them the texture would
            // sample as black. Clamping keeps the opposite edge from bleeding in and is required
            // by OpenGL ES 2 for sizes that are not powers of two.
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            filters[i] = GL_LINEAR;
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl.glTexImage2D(GL_TEXTURE_2D, 0, internal, widths[i], heights[i], 0, format, GL_UNSIGNED_BYTE,
                            data);
        } else {
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, widths[i], heights[i], format, GL_UNSIGNED_BYTE, data);
        }
        // Reset after each plane: a tight one that follows does not set it, and Qt's own uploads
        // expect 0.
        if (line != widths[i] && rowLength)
            gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// ------------------------------------------------------------------ material and shader

QSGMaterialType *VideoMaterial::type() const {
    // The address is the identity: Qt shares one shader among materials that return the same
    // pointer.
    static QSGMaterialType kind;
    return &kind;
}

QSGMaterialShader *VideoMaterial::createShader() const {
    return new VideoFrameRenderer();
}

int VideoMaterial::compare(const QSGMaterial *other) const {
    // Each view has textures of its own: two views are never one batch.
    return this == other ? 0 : (this < other ? -1 : 1);
}

char const *const *VideoFrameRenderer::attributeNames() const {
    // The order follows the quad's vertex layout, position and then texture coordinates. The names
    // must match both vertex shaders, and the null ends the list.
    static const char *const names[] = {"vertex", "texCoord", nullptr};
    return names;
}

const char *VideoFrameRenderer::vertexShader() const {
    return coreProfile(QOpenGLContext::currentContext()) ? vertexCore : vertexLegacy;
}

const char *VideoFrameRenderer::fragmentShader() const {
    // Tests the same condition as vertexShader, since a program of two dialects would not link.
    return coreProfile(QOpenGLContext::currentContext()) ? fragmentCore : fragmentLegacy;
}

void VideoFrameRenderer::initialize() {
    QOpenGLShaderProgram *p = program();
    if (!p->isLinked()) {
        qWarning() << "Video shader:" << p->log();
        // The locations stay -1, which Qt ignores when a uniform is set.
        return;
    }
    qDebug() << "Video shader linked";
    matrixId = p->uniformLocation("qt_Matrix");
    opacityId = p->uniformLocation("qt_Opacity");
    p->bind();
    // Sampler units are part of the program's state, so setting them once is enough; they match
    // the units bind uses.
    p->setUniformValue("textureY", 0);
    p->setUniformValue("textureU", 1);
    p->setUniformValue("textureV", 2);
}

void VideoFrameRenderer::updateState(const RenderState &state, QSGMaterial *newMaterial, QSGMaterial *) {
    if (state.isMatrixDirty())
        program()->setUniformValue(matrixId, state.combinedMatrix());
    if (state.isOpacityDirty())
        program()->setUniformValue(opacityId, state.opacity());
    // Not tied to a dirty flag: the program serves every view, and each has its own textures and
    // perhaps a picture waiting.
    static_cast<VideoMaterial *>(newMaterial)->textures.bind();
}

// ------------------------------------------------------------------ node

VideoNode::VideoNode() {
    bars = new QSGGeometryNode();
    auto *barGeometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 0);
    barGeometry->setDrawingMode(QSGGeometry::DrawTriangles);
    bars->setGeometry(barGeometry);
    auto *black = new QSGFlatColorMaterial();
    black->setColor(Qt::black);
    bars->setMaterial(black);
    bars->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
    appendChildNode(bars);

    // Not a child until place gets a picture rectangle, but made now, so that textures() works
    // from the start.
    video = new QSGGeometryNode();
    auto *quad = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4);
    quad->setDrawingMode(QSGGeometry::DrawTriangleStrip);
    video->setGeometry(quad);
    material = new VideoMaterial();
    video->setMaterial(material);
    video->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
}

VideoNode::~VideoNode() {
    // In the tree the video goes with its parent; out of it, with us.
    if (!videoShown)
        delete video;
}

void VideoNode::place(const QRectF &picture, const QRectF &source, float W, float H) {
    // The item less the picture: at most four bars.
    QRectF rects[4];
    int n = 0;
    const QRectF item(0, 0, qreal(W), qreal(H));
    if (picture.isEmpty()) {
        rects[n++] = item;
    } else {
        // Top and bottom bars span the full width, the side bars only the picture's height, so
        // none overlap. For a picture at (0, 75), 800 x 450, in an 800 x 600 item, the top and
        // bottom bars are 800 x 75 and the sides are empty: 2 shown, 12 vertices.
        rects[n++] = QRectF(0, 0, item.width(), picture.top());
        rects[n++] = QRectF(0, picture.bottom(), item.width(), item.height() - picture.bottom());
        rects[n++] = QRectF(0, picture.top(), picture.left(), picture.height());
        rects[n++] = QRectF(picture.right(), picture.top(), item.width() - picture.right(), picture.height());
    }
    int shown = 0;
    for (int i = 0; i < n; ++i)
        shown += rects[i].isEmpty() ? 0 : 1;
    QSGGeometry *g = bars->geometry();
    if (g->vertexCount() != shown * 6)
        g->allocate(shown * 6);
    // Fetched after allocate, which may replace the vertex memory.
    QSGGeometry::Point2D *v = g->vertexDataAsPoint2D();
    for (int i = 0; i < n; ++i) {
        const QRectF &r = rects[i];
        if (r.isEmpty())
            continue;
        const float l = float(r.left()), t = float(r.top()), rt = float(r.right()), b = float(r.bottom());
        // Two separate triangles per bar, so that bars apart from each other fit in one geometry.
        v[0].set(l, t);
        v[1].set(l, b);
        v[2].set(rt, t);
        v[3].set(rt, t);
        v[4].set(l, b);
        v[5].set(rt, b);
        v += 6;
    }
    bars->markDirty(QSGNode::DirtyGeometry);

    if (picture.isEmpty()) {
        if (videoShown) {
            // Out of the tree the quad is not drawn, so a picture already taken waits in its
            // material until the quad is shown again.
            removeChildNode(video);
            videoShown = false;
        }
        return;
    }
    QSGGeometry::TexturedPoint2D *q = video->geometry()->vertexDataAsTexturedPoint2D();
    const float l = float(picture.left()), t = float(picture.top());
    const float r = float(picture.right()), b = float(picture.bottom());
    const float sl = float(source.left()), st = float(source.top());
    const float sr = float(source.right()), sb = float(source.bottom());
    // Strip order, left pair and then right pair; the source edges are texture coordinates from 0
    // to 1.
    q[0].set(l, t, sl, st);
    q[1].set(l, b, sl, sb);
    q[2].set(r, t, sr, st);
    q[3].set(r, b, sr, sb);
    // The material is marked as well, because a new picture may have arrived while the rectangle
    // stayed the same.
    video->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    if (!videoShown) {
        appendChildNode(video);
        videoShown = true;
    }
}
