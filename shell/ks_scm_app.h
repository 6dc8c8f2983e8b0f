#pragma once
// The SCM application object: the backend registry, named singleton windows,
// the application style sheet, icons by name, the date format every window
// shows, and the shell's debug switches.

#include "foundation/ks_app.h"
#include "shell/ks_scm_factory.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// The run's debug switches; null without an application or when its
// switches are not the shell's.
KsScmDebug *ksScmDebug(const KsApp *app);

// Makes a backend's factory; throws when the backend cannot be loaded.
using KsScmFactoryMaker = std::function<std::shared_ptr<KsScmFactoryABC>()>;
using KsScmFactories = std::vector<std::shared_ptr<KsScmFactoryABC>>;

// The backend registry: git, Mercurial and Subversion in that order, each
// with the maker that its library registered (none when it is not built).
struct KsScmBackendSlot {
    QString scm_name;
    const char *unavailable_message;
    KsScmFactoryMaker make;
};
std::vector<KsScmBackendSlot> &ksScmBackendSlots();
// Called by the entry for every backend that is part of the build.
void ksRegisterScmBackend(const QString &scm_name, KsScmFactoryMaker make);

// The factories that could be made, and a message for each backend that
// could not be loaded.
std::pair<KsScmFactories, QStringList> allScmFactories();

// A window registered by name, refreshed by every refresh of the main window.
// One that is also a QObject leaves the registry by itself when it is deleted.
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

    // The loaded backends' factories, in registry order.
    KsScmFactories all_factories;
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
    // The same in the local zone asked once for many dates
    // (ks_date::localZone()).
    QString formatDatetime(const QDateTime &datetime, const QTimeZone &local_zone) const;
    QString formatDatetime(double seconds_since_epoch, const QTimeZone &local_zone) const;

    QIcon getAppQIcon() const;
    QIcon getQIcon(const QString &icon_name) const;

    void setAppStyles();
    // The computed rules of the style sheet; dark_palette: the dark palette
    // is in force.
    static QStringList appStyleSheetRules(const QString &window_colour,
                                          const std::optional<std::pair<QString, int>> &font_ui,
                                          const std::optional<std::pair<QString, int>> &font_code, bool dark_palette);

    // Offers args[1] to each backend in order; true when one consumed it.
    static bool offerOption(const KsScmFactories &factories, QStringList &args);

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
    KsScmApp(int &argc, char **argv, std::pair<KsScmFactories, QStringList> factories, DeferStartUp);
    void startScmApp(const QStringList &args);

private:
    struct SingletonEntry {
        QString name;
        KsScmSingleton *value = nullptr;
        // Set when the value is a QObject: a deleted window is no entry.
        QPointer<QObject> object;
        bool tracked = false;
    };
    // Drops the entries of deleted windows.
    void pruneSingletons() const;
    mutable std::vector<SingletonEntry> m_singletons;
    QStringList m_backend_messages;
};
