#pragma once
// What a video thread needs of the item it feeds: which kind of pictures the item
// takes, and where it sets the aspect mode the stream suggests. Both views implement
// it; the thread finds it through qt_metacast("IVideoStreamView").
#include <QMetaType>
#include <QObject>

class IVideoStreamView {
public:
    // The display box of the picture inside the item.
    enum ASPECT_RATIO {
        FILL = 0,      // the whole item, stretched
        WIDE_16_9 = 1, // source width x (width * 9 / 16), scaled to fit
        TALL_9_16 = 2, // (height * 9 / 16) x source height, scaled to fit
        SOURCE = 3     // any other value: the source's own size, scaled to fit
    };

    virtual ~IVideoStreamView() = default;
    // 0: YUV 4:2:0 planes (OpenGLVideoStreamView), 1: RGB pictures (VideoStreamView).
    virtual int getType() = 0;
    virtual void setAspectRatio(ASPECT_RATIO ratio) = 0;
    virtual ASPECT_RATIO getAspectRatio() = 0;

    // The aspect mode travels through queued signals under its own name.
    static void registerMetaType();
};

Q_DECLARE_INTERFACE(IVideoStreamView, "IVideoStreamView")
Q_DECLARE_METATYPE(IVideoStreamView::ASPECT_RATIO)
