#include "shell/ks_icons.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>

#include <algorithm>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

// Outside any namespace, as Qt's resource set-up requires. The library is
// static, so the resource object is linked only through this reference.
static void initIconResources() { Q_INIT_RESOURCE(ks_images); }
static void initAppIconResources() { Q_INIT_RESOURCE(ks_app_icon); }

namespace ks_icons {

namespace {

struct Entry {
    const char16_t *name;  // the name callers use, and the image's in the resources
    int pixels;            // square size of the image
};

// Drawn from the SVG sources by the build (shell/CMakeLists.txt).
constexpr Entry kImages[] = {
#include "ks_images_table.h"
};

const Entry &entry(const QString &name) {
    for (const Entry &e : kImages)
        if (name == QStringView(e.name))
            return e;
    throw KsError(ksFormat("no embedded image %r", name));
}

// Reads a built-in PNG. The format is named: a reader left to find it out
// would load every image plugin to ask it.
QImage readPng(const QString &path) {
    QImageReader reader(path, QByteArrayLiteral("png"));
    return reader.read();
}

// Stands for the icon made from the whole image, and reads that image only
// when the icon is first shown: most icons sit in menus nobody has opened
// yet. What it keeps is each pixmap asked for (a tool bar's small ones), in
// the pixmap cache, not the image: an image of 256 pixels held for an icon
// of 24 would cost 256 KB.
class DeferredIconEngine final : public QIconEngine {
public:
    explicit DeferredIconEngine(const Entry &e) : m_entry(e) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        // As the icon of the image paints: its pixmap of the rectangle's
        // size on the device.
        const QPaintDevice *device = painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        // The palette is part of it, as a disabled icon is drawn from it.
        const QString key = QStringLiteral("ks_icons %1 %2x%3 %4 %5 %6")
                                .arg(QString::fromUtf16(m_entry.name))
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(mode))
                                .arg(int(state))
                                .arg(QGuiApplication::palette().cacheKey());
        QPixmap shown;
        if (QPixmapCache::find(key, &shown))
            return shown;
        shown = QIcon(getQPixmap(QString::fromUtf16(m_entry.name))).pixmap(size, mode, state);
        QPixmapCache::insert(key, shown);
        return shown;
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        // The image is square and never enlarged.
        const int side = std::min({size.width(), size.height(), m_entry.pixels});
        (void)mode;
        (void)state;
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        (void)mode;
        (void)state;
        return {QSize(m_entry.pixels, m_entry.pixels)};
    }
    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }
    QString key() const override { return QStringLiteral("KsDeferredIconEngine"); }
    bool isNull() override { return false; }

private:
    DeferredIconEngine(const DeferredIconEngine &other) = default;

    const Entry &m_entry;
};

// The window icon's sizes, drawn from ks.svg by the build.
constexpr int kAppIconSides[] = {16, 24, 32, 48, 64, 128, 256};

QString appIconPath(int side) { return QStringLiteral(":/ks/app_icon/ks-%1.png").arg(side); }

// The window icon. A window hands the window system each of its sizes once
// and keeps a copy of the icon for as long as it lives: a size is read when
// asked for and not kept.
class AppIconEngine final : public QIconEngine {
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        allSizes().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        if (mode == QIcon::Normal && size.width() == size.height() && std::ranges::count(kAppIconSides, size.width()))
            return QPixmap::fromImage(readPng(appIconPath(size.width())));
        return allSizes().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return allSizes().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        if (mode != QIcon::Normal || state != QIcon::Off)
            return {};
        QList<QSize> sizes;
        for (const int side : kAppIconSides)
            sizes << QSize(side, side);
        return sizes;
    }
    QIconEngine *clone() const override { return new AppIconEngine; }
    QString key() const override { return QStringLiteral("KsAppIconEngine"); }
    bool isNull() override { return false; }

private:
    // The icon of every size, for what no one size answers.
    static QIcon allSizes() {
        QIcon icon;
        for (const int side : kAppIconSides)
            icon.addPixmap(QPixmap::fromImage(readPng(appIconPath(side))));
        return icon;
    }
};

}  // namespace

QImage getQImage(const QString &name) {
    static std::once_flag resources;
    std::call_once(resources, initIconResources);
    const Entry &e = entry(name);
    const QImage image = readPng(u":/ks/images/"_s + QString::fromUtf16(e.name));
    if (image.isNull())
        throw KsError(ksFormat("embedded image %r cannot be read", name));
    // As the drawing was made; a reader may hand back another format.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QPixmap getQPixmap(const QString &name) { return QPixmap::fromImage(getQImage(name)); }

QIcon getQIcon(const QString &name) { return QIcon(new DeferredIconEngine(entry(name))); }

QIcon getAppIcon() {
    static std::once_flag resources;
    std::call_once(resources, initAppIconResources);
    return QIcon(new AppIconEngine);
}

QStringList imageNames() {
    QStringList names;
    for (const Entry &e : kImages)
        names << QString::fromUtf16(e.name);
    return names;
}

}  // namespace ks_icons
