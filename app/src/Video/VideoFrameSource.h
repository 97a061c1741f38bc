#pragma once
// The item a VideoFrameRenderer draws, as the renderer reads it during synchronize (render
// thread, GUI thread blocked). OpenGLVideoStreamView is the one.
#include "Video/VideoGeometry.h"

#include <QtGlobal>

class QQuickFramebufferObject;
struct AVFrame;

class VideoFrameSource {
public:
    // The item itself: the one synchronize must be handed, with its window and size.
    virtual QQuickFramebufferObject *frameItem() = 0;
    virtual float zoom() const = 0;
    virtual VideoGeometry::Pan pan() const = 0;
    // IVideoStreamView::ASPECT_RATIO as a number.
    virtual int aspectMode() const = 0;
    // The picture to upload when it is not the one with serial uploaded, with its serial;
    // null when there is nothing new. It stays valid until the next call or the item's clean.
    virtual const AVFrame *pictureToUpload(quint64 uploaded, quint64 &serial) = 0;

protected:
    ~VideoFrameSource() = default;
};
