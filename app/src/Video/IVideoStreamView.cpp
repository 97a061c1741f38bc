/*
 * Registers the aspect enum with Qt once, however often it is called.
 */
#include "Video/IVideoStreamView.h"

void IVideoStreamView::registerMetaType() {
    static const int id = qRegisterMetaType<IVideoStreamView::ASPECT_RATIO>("IVideoStreamView::ASPECT_RATIO");
    Q_UNUSED(id);
}
