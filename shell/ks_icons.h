#pragma once
// The images built into the program, looked up by the file names the windows
// ask for ("ks.png", "toolbar_images/commit.png"). Each image call reads a
// new image; an icon reads its image when it is first shown.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace ks_icons {

// A name that is not in the table is a programming error (KsError).
QImage getQImage(const QString &name);
QPixmap getQPixmap(const QString &name);
QIcon getQIcon(const QString &name);

// The program's window icon, made of the ready-made sizes of ks.png's
// drawing (16 to 256 pixels).
QIcon getAppIcon();

// Every name of the table, in table order.
QStringList imageNames();

}  // namespace ks_icons
