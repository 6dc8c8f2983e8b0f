#include "tests/support/ks_test_run.h"

#include "foundation/ks_stack_symbols.h"
#include "tests/support/ks_test_util.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#if defined(KS_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>

// The libraries' process-wide caches, which they keep to the end, are
// suppressed by name in the file.
extern "C" const char *__lsan_default_options() { return "suppressions=" KS_SOURCE_DIR "/tests/lsan.supp"; }
#endif
#if defined(KS_UNDEFINED_CHECK)
// A report of undefined behaviour fails the test like any other.
extern "C" const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
#endif
#if defined(__SANITIZE_THREAD__)
// So does a data race: the run ends with _Exit, past the status at exit
// that would otherwise tell of it.
extern "C" const char *__tsan_default_options() { return "halt_on_error=1"; }
#endif

namespace ks_test {

bool removeTree(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return true;
    // A folder a test made read-only is opened first.
    ::nftw(
        native.constData(),
        [](const char *name, const struct stat *, int type, FTW *) {
            if (type == FTW_D || type == FTW_DNR)
                ::chmod(name, 0700);
            return 0;
        },
        64, FTW_PHYS);
    ::nftw(
        native.constData(),
        [](const char *name, const struct stat *, int, FTW *) {
            ::remove(name);
            return 0;
        },
        64, FTW_DEPTH | FTW_PHYS);
    return ::lstat(native.constData(), &st) != 0;
}

void runAllTests(int argc, char **argv, const AppMaker &make_app) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0)
            listing = true;

    // Whatever the run makes in the temp folder (its home and runtime
    // folder, the fixtures' repositories, a test's static folder, a child
    // run's own) sits in one folder, removed as the run ends: _Exit runs no
    // destructor, and a child that dies leaves its folders here.
    static QTemporaryDir own(QDir::tempPath() + QStringLiteral("/ks-test-XXXXXX"));
    const QString temp = own.filePath(QStringLiteral("tmp"));
    const QString home = own.filePath(QStringLiteral("home"));
    const QString runtime = own.filePath(QStringLiteral("run"));
    // The temp folder as the system's is: open to the servers the tests
    // start under users of their own (Apache), with the sticky bit.
    const std::pair<QString, mode_t> folders[] = {
        {own.path(), 0755}, {temp, 01777}, {home, 0700}, {runtime, 0700}};
    for (const auto &[folder, mode] : folders) {
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), mode);
    }
    setenv("TMPDIR", QFile::encodeName(temp).constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);
    setenv("HOME", QFile::encodeName(home).constData(), 1);
    setenv("TZ", "UTC", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LANGUAGE");
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("HGRCPATH", "", 1);

    ::testing::InitGoogleTest(&argc, argv);
    int status = 0;
    if (listing) {
        status = RUN_ALL_TESTS();
    } else {
        // Qt keeps references to these for the life of the application.
        static int app_argc = 1;
        static char *app_argv[] = {argv[0], nullptr};
        // --noredirect: the capture must not swallow the tests' own output.
        make_app(app_argc, app_argv, {QString::fromLocal8Bit(argv[0]), QStringLiteral("--noredirect")});
        // The tests are not beside the program that names their frames.
        ksSetSymbolsProgramPath(QFile::encodeName(buildDir() + QStringLiteral("/scm-kestrum-symbols")).toStdString());
        status = RUN_ALL_TESTS();
    }
    // The naming program's own failures (a sanitizer's report) fail the run
    // as the tests' do.
    if (const std::optional<std::string> fault = ksEndSymbolsProgram()) {
        std::fprintf(stderr, "scm-kestrum-symbols %s\n", fault->c_str());
        status = status ? status : 1;
    }
    // As the program does: the worker is never stopped, so nothing it might
    // touch is destroyed.
    // A tool still running may write into it meanwhile: removed again until
    // it is gone.
    const QString own_path = own.path();
    ksWaitFor([&own_path] { return removeTree(own_path); }, 5000);
    std::fflush(nullptr);
#if defined(KS_LEAK_CHECK)
    // Reports and fails the run on a leak; _Exit would skip the check.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

}  // namespace ks_test
