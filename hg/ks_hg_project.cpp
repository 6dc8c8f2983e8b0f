#include "hg/ks_hg_project.h"

#include "hg/ks_hg_connections.h"
#include "hg/ks_hg_scan.h"

#include "foundation/ks_short_command.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>

namespace {

QByteArray b(const char *text) { return QByteArray(text); }

}  // namespace

QString KsHgCommitId::toString() const { return ksFormat("%d:%s", rev, node); }

HgProject::HgProject(std::shared_ptr<Project> prefs_project, QString name, QString path, KsHgProjectSetup setup)
    : KsScmProjectBase(std::move(prefs_project)),
      m_name(std::move(name)),
      m_path(path.isEmpty() ? QString() : QDir::cleanPath(path)),
      m_setup(std::move(setup)) {}

HgProject::~HgProject() = default;

std::shared_ptr<HgProject> HgProject::forInitOrClone(KsHgProjectSetup setup) {
    return ksMakeScmProject<HgProject>(nullptr, QString(), QString(), std::move(setup));
}

QString HgProject::goneText(const QString &project_name) { return ksFormat("the project %s is gone", project_name); }

std::shared_ptr<KsHgScan> HgProject::emptyScan() const {
    auto scan = std::make_shared<KsHgScan>();
    auto states = std::make_shared<KsHgStates>();
    scan->states = states;
    setRoots(*scan, scan->hg_tree, newRoot(states), scan->hg_flat_tree, newRoot(states));
    return scan;
}

KsHgScanPtr HgProject::hgScan() const { return std::static_pointer_cast<const KsHgScan>(scan()); }

namespace {

bool onGuiThread() {
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::atomic<quint64> &guiThreadUses() {
    static std::atomic<quint64> uses{0};
    return uses;
}

}  // namespace

quint64 ksHgConnectionUsesOnGuiThread() { return guiThreadUses().load(); }

KsHgResult HgProject::runLocking(const QList<QByteArray> &args, std::initializer_list<int> accepted) {
    // The user waits for what the window asked: another operation's lock
    // gets a short wait, then "busy", on whichever thread the command runs.
    QList<QByteArray> with_wait = args;
    with_wait.insert(1, QByteArrayLiteral("--config"));
    with_wait.insert(2, "ui.timeout=" + QByteArray::number(command_lock_wait_seconds));
    try {
        return repo().runOrThrow(with_wait, accepted);
    } catch (const HgCommandError &error) {
        if (error.errorOutput().contains("timed out waiting for lock"))
            throw KsHgBusyError(ksFormat(T_("%s is busy: another operation holds its lock"), m_name));
        // The command as the caller gave it.
        throw HgCommandError(args, error);
    }
}

KsHgClient &HgProject::repo() const {
    if (onGuiThread())
        ++guiThreadUses();
    std::shared_ptr<KsHgClient> client;
    {
        std::lock_guard lock(m_connections_mutex);
        auto &slot = m_connections[std::this_thread::get_id()];
        if (!slot) {
            KsHgClient::Options options;
            options.program = m_setup.hg_program;
            if (hasRepository())
                options.repository = m_path;
            options.extra_environ = m_setup.extra_environ;
            if (onGuiThread()) {
                // The window must not freeze behind another operation's lock
                // (our own pull holds it too): a short wait, then "busy".
                options.lock_wait_seconds = command_lock_wait_seconds;
                options.read_limit_ms = gui_read_limit_ms;
            } else {
                options.read_limit_ms = worker_read_limit_ms;
            }
            slot = std::make_shared<KsHgClient>(std::move(options));
        }
        client = slot;
    }
    // This thread's servers of projects it has not used for a while end
    // before this one starts.
    ksHgConnectionUsed(client);
    // Only this thread uses its connection, so opening needs no lock; a
    // failure leaves it unopened for the next use to try again.
    client->open();
    return *client;
}

std::shared_ptr<ScmProject> HgProject::newInstance() {
    return ksMakeScmProject<HgProject>(prefs_project, m_name, m_path, m_setup);
}

QByteArray HgProject::pathForHg(const QString &path) const {
    if (QDir::isAbsolutePath(path))
        return ksHgEncodePath(QDir::cleanPath(path));
    if (path.isEmpty() || path == u".")
        return QFile::encodeName(m_path);
    // The exact bytes of the name the scan saw, also when they are not UTF-8.
    return QFile::encodeName(m_path) + '/' + ksHgEncodePath(QDir::cleanPath(path));
}

QString HgProject::pathForKs(const QByteArray &path) const { return ksHgDecodePath(path); }

// Rescan.

void HgProject::updateState(const QString &tree_leaf) {
    std::shared_ptr<KsHgScan> scan = rescan(
        tree_leaf, [this] { return calculateStatus(); },
        [this](KsHgScan &empty) { empty.num_modified = hgScan()->num_modified; });
    publishScan(scan);
    dumpTree();
}

namespace {

// The status letters as the states keep them, made once.
const QString &letterText(char letter) {
    static const QString texts[] = {QStringLiteral("M"), QStringLiteral("A"), QStringLiteral("R"), QStringLiteral("C"),
                                    QStringLiteral("!"), QStringLiteral("?"), QStringLiteral("I")};
    static const char letters[] = "MARC!?I";
    if (const char *at = std::strchr(letters, letter); at && letter)
        return texts[at - letters];
    throw KsError(ksFormat("hg reported the unknown status %r", QString(QChar::fromLatin1(letter))));
}

}  // namespace

std::shared_ptr<KsHgScan> HgProject::calculateStatus() {
    KsDebugOption *tree_debug = m_setup.debug_tree && m_setup.debug_tree->isEnabled() ? m_setup.debug_tree : nullptr;
    auto builder = std::make_shared<KsHgScanBuilder>(m_context, tree_debug);
    // The walk finds what hg's status does not name (folders, empty ones,
    // nested repositories, special files); it runs while hg works and has
    // the builder to itself until it ends (the future waits for it, also
    // when hg fails).
    std::future<void> walked =
        std::async(std::launch::async, [root = m_path, builder] { builder->addWalked(ksHgListWorkingCopy(root)); });
    KsHgClient &client = repo();

    // One full-tree command. Outside a merge, a path the status calls
    // clean, modified or removed is what the parent's manifest holds; an
    // added, unknown or ignored one is not in it.
    KsHgResult status = client.runOrThrow({b("status"), b("--all"), b("--ignored"), b("-T"), b("pickle")});
    std::vector<KsHgStatusRow> rows;
    if (!ksHgReadStatusPickle(status.output, rows)) {
        status = client.runOrThrow({b("status"), b("--all"), b("--ignored"), b("--print0")});
        ksHgReadStatusPrint0(status.output, rows);
    }
    // In a merge a file of the second parent alone is "M" as well: only the
    // first parent's manifest tells.
    std::optional<QByteArray> manifest;
    const bool merging = client.runOrThrow({b("parents"), b("-T"), b("{node}\\n")}).output.count('\n') > 1;
    if (merging)
        manifest = client.runOrThrow({b("manifest"), b("-T"), b("{path}\\0")}).output;

    // A missing file may also be one added and then deleted from disk,
    // which the parent does not hold: only the missing ones are asked.
    if (!manifest) {
        const QByteArray root = QFile::encodeName(m_path) + '/';
        QList<QByteArray> missing{b("files"), b("--rev"), b("."), b("-T"), b("{path}\\0"), b("--")};
        for (const KsHgStatusRow &row : rows)
            if (row.letter == '!')
                missing.append(root + row.path.toByteArray());
        if (missing.size() > 6)
            manifest = client.runOrThrow(missing, {0, 1}).output;
    }

    const QByteArray unresolved = unresolvedPaths(client);

    walked.get();
    int modified = 0;
    for (const KsHgStatusRow &row : rows) {
        KsHgFileState &state = builder->stateFor(row.path);
        state.setState(letterText(row.letter));
        switch (row.letter) {
        case 'A':
            ++modified;
            break;
        case 'M':
        case 'R':
            ++modified;
            [[fallthrough]];
        case 'C':
            if (!merging)
                state.setInManifest();
            break;
        default:
            break;
        }
    }
    if (manifest) {
        for (const QByteArray &path : manifest->split('\0'))
            if (!path.isEmpty())
                builder->stateFor(path).setInManifest();
    }
    for (const QByteArray &path : unresolved.split('\0'))
        if (!path.isEmpty())
            builder->stateFor(path).setUnresolved();

    auto scan = std::make_shared<KsHgScan>();
    scan->states = builder->states();
    scan->num_modified = modified;
    setRoots(*scan, scan->hg_tree, builder->tree(), scan->hg_flat_tree, builder->flatTree());
    return scan;
}

bool HgProject::hasFileState(const QString &path) const { return hgScan()->states->contains(path); }

KsHgFileStatePtr HgProject::getHgFileState(const QString &path) const {
    KsHgStatesPtr states = hgScan()->states;
    auto it = states->constFind(path);
    if (it == states->constEnd())
        throw KsError(ksFormat("getFileState: no state for %r", path));
    return *it;
}

KsScmFileStatePtr HgProject::getFileState(const QString &path) const { return getHgFileState(path); }

void HgProject::dumpTree() const {
    KsDebugOption *tree_debug = m_setup.debug_tree;
    if (!tree_debug || !tree_debug->isEnabled())
        return;
    std::function<void(const HgProjectTreeNode &, int)> dump = [&](const HgProjectTreeNode &node, int indent) {
        const QString pad(indent, u' ');
        (*tree_debug)(
            ksFormat("dump: %s<HgProjectTreeNode: project=<HgProject: %s> path=%r>", pad, m_name, node.relativePath()));
        QStringList files = node.getAllFileNames();
        std::sort(files.begin(), files.end());
        for (const QString &key : files)
            (*tree_debug)(ksFormat("dump %s   file: %r", pad, key));
        QStringList folders = node.getAllFolderNames();
        std::sort(folders.begin(), folders.end());
        for (const QString &name : folders)
            dump(*node.getHgFolder(name), indent + 4);
    };
    dump(*hgTree(), 0);
}

// Queries and reports.

std::optional<QString> HgProject::getRemoteUrl() const {
    KsHgResult r = repo().run({b("config"), b("-T"), b("{name}\\0{value}\\0"), b("paths")});
    if (r.exit_code != 0)
        return std::nullopt;
    QList<QByteArray> fields = r.output.split('\0');
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
        if (fields[i] == "default" || fields[i] == "paths.default")
            return ksHgText(fields[i + 1]);
    return std::nullopt;
}

std::vector<std::pair<QString, QString>> HgProject::getReportModifiedFiles() const {
    std::vector<std::pair<QString, QString>> out;
    for (const auto &state : *hgScan()->states) {
        const QString &path = *state->relativePath();
        if (state->isAdded())
            out.emplace_back(T_("New file"), path);
        else if (state->isModified())
            out.emplace_back(T_("Modified"), path);
        else if (state->isDeleted())
            out.emplace_back(T_("Deleted"), path);
    }
    return out;
}

std::vector<std::pair<QString, QString>> HgProject::getReportUntrackedFiles() const {
    std::vector<std::pair<QString, QString>> out;
    for (const auto &state : *hgScan()->states)
        if (state->isUncontrolled())
            out.emplace_back(T_("New file"), *state->relativePath());
    return out;
}

QString HgVersion(int limit_ms) {
    const QString program = ksHgProgram();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HGPLAIN"), QStringLiteral("1"));
    env.insert(QStringLiteral("HGENCODING"), QStringLiteral("UTF-8"));
    const KsShortCommandResult run =
        ksRunShortCommand(program, {QStringLiteral("version")}, env, limit_ms, QStringLiteral("hg"));
    const QList<QByteArray> command{QFile::encodeName(program), b("version")};
    if (run.failure)
        throw HgCommandError(command, -1, run.output, run.failure->toUtf8());
    if (run.exit_code != 0)
        throw HgCommandError(command, run.exit_code, run.output, run.error_output);
    QString text = ksHgText(run.output);
    qsizetype nl = text.indexOf(u'\n');
    return nl < 0 ? text : text.left(nl);
}

QString ksHgRefusalText(const HgCommandError &error) {
    // What hg and its hooks said, in their order: a hook's reason comes on
    // either channel. Output lines a handler logged already are not said
    // again, unless nothing else is left.
    QStringList all, unheard;
    for (const KsHgSaidLine &line : error.said()) {
        const QString text = QString::fromUtf8(line.text).trimmed();
        if (text.isEmpty())
            continue;
        all << text;
        if (line.channel == 'e' || !error.outputHandled())
            unheard << text;
    }
    if (!unheard.isEmpty())
        return unheard.join(u'\n');
    if (!all.isEmpty())
        return all.join(u'\n');
    return ksFormat("Hg command '%s' returned with exit code %i", error.commandText(), error.exitCode());
}
