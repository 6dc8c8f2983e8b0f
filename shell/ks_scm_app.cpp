/*
 * Runs the application around a set of version control backends. Backends register a maker in a
 * fixed slot table; allScmFactories() turns the slots into factories plus messages for those that
 * are unavailable, and the application keeps both. Start-up then offers options, debugging,
 * loggers and preferences to the factories in turn. Besides that, the application holds a registry
 * of named singletons, formats times, and composes the style sheet from the window colour and the
 * fonts.
 */
#include "shell/ks_scm_app.h"

#include "foundation/ks_main_window.h"

#include "foundation/ks_checked_number.h"
#include "foundation/ks_colour_contrast.h"
#include "foundation/ks_date.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_platform_rules.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_readable_style.h"
#include "shell/ks_icons.h"
#include "shell/ks_scm_main_window.h"
#include "shell/ks_scm_preferences.h"

#include <QCloseEvent>
#include <QDialog>
#include <QMainWindow>
#include <QPalette>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

// The family name goes between double quotes in a style sheet rule; a quote or backslash in it
// would end or alter that string and spoil the sheet.
QString cssText(QString text) {
    text.remove(u'"');
    text.remove(u'\\');
    return text;
}

}  // namespace

std::vector<KsScmBackendSlot> &ksScmBackendSlots() {
    // A function-local static is built on first use, so a backend may register from a static
    // initialiser in another source file. The order here is also the order in which factories are
    // later asked.
    static std::vector<KsScmBackendSlot> registry{
        {QStringLiteral("git"), "Git is not available - %s", {}},
        {QStringLiteral("hg"), "Mercurial (hg) is not available - %s", {}},
        {QStringLiteral("svn"), "Subversion (svn) is not available - %s", {}},
    };
    return registry;
}

// Null without an application, without debug options, or when the options are of another class, so
// callers have to check.
KsScmDebug *ksScmDebug(const KsApp *app) { return app ? dynamic_cast<KsScmDebug *>(app->debug_options) : nullptr; }

// A second registration under the same name replaces the first maker. A name without a slot
// throws, so a new backend needs its entry in ksScmBackendSlots() first.
void ksRegisterScmBackend(const QString &scm_name, KsScmFactoryMaker make) {
    for (auto &slot : ksScmBackendSlots())
        if (slot.scm_name == scm_name) {
            slot.make = std::move(make);
            return;
        }
    throw KsError(ksFormat("no backend slot named %r", scm_name));
}

std::pair<KsScmFactories, QStringList> allScmFactories() {
    std::pair<KsScmFactories, QStringList> result;
    for (const auto &slot : ksScmBackendSlots()) {
        // A slot nobody registered for yields a message such as "Git is not available - the git
        // backend is not part of this build".
        if (!slot.make) {
            result.second << ksFormat(slot.unavailable_message,
                                      ksFormat("the %s backend is not part of this build", slot.scm_name));
            continue;
        }
        // Only a failure to load is caught; a backend that loads is registered.
        std::shared_ptr<KsScmFactoryABC> factory;
        // One backend failing must not stop the others: its reason becomes a message and the loop
        // goes on. KsError has its own handler so that its message() is used as it stands.
        try {
            factory = slot.make();
        } catch (const KsError &e) {
            result.second << ksFormat(slot.unavailable_message, e.message());
            continue;
        } catch (const std::exception &e) {
            result.second << ksFormat(slot.unavailable_message, QString::fromUtf8(e.what()));
            continue;
        }
        // A maker that returns null is passed over without a message.
        if (factory)
            result.first.push_back(std::move(factory));
    }
    return result;
}

// The delegated constructor has finished before start-up begins, so startUp() finds the factories
// in place. Should startScmApp() throw, the destructor still runs, because the object counts as
// constructed once the delegate returns.
KsScmApp::KsScmApp(int &argc, char **argv, const QStringList &args)
    : KsScmApp(argc, argv, allScmFactories(), DeferStartUp{}) {
    startScmApp(args);
}

// Only stores the factories and messages; whoever uses this constructor has to call startScmApp()
// afterwards.
KsScmApp::KsScmApp(int &argc, char **argv, std::pair<KsScmFactories, QStringList> factories, DeferStartUp)
    : KsApp({QStringLiteral("Scm"), QStringLiteral("Kestrum")}, argc, argv),
      all_factories(std::move(factories.first)),
      m_backend_messages(std::move(factories.second)) {}

void KsScmApp::startScmApp(const QStringList &args) {
    QStringList extra_loggers;
    // Collected ahead of startUp(), which takes the complete list.
    for (const auto &factory : all_factories)
        extra_loggers << factory->extraLoggers();
    // Windows built on the foundation's base take their icons from the shell.
    KsMainWindow::setIconSource([this](const QString &name) { return getQIcon(name); });
    startUp(args, ksDebugClass<KsScmDebug>(), extra_loggers);
    if (ks_platform::isUnix()) {
        // Qt wants the desktop entry's bare name, without folder or ".desktop".
        setDesktopFileName(ksReverseDomainIdentifier(app_name_parts));
        log->info(ksFormat("desktopFileName %r", desktopFileName()));
        setApplicationDisplayName(ksReverseDomainIdentifier(app_name_parts));
    }
    // These messages were gathered before the application object existed, so they are kept until
    // start-up is through and then logged.
    for (const QString &message : std::as_const(m_backend_messages))
        log->info(message);
}

// The pointer is borrowed: all_factories keeps ownership. An unknown type throws, so the result is
// never null for a registered one.
KsScmFactoryABC *KsScmApp::getScmFactory(const QString &scm_type) const {
    for (const auto &factory : all_factories)
        if (factory->scmName() == scm_type)
            return factory.get();
    throw KsError(ksFormat("no backend for scm type %r", scm_type));
}

void KsScmApp::pruneSingletons() const {
    // Only values that are QObjects are tracked; such an entry goes once its object pointer reads
    // null. Other values stay until popSingleton() removes them, so their owner must do that
    // before destroying them.
    std::erase_if(m_singletons, [](const SingletonEntry &entry) { return entry.tracked && !entry.object; });
}

void KsScmApp::addSingleton(const QString &name, KsScmSingleton *value) {
    // hasSingleton() prunes first, so the name of a tracked object that has gone is free again,
    // while a live one makes this throw.
    if (hasSingleton(name))
        throw KsError(ksFormat("singleton %r is registered already", name));
    SingletonEntry entry{name, value, nullptr, false};
    // A cross cast: the singleton interface itself need not be a QObject, only the concrete class
    // behind it.
    if (auto *object = dynamic_cast<QObject *>(value)) {
        entry.object = object;
        entry.tracked = true;
    }
    m_singletons.push_back(std::move(entry));
}

bool KsScmApp::hasSingleton(const QString &name) const {
    pruneSingletons();
    for (const auto &entry : m_singletons)
        if (entry.name == name)
            return true;
    return false;
}

KsScmSingleton *KsScmApp::getSingleton(const QString &name) const {
    pruneSingletons();
    for (const auto &entry : m_singletons)
        if (entry.name == name)
            return entry.value;
    throw KsError(ksFormat("no singleton %r", name));
}

KsScmSingleton *KsScmApp::popSingleton(const QString &name) {
    pruneSingletons();
    for (auto it = m_singletons.begin(); it != m_singletons.end(); ++it)
        if (it->name == name) {
            // Taken out before the erase, which invalidates the iterator. The object itself is not
            // deleted; the caller gets the pointer back.
            KsScmSingleton *value = it->value;
            m_singletons.erase(it);
            return value;
        }
    throw KsError(ksFormat("no singleton %r", name));
}

// A snapshot in order of registration; later additions or removals do not show in it.
QList<KsScmSingleton *> KsScmApp::getAllSingletons() const {
    pruneSingletons();
    QList<KsScmSingleton *> all;
    for (const auto &entry : m_singletons)
        all << entry.value;
    return all;
}

QString KsScmApp::formatDatetime(const QDateTime &datetime) const {
    return formatDatetime(datetime, ks_date::localZone());
}

QString KsScmApp::formatDatetime(double seconds_since_epoch) const {
    return formatDatetime(seconds_since_epoch, ks_date::localZone());
}

QString KsScmApp::formatDatetime(const QDateTime &datetime, const QTimeZone &local_zone) const {
    // Converts the instant, not just the label: 00:30 UTC shows as 02:30 in a zone two hours
    // ahead. An invalid time gives an empty text.
    return datetime.toTimeZone(local_zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString KsScmApp::formatDatetime(double seconds_since_epoch, const QTimeZone &local_zone) const {
    // A time no integer of milliseconds holds shows as no time.
    const std::optional<qint64> msecs = ksCheckedCast<qint64>(std::floor(seconds_since_epoch * 1000.0));
    return formatDatetime(msecs ? QDateTime::fromMSecsSinceEpoch(*msecs, QTimeZone::utc()) : QDateTime(), local_zone);
}

QIcon KsScmApp::getAppQIcon() const { return ks_icons::getAppIcon(); }

QIcon KsScmApp::getQIcon(const QString &icon_name) const { return ks_icons::getQIcon(icon_name); }

QStringList KsScmApp::appStyleSheetRules(const QString &window_colour,
                                         const std::optional<std::pair<QString, int>> &font_ui,
                                         const std::optional<std::pair<QString, int>> &font_code, bool dark_palette) {
    // The magenta of the messages and of the frame of an invalid field,
    // moved just far enough to read (and show) on the window.
    const QColor window = QColor::fromString(window_colour);
    const QColor magenta(0xcc, 0x00, 0xcc);
    // Text and frame are worked out separately, since the frame is held to the contrast for shapes
    // and may keep a different shade.
    const QString message_colour = ksReadableOn(magenta, {window}).name(QColor::HexRgb);
    const QString frame_colour = ksReadableOn(magenta, {window}, ks_shape_contrast).name(QColor::HexRgb);
    QStringList rules;
    rules << ksFormat("QPlainTextEdit#feedback {background-color: %s; color: %s}", window_colour, message_colour);
    rules << ksFormat("QPlainTextEdit:read-only {background-color: %s}", window_colour);
    rules << ksFormat("QLineEdit:read-only {background-color: %s}", window_colour);
    // Little padding above and below: the field keeps the height it was
    // laid out with, and the text its descenders.
    rules << ksFormat("QLineEdit[valid=false] {border: 1px solid %s; border-radius: 3px; padding: 1px 5px}",
                      frame_colour);
    // Without a UI font there is no rule for all widgets, so the code font needs no rule of its
    // own to win against it and font_code is ignored.
    if (font_ui) {
        rules << ksFormat("* { font-family: \"%s\"; font-size: %dpt}", cssText(font_ui->first), font_ui->second);
        // The rule above would replace the code font of the panes that show
        // code; a property selector outranks it.
        if (font_code)
            rules << ksFormat("*[%s=\"true\"] { font-family: \"%s\"; font-size: %dpt}",
                              QString::fromLatin1(code_font_property), cssText(font_code->first), font_code->second);
    }
    if (dark_palette)
        rules << ksFormat("QToolTip { color: white; background-color: %s; border: 1px solid #888888; }", window_colour);
    return rules;
}

void KsScmApp::setAppStyles() {
    QString window_colour;
    {
        // An unshown dialog serves to read the window colour that dialogs really get; its scope
        // ends before the new sheet is applied.
        QDialog probe;
        window_colour = probe.palette().color(QPalette::Active, QPalette::Window).name(QColor::HexRgb);
    }
    const QFont code = codeFont();
    // The application's own rules come first, so at equal specificity the generated ones below
    // win.
    QStringList rules = app_style_sheet;
    std::optional<std::pair<QString, int>> font_ui;
    // Both face and size must be set; with only one of them the UI font rule is left out
    // altogether.
    if (const std::shared_ptr<Font> ui = prefs ? prefs->font_ui : nullptr; ui && ui->face && ui->point_size)
        font_ui = std::pair{*ui->face, *ui->point_size};
    // The palette in force decides, not the preference: a change of mode
    // reaches the palette at the next start.
    rules << appStyleSheetRules(window_colour, font_ui, std::pair{code.family(), code.pointSize()},
                                ksDarkPaletteInForce(palette()));
    const QString sheet = rules.join(u'\n');
    (*debugLogApp)(sheet);
    setStyleSheet(sheet);
}

// The first factory that takes the option ends the search, so the order of the factories decides
// when two know the same one. The list is passed on by reference, and a factory may change it.
bool KsScmApp::offerOption(const KsScmFactories &factories, QStringList &args) {
    for (const auto &factory : factories)
        if (factory->optionParse(args))
            return true;
    return false;
}

bool KsScmApp::optionParse(QStringList &args) { return offerOption(all_factories, args); }

bool KsScmApp::extraDebugEnabled() const {
    return std::any_of(all_factories.begin(), all_factories.end(),
                       [](const auto &factory) { return factory->extraDebugEnabled(); });
}

void KsScmApp::setupAppDebug() {
    for (const auto &factory : all_factories)
        factory->setupAppDebug();
}

PreferencesManager *KsScmApp::createPreferencesManager() {
    std::vector<ks_scm_preferences::SetupPreferences> setups;
    std::vector<ks_scm_preferences::GetAllPreferenceTabs> tabs;
    for (const auto &factory : all_factories) {
        // The callbacks copy the factory pointer rather than refer to the loop variable, so they
        // stay valid after this function and keep the backend alive as long as they exist.
        setups.push_back([factory](const SchemeNodePtr &nodes) { factory->setupPreferences(*nodes); });
        // The dialog reaches savePreferences() of a page through its
        // KsScmPreferencesTab side.
        tabs.push_back([factory](KsScmApp *app) {
            QList<KsTabBase *> pages;
            for (KsScmPreferencesTab *tab : factory->getAllPreferenceTabs(app))
                pages << tab->tabPage();
            return pages;
        });
    }
    return new ks_scm_preferences::PreferencesManager(this, *log, ks_platform::getPreferencesFilename(), setups,
                                                      std::move(tabs));
}

// The base class goes first; the style sheet is then rebuilt from the preferences, so a new UI
// font shows without a restart.
void KsScmApp::writePreferences() {
    KsApp::writePreferences();
    setAppStyles();
}

QWidget *KsScmApp::createMainWindow() {
    // Styles are set before the window is built, so its widgets are laid out with the final fonts.
    setAppStyles();
    ksInstallShellContextHooks(this);
    auto *window = new KsScmMainWindow(this);
    // Also read by the annotate windows, which look here for the window that takes their status
    // texts.
    top_window = window;
    return window;
}
