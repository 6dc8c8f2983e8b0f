#include "shell/ks_icons.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <memory>
#include <optional>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

// Outside any namespace, as Qt's resource set-up requires. The library is
// static, so the resource object is linked only through this reference.
static void initIconResources() { Q_INIT_RESOURCE(ks_icons); }
static void initAppIconResources() { Q_INIT_RESOURCE(ks_app_icon); }

namespace ks_icons {

namespace {

struct Entry {
    const char16_t *name;      // the name callers use
    const char16_t *resource;  // the drawing in the resource file
    int pixels;                // square size of the image made from it
};

// The drawings are SVG; callers keep asking by the image names below.
constexpr Entry kImages[] = {
    {u"ks.png", u":/ks/ks.svg", 512},
    {u"toolbar_images/blank.png", u":/ks/toolbar_images/blank.svg", 32},
    {u"toolbar_images/editcopy.png", u":/ks/toolbar_images/editcopy.svg", 64},
    {u"toolbar_images/editcut.png", u":/ks/toolbar_images/editcut.svg", 64},
    {u"toolbar_images/editpaste.png", u":/ks/toolbar_images/editpaste.svg", 64},
    {u"toolbar_images/terminal.png", u":/ks/toolbar_images/terminal.svg", 64},
    {u"toolbar_images/file_browser.png", u":/ks/toolbar_images/file_browser.svg", 64},
    {u"toolbar_images/edit.png", u":/ks/toolbar_images/edit.svg", 64},
    {u"toolbar_images/open.png", u":/ks/toolbar_images/open.svg", 64},
    {u"toolbar_images/include.png", u":/ks/toolbar_images/include.svg", 64},
    {u"toolbar_images/exclude.png", u":/ks/toolbar_images/exclude.svg", 64},
    {u"toolbar_images/revert.png", u":/ks/toolbar_images/revert.svg", 64},
    {u"toolbar_images/delete.png", u":/ks/toolbar_images/delete.svg", 64},
    {u"toolbar_images/lock.png", u":/ks/toolbar_images/lock.svg", 32},
    {u"toolbar_images/unlock.png", u":/ks/toolbar_images/unlock.svg", 32},
    {u"toolbar_images/diff.png", u":/ks/toolbar_images/diff.svg", 64},
    {u"toolbar_images/history.png", u":/ks/toolbar_images/history.svg", 64},
    {u"toolbar_images/commit.png", u":/ks/toolbar_images/commit.svg", 256},
    {u"toolbar_images/push.png", u":/ks/toolbar_images/push.svg", 256},
    {u"toolbar_images/pull.png", u":/ks/toolbar_images/pull.svg", 256},
    {u"toolbar_images/add.png", u":/ks/toolbar_images/add.svg", 64},
    {u"toolbar_images/checkin.png", u":/ks/toolbar_images/checkin.svg", 64},
    {u"toolbar_images/update.png", u":/ks/toolbar_images/update.svg", 64},
    {u"toolbar_images/info.png", u":/ks/toolbar_images/info.svg", 64},
    {u"toolbar_images/property.png", u":/ks/toolbar_images/property.svg", 64},
};

const Entry &entry(const QString &name) {
    for (const Entry &e : kImages)
        if (name == QStringView(e.name))
            return e;
    throw KsError(ksFormat("no embedded image %r", name));
}

// Stands for the icon made from the whole image and draws that image only
// when the icon is first painted or asked for a pixmap: most icons sit in
// menus nobody has opened yet. Copies share the drawn icon.
class DeferredIconEngine final : public QIconEngine {
public:
    explicit DeferredIconEngine(const Entry &e) : m_entry(e), m_icon(std::make_shared<std::optional<QIcon>>()) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        // The image is square and never enlarged.
        const int side = std::min({size.width(), size.height(), m_entry.pixels});
        (void)mode;
        (void)state;
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }
    QString key() const override { return QStringLiteral("KsDeferredIconEngine"); }
    bool isNull() override { return false; }

private:
    DeferredIconEngine(const DeferredIconEngine &other) = default;

    const QIcon &icon() {
        if (!*m_icon)
            *m_icon = QIcon(getQPixmap(QString::fromUtf16(m_entry.name)));
        return **m_icon;
    }

    const Entry &m_entry;
    std::shared_ptr<std::optional<QIcon>> m_icon;
};

}  // namespace

QImage getQImage(const QString &name) {
    static std::once_flag resources;
    std::call_once(resources, initIconResources);
    const Entry &e = entry(name);
    QSvgRenderer renderer(QString::fromUtf16(e.resource));
    if (!renderer.isValid())
        throw KsError(ksFormat("embedded image %r cannot be drawn", name));
    QImage image(e.pixels, e.pixels, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    return image;
}

QPixmap getQPixmap(const QString &name) { return QPixmap::fromImage(getQImage(name)); }

QIcon getQIcon(const QString &name) { return QIcon(new DeferredIconEngine(entry(name))); }

QIcon getAppIcon() {
    static std::once_flag resources;
    std::call_once(resources, initAppIconResources);
    // Drawn from ks.svg by the build, at the sizes window managers use: a
    // start draws no large image and hands the X server no large icon.
    static constexpr int sides[] = {16, 24, 32, 48, 64, 128, 256};
    QIcon icon;
    for (const int side : sides)
        icon.addFile(QStringLiteral(":/ks/app_icon/ks-%1.png").arg(side), QSize(side, side));
    return icon;
}

QStringList imageNames() {
    QStringList names;
    for (const Entry &e : kImages)
        names << QString::fromUtf16(e.name);
    return names;
}

}  // namespace ks_icons
