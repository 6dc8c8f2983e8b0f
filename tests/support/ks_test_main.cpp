// Entry of the test programs below the shell: the foundation's application
// object with the common preference records and a hidden plain window.
#include "tests/support/ks_test_run.h"

#include "foundation/ks_app.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_preferences.h"

#include <QStringList>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// The record the shell adds for the defaults of new projects; the
// application object reads its dark-mode switch.
class ProjectsDefaults : public PreferencesNode {
public:
    bool force_dark_mode = false;
    KS_PREF_NODE(ProjectsDefaults)
};

const KsPrefFields &ProjectsDefaults::nodeFields() {
    static const KsPrefFields fields(
        {ksAttr(u"force_dark_mode"_s, &ProjectsDefaults::force_dark_mode, ksBoolConverter())});
    return fields;
}

class KsHeadlessApp : public KsApp {
public:
    KsHeadlessApp(int &argc, char **argv, const QStringList &args) : KsApp({u"Scm"_s, u"Kestrum"_s}, argc, argv) {
        startUp(args);
    }
    PreferencesManager *createPreferencesManager() override {
        SchemeNodePtr nodes = ksCommonSchemeNodes();
        nodes << SchemeNode::make(ksFactory<ProjectsDefaults>(), u"projects_defaults"_s);
        return new PreferencesManager(*log, ks_platform::getPreferencesFilename(), Scheme{nodes});
    }
    QWidget *createMainWindow() override {
        auto *window = new QWidget;
        top_window = window;
        return window;
    }
};

}  // namespace

int main(int argc, char **argv) {
    ks_test::runAllTests(argc, argv, [](int &app_argc, char **app_argv, const QStringList &args) {
        new KsHeadlessApp(app_argc, app_argv, args);
    });
}
