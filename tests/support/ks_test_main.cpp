// Test entry: a private, predictable environment, and a QApplication unless
// the tests are only being listed.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

int main(int argc, char **argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0)
            listing = true;

    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/ks-test-home-XXXXXX"));
    static QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/ks-test-run-XXXXXX"));
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData(), 1);
    setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
    setenv("TZ", "UTC", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LANGUAGE");
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("HGRCPATH", "", 1);

    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> app;
    if (!listing)
        app = std::make_unique<QApplication>(argc, argv);
    return RUN_ALL_TESTS();
}
