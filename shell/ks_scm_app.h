#pragma once
// The SCM application object: the backend registry, named singleton windows,
// the application style sheet, icons by name, the date format every window
// shows, and the shell's debug switches.

#include "foundation/ks_app.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class KsScmFactoryABC;
class KsScmApp;
class KsTabBase;
class SchemeNode;

class KsScmDebug : public KsDebug {
public:
    explicit KsScmDebug(ThreadSafeLogFacade *log) : KsDebug(log) {}
    KS_DEBUG_SWITCH(debugLogGitProject, "GIT PROJECT");
    KS_DEBUG_SWITCH(debugLogGitUpdateTree, "GIT TREE");
    KS_DEBUG_SWITCH(debugLogHgProject, "HG PROJECT");
    KS_DEBUG_SWITCH(debugLogHgUpdateTree, "HG TREE");
    KS_DEBUG_SWITCH(debugLogHgProtocolTrace, "HG TRACE");
    KS_DEBUG_SWITCH(debugLogSvnProject, "SVN PROJECT");
    KS_DEBUG_SWITCH(debugLogSvnUpdateTree, "SVN TREE");
    KS_DEBUG_SWITCH(debugLogGitUi, "GIT UI");
    KS_DEBUG_SWITCH(debugLogHgUi, "HG UI");
    KS_DEBUG_SWITCH(debugLogSvnUi, "SVN UI");
    KS_DEBUG_SWITCH(debugLogLogHistory, "LOG HISTORY");
    KS_DEBUG_SWITCH(debugLogAnnotate, "ANNOTATE");
};

// One loaded backend: its factory and the start-up hooks the application
// calls on it, in the order of the registry.
struct KsScmBackend {
    std::shared_ptr<KsScmFactoryABC> factory;
    QString scm_name;
    QStringList extra_loggers;
    std::function<bool(QStringList &)> option_parse;
    std::function<bool()> extra_debug_enabled;
    std::function<void()> setup_app_debug;
    std::function<void(SchemeNode &)> setup_preferences;
    std::function<QList<KsTabBase *>(KsScmApp *)> get_all_preference_tabs;
};

// The entry of a backend library's factory: binds the hooks to its operations.
template <typename F>
KsScmBackend ksScmBackend(std::shared_ptr<F> factory) {
    KsScmBackend b;
    b.factory = factory;
    b.scm_name = factory->scmName();
    for (const auto &name : factory->extraLoggers())
        b.extra_loggers << name;
    b.option_parse = [factory](QStringList &args) { return factory->optionParse(args); };
    b.extra_debug_enabled = [factory] { return factory->extraDebugEnabled(); };
    b.setup_app_debug = [factory] { factory->setupAppDebug(); };
    b.setup_preferences = [factory](SchemeNode &nodes) { factory->setupPreferences(nodes); };
    b.get_all_preference_tabs = [factory](KsScmApp *app) { return factory->getAllPreferenceTabs(app); };
    return b;
}

// Makes a backend's factory; throws when the backend cannot be loaded.
using KsScmBackendMaker = std::function<KsScmBackend()>;

// The backend registry: git, Mercurial and Subversion in that order, each
// with the maker that its library registered (none when it is not built).
struct KsScmBackendSlot {
    QString scm_name;
    const char *unavailable_message;
    KsScmBackendMaker make;
};
std::vector<KsScmBackendSlot> &ksScmBackendSlots();
// Called by the entry for every backend that is part of the build.
void ksRegisterScmBackend(const QString &scm_name, KsScmBackendMaker make);

// The factories that could be made, and a message for each backend that
// could not be loaded.
std::pair<std::vector<KsScmBackend>, QStringList> allScmFactories();

// A window registered by name, refreshed by every refresh of the main window.
class KsScmSingleton {
public:
    virtual ~KsScmSingleton() = default;
    virtual void updateSingleton() = 0;
};

class KsScmApp : public KsApp {
    Q_OBJECT
public:
    // Makes the registry, then runs the whole start-up.
    KsScmApp(int &argc, char **argv, const QStringList &args);

    // The loaded backends, in registry order.
    std::vector<KsScmBackend> all_factories;
    // Rules placed before the computed ones; empty.
    static inline QStringList app_style_sheet;

    KsScmFactoryABC *getScmFactory(const QString &scm_type) const;

    void addSingleton(const QString &name, KsScmSingleton *value);
    bool hasSingleton(const QString &name) const;
    KsScmSingleton *getSingleton(const QString &name) const;
    KsScmSingleton *popSingleton(const QString &name);
    QList<KsScmSingleton *> getAllSingletons() const;

    // Local time, "%Y-%m-%d %H:%M:%S".
    QString formatDatetime(const QDateTime &datetime) const;
    QString formatDatetime(double seconds_since_epoch) const;

    QIcon getAppQIcon() const;
    QIcon getQIcon(const QString &icon_name) const;

    void setAppStyles();
    // The computed rules of the style sheet.
    static QStringList appStyleSheetRules(const QString &window_colour,
                                          const std::optional<std::pair<QString, int>> &font_ui,
                                          const std::optional<std::pair<QString, int>> &font_code, bool dark_mode);

    // Offers args[1] to each backend in order; true when one consumed it.
    static bool offerOption(const std::vector<KsScmBackend> &backends, QStringList &args);

    bool optionParse(QStringList &args) override;
    bool extraDebugEnabled() const override;
    void setupAppDebug() override;
    PreferencesManager *createPreferencesManager() override;
    void writePreferences() override;
    QWidget *createMainWindow() override;

protected:
    // For subclasses that supply other hooks: the registry is given, and the
    // subclass calls startScmApp() at the end of its own constructor.
    struct DeferStartUp {};
    KsScmApp(int &argc, char **argv, std::pair<std::vector<KsScmBackend>, QStringList> factories, DeferStartUp);
    void startScmApp(const QStringList &args);

private:
    std::vector<std::pair<QString, KsScmSingleton *>> m_singletons;
    QStringList m_backend_messages;
};
