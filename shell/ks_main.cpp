// Program entry. Replaced by the full start-up sequence.
#include "shell/ks_version.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Scm Kestrum ") + ks_version::versionText());
    window.show();
    return app.exec();
}
