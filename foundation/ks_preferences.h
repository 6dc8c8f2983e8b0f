#pragma once
// The common preference records, their converters, and the manager that reads
// ScmKestrum.xml at start-up and writes it back. The records belong to the
// GUI thread.

#include "foundation/ks_logging.h"
#include "foundation/ks_xmlscheme.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// "True"/"False" in any letter case; fails with "Bool expects the string true or false".
bool Bool(const QString &text);
QString ksBoolText(const bool &value);  // "True" or "False"

// A colour "#rrggbb".
struct RGB {
    int R = 0;
    int G = 0;
    int B = 0;

    RGB() = default;
    RGB(int r, int g, int b) : R(r), G(g), B(b) {}
    // Fails with "expecting #RRGGBB hex colour not %r", or the integer
    // reader's message for a pair that is not hexadecimal.
    explicit RGB(const QString &text);
    QString text() const;  // "#" and three pairs of lower-case hex digits
    bool operator==(const RGB &) const = default;
};

const KsPrefConverter &ksBoolConverter();
const KsPrefConverter &ksRgbConverter();

class Font : public PreferencesNode {
public:
    std::optional<QString> face;
    std::optional<int> point_size;
    KS_PREF_NODE(Font)
};

// main_window and diff_window. geometry holds the hex digits of Qt's
// saveGeometry block.
class MainWindow : public PreferencesNode {
public:
    std::optional<QByteArray> geometry;
    std::optional<QString> title;
    KS_PREF_NODE(MainWindow)
};

// The colours under diff_window.
class Colour : public PreferencesNode {
public:
    std::optional<RGB> fg;
    std::optional<RGB> bg;
    KS_PREF_NODE(Colour)
};

class Editor : public PreferencesNode {
public:
    QString program;
    QString options;
    KS_PREF_NODE(Editor)
};

class Shell : public PreferencesNode {
public:
    QString terminal_program;
    QString terminal_init;
    QString file_browser;
    KS_PREF_NODE(Shell)
};

class LastPosition : public PreferencesNode {
public:
    LastPosition() = default;
    LastPosition(std::optional<QString> project_path_, std::optional<QString> path_)
        : project_path(std::move(project_path_)), path(std::move(path_)) {}
    std::optional<QString> project_path;
    std::optional<QString> path;
    KS_PREF_NODE(LastPosition)
};

// The pair (project_path, path) of a favourite, as the index compares it.
using KsFavoritePair = std::pair<std::optional<QString>, std::optional<QString>>;

class Favorite : public PreferencesNode {
public:
    explicit Favorite(QString menu_) : menu(std::move(menu_)) {}
    Favorite(QString menu_, std::optional<QString> project_path_, std::optional<QString> path_)
        : menu(std::move(menu_)), project_path(std::move(project_path_)), path(std::move(path_)) {}
    QString menu;
    std::optional<QString> project_path;
    std::optional<QString> path;
    KsFavoritePair keyPath() const { return {project_path, path}; }
    KS_PREF_NODE(Favorite)
};

class Project : public PreferencesNode {
public:
    explicit Project(QString name_) : name(std::move(name_)) {}
    // A project made by the program: scm_type is "git", "hg", "svn", "p4" or
    // none, else it fails with "scm_type is %r".
    Project(QString name_, std::optional<QString> scm_type_, std::optional<QString> path_ = std::nullopt,
            std::optional<QString> tags_url_ = std::nullopt, std::optional<QString> master_branch_name_ = std::nullopt);
    QString name;
    std::optional<QString> scm_type;
    std::optional<QString> path;
    std::optional<QString> tags_url;
    std::optional<QString> master_branch_name;
    KS_PREF_NODE(Project)
};

class ProjectCollection : public PreferencesMapNode {
public:
    KS_PREF_NODE(ProjectCollection)
};

class FavoritesCollection : public PreferencesMapNode {
public:
    KS_PREF_NODE(FavoritesCollection)
};

class View : public PreferencesNode {
public:
    bool show_controlled = true;
    bool show_uncontrolled = true;
    bool show_ignored = false;
    bool show_only_changed = false;
    QString diff_style = QStringLiteral("side-by-side");

    void setDiffUnified() { diff_style = QStringLiteral("unified"); }
    void setDiffSideBySide() { diff_style = QStringLiteral("side-by-side"); }
    void setDiffMeld() { diff_style = QStringLiteral("meld"); }
    bool isDiffUnified() const { return diff_style == u"unified"; }
    bool isDiffSideBySide() const { return diff_style == u"side-by-side"; }
    bool isDiffMeld() const { return diff_style == u"meld"; }
    KS_PREF_NODE(View)
};

// A missing project or favourite, or a project name already taken.
KS_DECLARE_ERROR(PreferencesKeyError, KsError);

// The root record. Records that other parts add to the root are reached with
// child<T>(name), e.g. child<GitPreferences>(u"git"_s).
class Preferences : public PreferencesNode {
public:
    std::shared_ptr<Font> font_ui;
    std::shared_ptr<Font> font_code;
    std::shared_ptr<MainWindow> main_window;
    std::shared_ptr<MainWindow> diff_window;
    std::shared_ptr<LastPosition> last_position;
    std::shared_ptr<ProjectCollection> all_projects;
    std::shared_ptr<FavoritesCollection> all_favorites;
    std::map<KsFavoritePair, std::shared_ptr<Favorite>> all_favorites_by_path;  // keys as ksFavoriteIndexKey gives
    std::shared_ptr<Editor> editor;
    std::shared_ptr<Shell> shell;
    std::shared_ptr<View> view;

    std::shared_ptr<Project> getProject(const QString &name) const;                       // must exist
    std::shared_ptr<Project> getProjectByPath(const std::optional<QString> &path) const;  // null when none
    std::vector<std::shared_ptr<Project>> getAllProjects() const;
    void addProject(std::shared_ptr<Project> project);  // the name must be new
    void delProject(const QString &name);
    void renameProject(const QString &old_name, const QString &new_name);

    std::shared_ptr<Favorite> getFavoriteByMenu(const QString &menu) const;  // must exist
    bool hasFavoriteByProjectAndPath(const std::optional<QString> &project_path,
                                     const std::optional<QString> &path) const;
    std::shared_ptr<Favorite> getFavoriteByProjectAndPath(const std::optional<QString> &project_path,
                                                          const std::optional<QString> &path) const;  // must exist
    std::vector<std::shared_ptr<Favorite>> getAllFavorites() const;
    void addFavorite(std::shared_ptr<Favorite> favorite);
    void delFavorite(const QString &menu);
    void renameFavorite(const QString &old_menu, const QString &new_menu);

    void finaliseNode() override;
    KS_PREF_NODE(Preferences)

private:
    void unindexFavorite(const std::shared_ptr<Favorite> &favorite);
};

// The pair as the index holds it (paths compared as the platform does).
KsFavoritePair ksFavoriteIndexKey(const KsFavoritePair &pair);

// A fresh root of the common scheme; the SCM shell and the backends add their
// records to it before the manager is made on it.
SchemeNodePtr ksCommonSchemeNodes();

class PreferencesManager {
public:
    // prefs_filename is the platform's preferences file (ScmKestrum.xml).
    PreferencesManager(ThreadSafeLogFacade &log, QString prefs_filename, Scheme scheme);
    virtual ~PreferencesManager();

    // Loads the file, or takes the default tree when there is none or it
    // cannot be used. Never fails.
    void readPreferences();
    Preferences *getPreferences() const { return prefs.get(); }
    // Writes ScmKestrum.tmp, keeps the previous file as ScmKestrum.old.xml and
    // renames the new one over ScmKestrum.xml. Fails with PreferencesFileError.
    void writePreferences();

    QString tempFilename() const;
    QString backupFilename() const;

    ThreadSafeLogFacade &log;
    XmlPreferences xml_prefs;
    QString prefs_filename;
    std::shared_ptr<Preferences> prefs;
    // Lets tests stop a write between its steps: "written", "backup-deleted",
    // "backup-made".
    std::function<void(QStringView step)> write_step_hook;

private:
    std::optional<QString> keepAside(QString *reason);
};
