// Entry of the test programs of the shell and the backends: the SCM
// application without backends and with a main window that is never shown.
#include "tests/support/ks_test_app.h"
#include "tests/support/ks_test_run.h"

int main(int argc, char **argv) {
    ks_test::runAllTests(argc, argv, [](int &app_argc, char **app_argv, const QStringList &args) {
        new KsHeadlessScmApp(app_argc, app_argv, args);
    });
}
