/*
 * Maps the preferences tree to and from its XML file and keeps that file intact across failed
 * writes. Converters turn attribute text into values, the nodeFields tables bind XML names to
 * members, and ksCommonSchemeNodes describes which elements nest where. Preferences edits projects
 * and favourites and keeps a second index of favourites by project and path, which finaliseNode
 * rebuilds from the collection. PreferencesManager must read before it writes: reading falls back
 * to defaults, and writing goes through a temporary file, a backup and a rename.
 */
#include "foundation/ks_preferences.h"

#include "foundation/ks_format.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

// Converters.

bool Bool(const QString &text) {
    // Case is ignored because ksBoolText writes "True" and "False" with a capital. Nothing is
    // trimmed, so " true" is rejected.
    const QString lower = text.toLower();
    if (lower == u"true")
        return true;
    if (lower == u"false")
        return false;
    throw PrefValueError(u"Bool expects the string true or false"_s);
}

QString ksBoolText(const bool &value) { return value ? u"True"_s : u"False"_s; }

// The length and the leading # are checked first, so each mid() below takes exactly two
// characters. "#1919c0" gives R = 25, G = 25 and B = 192.
RGB::RGB(const QString &text) {
    if (text.size() != 7 || text[0] != u'#')
        throw PrefValueError(ksFormat("expecting #RRGGBB hex colour not %r", text));
    R = ksPrefParseInt(text.mid(1, 2), 16);
    G = ksPrefParseInt(text.mid(3, 2), 16);
    B = ksPrefParseInt(text.mid(5, 2), 16);
}

// Each part is padded to two digits, since the constructor accepts only seven characters: 0, 130,
// 0 becomes "#008200", not "#0820".
QString RGB::text() const {
    return QStringLiteral("#%1%2%3").arg(R, 2, 16, QChar(u'0')).arg(G, 2, 16, QChar(u'0')).arg(B, 2, 16, QChar(u'0'));
}

namespace {
// A constructor has no address and text() is a member, so these two plain functions stand in for
// them when the converter is built.
RGB rgbFromText(const QString &text) { return RGB(text); }
QString rgbToText(const RGB &value) { return value.text(); }
}  // namespace

const KsPrefConverter &ksBoolConverter() {
    static const KsPrefConverter converter = KsPrefConverter::of<bool>(Bool, ksBoolText);
    return converter;
}

const KsPrefConverter &ksRgbConverter() {
    static const KsPrefConverter converter = KsPrefConverter::of<RGB>(rgbFromText, rgbToText);
    return converter;
}

// Field tables.

const KsPrefFields &Font::nodeFields() {
    static const KsPrefFields fields({
        ksAttr(u"face"_s, &Font::face, ksTextConverter()),
        ksAttr(u"point_size"_s, &Font::point_size, ksIntConverter()),
    });
    return fields;
}

const KsPrefFields &MainWindow::nodeFields() {
    static const KsPrefFields fields({
        ksAttr(u"geometry"_s, &MainWindow::geometry, ksBytesConverter()),
        ksAttr(u"title"_s, &MainWindow::title, ksTextConverter()),
    });
    return fields;
}

const KsPrefFields &Colour::nodeFields() {
    static const KsPrefFields fields({
        ksAttr(u"fg"_s, &Colour::fg, ksRgbConverter()),
        ksAttr(u"bg"_s, &Colour::bg, ksRgbConverter()),
    });
    return fields;
}

const KsPrefFields &Editor::nodeFields() {
    static const KsPrefFields fields({
        ksAttr(u"program"_s, &Editor::program, ksTextConverter()),
        ksAttr(u"options"_s, &Editor::options, ksTextConverter()),
    });
    return fields;
}

const KsPrefFields &Shell::nodeFields() {
    static const KsPrefFields fields({
        ksAttr(u"terminal_program"_s, &Shell::terminal_program, ksTextConverter()),
        ksAttr(u"terminal_init"_s, &Shell::terminal_init, ksTextConverter()),
        ksAttr(u"file_browser"_s, &Shell::file_browser, ksTextConverter()),
    });
    return fields;
}

const KsPrefFields &LastPosition::nodeFields() {
    static const KsPrefFields fields({
        ksAttr(u"project_path"_s, &LastPosition::project_path, ksPathConverter()),
        ksAttr(u"path"_s, &LastPosition::path, ksPathConverter()),
    });
    return fields;
}

// The menu is the key of the favourite within its collection and so is passed apart from the plain
// attributes. Its name must agree with key_attribute in ksCommonSchemeNodes.
const KsPrefFields &Favorite::nodeFields() {
    static const KsPrefFields fields(
        {
            ksAttr(u"project_path"_s, &Favorite::project_path, ksPathConverter()),
            ksAttr(u"path"_s, &Favorite::path, ksPathConverter()),
        },
        {}, ksKey(u"menu"_s, &Favorite::menu));
    return fields;
}

Project::Project(QString name_, std::optional<QString> scm_type_, std::optional<QString> path_,
                 std::optional<QString> tags_url_, std::optional<QString> master_branch_name_)
    : name(std::move(name_)),
      scm_type(std::move(scm_type_)),
      path(std::move(path_)),
      tags_url(std::move(tags_url_)),
      master_branch_name(std::move(master_branch_name_)) {
    // A missing scm_type is accepted; only a value that is given must be one of these four. The
    // comparison is exact, so "Git" throws.
    static const QStringList known{u"git"_s, u"hg"_s, u"svn"_s, u"p4"_s};
    if (scm_type && !known.contains(*scm_type))
        throw KsError(ksFormat("scm_type is %r", scm_type));
}

// As with a favourite's menu, the name is the key, and it must match the key_attribute of the
// project element.
const KsPrefFields &Project::nodeFields() {
    static const KsPrefFields fields(
        {
            ksAttr(u"scm_type"_s, &Project::scm_type, ksTextConverter()),
            ksAttr(u"path"_s, &Project::path, ksPathConverter()),
            ksAttr(u"tags_url"_s, &Project::tags_url, ksTextConverter()),
            ksAttr(u"master_branch_name"_s, &Project::master_branch_name, ksTextConverter()),
        },
        {}, ksKey(u"name"_s, &Project::name));
    return fields;
}

// No fixed members to map: the projects are held in the collection's data under their names. The
// favourites collection below works the same way with menus.
const KsPrefFields &ProjectCollection::nodeFields() {
    static const KsPrefFields fields;
    return fields;
}

const KsPrefFields &FavoritesCollection::nodeFields() {
    static const KsPrefFields fields;
    return fields;
}

const KsPrefFields &View::nodeFields() {
    static const KsPrefFields fields({
        ksAttr(u"show_controlled"_s, &View::show_controlled, ksBoolConverter()),
        ksAttr(u"show_uncontrolled"_s, &View::show_uncontrolled, ksBoolConverter()),
        ksAttr(u"show_ignored"_s, &View::show_ignored, ksBoolConverter()),
        ksAttr(u"show_only_changed"_s, &View::show_only_changed, ksBoolConverter()),
        ksAttr(u"diff_style"_s, &View::diff_style, ksTextConverter()),
    });
    return fields;
}

// The root has only child nodes and no attributes of its own. The names all_projects and
// all_favorites are the store_as values of the scheme, not the element names "projects" and
// "favorites", so the two places must change together.
const KsPrefFields &Preferences::nodeFields() {
    static const KsPrefFields fields({}, {
                                             ksChild(u"font_ui"_s, &Preferences::font_ui),
                                             ksChild(u"font_code"_s, &Preferences::font_code),
                                             ksChild(u"main_window"_s, &Preferences::main_window),
                                             ksChild(u"diff_window"_s, &Preferences::diff_window),
                                             ksChild(u"last_position"_s, &Preferences::last_position),
                                             ksChild(u"all_projects"_s, &Preferences::all_projects),
                                             ksChild(u"all_favorites"_s, &Preferences::all_favorites),
                                             ksChild(u"editor"_s, &Preferences::editor),
                                             ksChild(u"shell"_s, &Preferences::shell),
                                             ksChild(u"view"_s, &Preferences::view),
                                         });
    return fields;
}

// Projects and favourites.

KsFavoritePair ksFavoriteIndexKey(const KsFavoritePair &pair) {
    return {ksPrefPathKey(pair.first), ksPrefPathKey(pair.second)};
}

std::shared_ptr<Project> Preferences::getProject(const QString &name) const {
    // The static cast makes no check at run time. It relies on this collection holding nothing but
    // Project nodes, which the scheme and addProject see to.
    auto project = std::static_pointer_cast<Project>(all_projects->data.get(name));
    if (!project)
        throw PreferencesKeyError(ksFormat("no project %r", name));
    return project;
}

// Searches in collection order and returns the first match. Unlike getProject, it answers null
// instead of throwing when there is none, so callers must test the result.
std::shared_ptr<Project> Preferences::getProjectByPath(const std::optional<QString> &path) const {
    for (const auto &item : all_projects->items()) {
        auto project = std::static_pointer_cast<Project>(item.second);
        if (ksPrefPathEqual(project->path, path))
            return project;
    }
    return nullptr;
}

std::vector<std::shared_ptr<Project>> Preferences::getAllProjects() const { return all_projects->valuesAs<Project>(); }

void Preferences::addProject(std::shared_ptr<Project> project) {
    if (!project)
        throw PreferencesKeyError(u"no project given"_s);
    if (all_projects->contains(project->name))
        throw PreferencesKeyError(ksFormat("project %r exists already", project->name));
    // The name is copied before the pointer is moved: within one call the move could be evaluated
    // first and leave project null when its name is read.
    const QString name = project->name;
    all_projects->setItem(name, std::move(project));
}

// Also removes the favourites of the project, which are matched by project path and not by name.
// The local pointer keeps the project, and so its path, alive after it has left the collection.
// getAllFavorites returns a separate vector, so deleting inside the loop does not disturb the
// iteration.
void Preferences::delProject(const QString &name) {
    const auto project = getProject(name);
    all_projects->delItem(name);
    for (const auto &favorite : getAllFavorites())
        if (ksPrefPathEqual(favorite->project_path, project->path))
            delFavorite(favorite->menu);
}

void Preferences::renameProject(const QString &old_name, const QString &new_name) {
    const auto project = getProject(old_name);
    // The clash is checked before anything is removed, so a refused rename leaves the collection
    // as it was. Renaming to the same name passes and simply takes the project out and puts it
    // back.
    if (new_name != old_name && all_projects->contains(new_name))
        throw PreferencesKeyError(ksFormat("project %r exists already", new_name));
    // The entry must go while the old name is still its key; only then may the name change.
    // Favourites need no update because they refer to the project by path.
    all_projects->delItem(old_name);
    project->name = new_name;
    addProject(project);
}

std::shared_ptr<Favorite> Preferences::getFavoriteByMenu(const QString &menu) const {
    auto favorite = std::static_pointer_cast<Favorite>(all_favorites->data.get(menu));
    if (!favorite)
        throw PreferencesKeyError(ksFormat("no favorite %r", menu));
    return favorite;
}

// The lookup to use when absence is normal; getFavoriteByProjectAndPath throws for a pair that is
// not indexed.
bool Preferences::hasFavoriteByProjectAndPath(const std::optional<QString> &project_path,
                                              const std::optional<QString> &path) const {
    return all_favorites_by_path.contains(ksFavoriteIndexKey({project_path, path}));
}

std::shared_ptr<Favorite> Preferences::getFavoriteByProjectAndPath(const std::optional<QString> &project_path,
                                                                   const std::optional<QString> &path) const {
    auto it = all_favorites_by_path.find(ksFavoriteIndexKey({project_path, path}));
    if (it == all_favorites_by_path.end())
        throw PreferencesKeyError(ksFormat("no favorite for %r %r", project_path, path));
    return it->second;
}

std::vector<std::shared_ptr<Favorite>> Preferences::getAllFavorites() const {
    return all_favorites->valuesAs<Favorite>();
}

// A favourite with the same menu is replaced, not refused, in contrast to addProject. When several
// favourites share a project and path, the index points to the one added last, while the
// collection keeps them all.
void Preferences::addFavorite(std::shared_ptr<Favorite> favorite) {
    if (!favorite)
        throw PreferencesKeyError(u"no favorite given"_s);
    // Fetched before setItem overwrites it, since its index entry has to be dropped afterwards.
    // Without that, a lookup by its path would still find a favourite that is no longer in the
    // collection.
    auto replaced = std::static_pointer_cast<Favorite>(all_favorites->data.get(favorite->menu));
    all_favorites->setItem(favorite->menu, favorite);
    if (replaced && replaced != favorite)
        unindexFavorite(replaced);
    all_favorites_by_path[ksFavoriteIndexKey(favorite->keyPath())] = favorite;
}

void Preferences::delFavorite(const QString &menu) {
    const auto favorite = getFavoriteByMenu(menu);
    all_favorites->delItem(menu);
    unindexFavorite(favorite);
}

// Removes under the old menu, changes the key, then adds again, so that collection and index both
// follow. A favourite that already uses new_menu is replaced by addFavorite.
void Preferences::renameFavorite(const QString &old_menu, const QString &new_menu) {
    const auto favorite = getFavoriteByMenu(old_menu);
    delFavorite(old_menu);
    favorite->menu = new_menu;
    addFavorite(favorite);
}

// Drops the index entry of a favourite that has left the collection. Another
// favourite of the same pair keeps the pair indexed: the last one in
// collection order, as a fresh load would choose.
void Preferences::unindexFavorite(const std::shared_ptr<Favorite> &favorite) {
    // With A, B and C on one pair the index holds C. Removing A stops at the test below, as the
    // entry is not A's; removing C walks the remaining A and B and leaves B indexed. The favourite
    // must already be out of the collection, or it could be chosen as its own successor.
    const KsFavoritePair key = ksFavoriteIndexKey(favorite->keyPath());
    auto it = all_favorites_by_path.find(key);
    if (it == all_favorites_by_path.end() || it->second != favorite)
        return;
    all_favorites_by_path.erase(it);
    std::shared_ptr<Favorite> successor;
    for (const auto &other : getAllFavorites())
        if (ksFavoriteIndexKey(other->keyPath()) == key)
            successor = other;
    if (successor)
        all_favorites_by_path[key] = successor;
}

// Rebuilds the index from nothing, so it can run again at any time. Later favourites overwrite
// earlier ones with the same pair, the same choice that addFavorite and unindexFavorite make.
void Preferences::finaliseNode() {
    all_favorites_by_path.clear();
    if (!all_favorites)
        return;
    for (const auto &favorite : getAllFavorites())
        all_favorites_by_path[ksFavoriteIndexKey(favorite->keyPath())] = favorite;
}

// The common scheme.

SchemeNodePtr ksCommonSchemeNodes() {
    // The light colours of the diff displays.
    static const std::pair<const char16_t *, const char16_t *> diff_colours[] = {
        {u"colour_normal", u"#000000"},      {u"colour_header", u"#1919c0"},      {u"colour_insert_line", u"#008200"},
        {u"colour_delete_line", u"#dc143c"}, {u"colour_change_line", u"#0000ff"}, {u"colour_insert_char", u"#008200"},
        {u"colour_delete_char", u"#dc143c"}, {u"colour_change_char", u"#0000ff"},
    };
    // Each colour element gets a default for fg only; bg has none in the scheme.
    auto diff_window = SchemeNode::make(ksFactory<MainWindow>(), u"diff_window"_s);
    for (const auto &[name, colour] : diff_colours)
        diff_window << SchemeNode::make(ksFactory<Colour>(), QString::fromUtf16(name),
                                        {.default_attributes = {{u"fg"_s, QString::fromUtf16(colour)}}});

    // The << operator groups from the left, so every plain operand becomes a child of the root.
    // The parentheses around the two collections are needed to hang project and favorite below
    // their collection instead. The store_as option names the member that receives an element
    // whose own name differs, and last_position alone is marked make_default = false.
    auto root = SchemeNode::make(ksFactory<Preferences>(), u"preferences"_s);
    root << SchemeNode::make(ksFactory<Font>(), u"font_ui"_s) << SchemeNode::make(ksFactory<Font>(), u"font_code"_s)
         << SchemeNode::make(ksFactory<MainWindow>(), u"main_window"_s) << diff_window
         << (SchemeNode::make(ksFactory<ProjectCollection>(), u"projects"_s, {.store_as = u"all_projects"_s})
             << SchemeNode::make(ksFactory<Project>(), u"project"_s, {.key_attribute = u"name"_s}))
         << (SchemeNode::make(ksFactory<FavoritesCollection>(), u"favorites"_s, {.store_as = u"all_favorites"_s})
             << SchemeNode::make(ksFactory<Favorite>(), u"favorite"_s, {.key_attribute = u"menu"_s}))
         << SchemeNode::make(ksFactory<LastPosition>(), u"last_position"_s, {.make_default = false})
         << SchemeNode::make(ksFactory<Editor>(), u"editor"_s) << SchemeNode::make(ksFactory<Shell>(), u"shell"_s)
         << SchemeNode::make(ksFactory<View>(), u"view"_s);
    return root;
}

// The manager.

namespace {

// Takes the path in the form Qt itself uses for file names, wide on Windows and encoded bytes
// elsewhere, so that QFile and std::filesystem address the same file even when its name has
// non-ASCII characters.
std::filesystem::path fsPath(const QString &path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    const QByteArray bytes = QFile::encodeName(path);
    return std::filesystem::path(std::string(bytes.constData(), size_t(bytes.size())));
#endif
}

QString errorText(const std::error_code &ec) { return QString::fromLocal8Bit(ec.message()); }

// Flushes the file's data to the disk, not only to the system.
bool syncToDisk(QFile &file) {
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    // This covers only what the system has already received, so the caller must flush QFile's own
    // buffer first.
    return ::fsync(file.handle()) == 0;
#endif
}

// Makes a rename inside the folder durable. Some file systems refuse to sync
// a folder; the rename itself has happened then, so that is not a failure.
void syncFolder([[maybe_unused]] const QString &folder) {
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

// The scheme is supplied by the caller and its root factory may make another node type, so the
// type is checked at run time here.
std::shared_ptr<Preferences> asPreferences(const PreferencesNodePtr &node) {
    auto prefs = std::dynamic_pointer_cast<Preferences>(node);
    if (!prefs)
        throw SchemeError(u"the document root is not made by Preferences"_s);
    return prefs;
}

}  // namespace

// Nothing is read from disk yet. Until readPreferences has run there is no tree, and
// writePreferences refuses to work.
PreferencesManager::PreferencesManager(ThreadSafeLogFacade &log_, QString prefs_filename_, Scheme scheme)
    : log(log_), xml_prefs(std::move(scheme)), prefs_filename(std::move(prefs_filename_)) {}

PreferencesManager::~PreferencesManager() = default;

// Cuts the last suffix and its dot: "prefs.xml" has 9 characters, and 9 - 3 - 1 = 5 leaves
// "prefs". A name without a suffix comes back unchanged, and "a.b.xml" loses only ".xml".
static QString withoutSuffix(const QString &filename) {
    const QFileInfo info(filename);
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? filename : filename.left(filename.size() - suffix.size() - 1);
}

// Lies in the same folder as the preferences file, hence normally on the same file system, which
// the final rename needs in order to be a single step.
QString PreferencesManager::tempFilename() const { return withoutSuffix(prefs_filename) + u".tmp"_s; }

QString PreferencesManager::backupFilename() const { return withoutSuffix(prefs_filename) + u".old.xml"_s; }

// Ends with a usable tree if the file loads, is missing, cannot be read or does not parse; in the
// last three cases that tree is the default one. Exceptions of other types, such as the
// SchemeError from asPreferences, reach the caller.
void PreferencesManager::readPreferences() {
    try {
        prefs = asPreferences(xml_prefs.load(prefs_filename));
        return;
    } catch (const PreferencesFileError &e) {
        log.info(u"No preferences found"_s);
        // There but unreadable: move it out of the way of the next writes,
        // which would turn it into the backup and then delete it.
        if (QFileInfo::exists(prefs_filename)) {
            QString reason;
            if (const auto aside = keepAside(&reason))
                log.warning(ksFormat("%s; the file is kept as %s", e.message(), *aside));
            else
                log.warning(ksFormat("%s; the file could not be kept aside: %s", e.message(), reason));
        }
    } catch (const ParseError &e) {
        QString reason;
        // A damaged file is moved away as well. The next write then finds no current file, skips
        // the backup step and so leaves an earlier backup in place.
        const auto aside = keepAside(&reason);
        const QString where = aside ? ksFormat("the file is kept as %s", *aside)
                                    : ksFormat("the file could not be kept aside: %s", reason);
        log.error(ksFormat("Error parsing preferences: %s", ksFormat("%s (%s)", e.message(), where)));
    }
    // Reached only after one of the handlers above, since a successful load has already returned.
    prefs = asPreferences(xml_prefs.defaultNode());
}

// Renames the preferences file to a name of its own that no write uses.
std::optional<QString> PreferencesManager::keepAside(QString *reason) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss"_s);
    const QString base = withoutSuffix(prefs_filename) + u".unreadable-"_s + stamp;
    QString aside = base + u".xml"_s;
    // A second file within the same second gets "-2", the next "-3". The link test is needed
    // because exists() follows links and reports false for a dangling one, which the rename would
    // then replace.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + u'-' + QString::number(n) + u".xml"_s;
    std::error_code ec;
    std::filesystem::rename(fsPath(prefs_filename), fsPath(aside), ec);
    if (ec) {
        *reason = errorText(ec);
        return std::nullopt;
    }
    return aside;
}

// The order of the three steps is the guarantee: the new content is complete on disk before the
// main name is touched, and that name changes only in the last step. A failure before then leaves
// the previous preferences in place.
void PreferencesManager::writePreferences() {
    if (!prefs)
        throw SchemeError(u"preferences written before they were read"_s);
    const QString temp = tempFilename();
    const QString backup = backupFilename();

    // 1. The whole tree into the temporary file, on the disk.
    {
        QFile file(temp);
        // Truncate discards whatever an interrupted earlier write left under this name.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw PreferencesFileError(ksFormat("Cannot write %s: %s", temp, file.errorString()));
        try {
            xml_prefs.saveToFile(*prefs, file);
            if (!file.flush())
                throw PreferencesFileError(ksFormat("Cannot write %s: %s", temp, file.errorString()));
            if (!syncToDisk(file))
                throw PreferencesFileError(ksFormat("Cannot write %s: %s", temp, qt_error_string(errno)));
            // Closing can itself report a write error, so the status is tested once more before
            // the file may replace the current one.
            file.close();
            if (file.error() != QFileDevice::NoError)
                throw PreferencesFileError(ksFormat("Cannot write %s: %s", temp, file.errorString()));
        } catch (...) {
            // Closed before it is removed, because Windows does not delete a file that is still
            // open. The current preferences have not been touched at this point.
            file.close();
            QFile::remove(temp);
            throw;
        }
    }
    if (write_step_hook)
        write_step_hook(u"written");

    // 2. The backup: a second name for the current file, which stays where
    // it is, so that the main name always holds a complete file.
    const auto main_path = fsPath(prefs_filename);
    const auto backup_path = fsPath(backup);
    std::error_code ec;
    // Looks at the name itself without following a link. On a first write there is nothing to back
    // up, and the step is skipped.
    if (std::filesystem::exists(std::filesystem::symlink_status(main_path, ec))) {
        // Must precede the hard link, which cannot be made over an existing name. A backup that is
        // not there is no error.
        std::filesystem::remove(backup_path, ec);
        if (ec)
            throw PreferencesFileError(ksFormat("Cannot delete %s: %s", backup, errorText(ec)));
        if (write_step_hook)
            write_step_hook(u"backup-deleted");
        // Both names now refer to the same file. The backup still keeps the old content, because
        // the rename below gives the main name another file and does not write into this one;
        // writing in place would change both.
        std::filesystem::create_hard_link(main_path, backup_path, ec);
        // Some file systems have no hard links, so a real copy is made instead. If that fails too,
        // the write stops with the main file unchanged.
        if (ec) {
            ec.clear();
            std::filesystem::copy_file(main_path, backup_path, std::filesystem::copy_options::overwrite_existing, ec);
            if (ec)
                throw PreferencesFileError(ksFormat("Cannot keep %s as %s: %s", prefs_filename, backup, errorText(ec)));
        }
        if (write_step_hook)
            write_step_hook(u"backup-made");
    }

    // 3. One atomic step from the previous file to the new one.
    std::filesystem::rename(fsPath(temp), main_path, ec);
    // After a failed rename the main name still holds the previous file, and the new content
    // remains under the temporary name.
    if (ec)
        throw PreferencesFileError(ksFormat("Cannot rename %s to %s: %s", temp, prefs_filename, errorText(ec)));
    syncFolder(QFileInfo(prefs_filename).absolutePath());
}
