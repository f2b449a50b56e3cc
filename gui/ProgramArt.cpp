#include "ProgramArt.h"

#include <QPainter>
#include <QSvgRenderer>

// The pictures live in a static library, whose resource object the linker would leave out
// unless something refers to it.
static void RegisterPictures() { Q_INIT_RESOURCE(klf); }

namespace {

const char* const kIconResource = ":/klf/klf.svg";
const char* const kAboutResource = ":/klf/about.svg";

// The picture at `size`, or at its own size when `size` is empty.
QPixmap Render(const char* resource, QSize size, qreal devicePixelRatio)
{
    static const bool registered = (RegisterPictures(), true);
    (void)registered;
    QSvgRenderer renderer{QString(resource)};
    if (!renderer.isValid())
        return {};
    if (size.isEmpty())
        size = renderer.defaultSize();
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

}  // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    for (int side : {16, 20, 24, 32, 48, 64, 128, 256}) {
        const QPixmap pixmap = Render(kIconResource, QSize(side, side), 1.0);
        if (pixmap.isNull())
            return {};
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap AboutPicture(qreal devicePixelRatio) { return Render(kAboutResource, QSize(), devicePixelRatio); }
