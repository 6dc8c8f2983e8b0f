/*
 * Implements the git project: a rescan builds a new scan of file states and trees, publishes it
 * whole, and the file queries answer from the last one published. What is known of HEAD is
 * published apart from the scan, into a cell shared with the objects newInstance makes; tickets
 * taken before reading decide which reading stands. The branch box reads that published state,
 * while queries such as canPush and getUnpushedCommits run git at the time of the call. Git
 * commands go through repo(), which opens and checks the working copy on first use. A flag marks
 * the index stale, and saveChanges rescans only when it is set.
 */
#include "git/ks_git_project.h"

#include "git/ks_git_first_line.h"
#include "git/ks_git_head_state.h"
#include "git/ks_git_rebase.h"
#include "git/ks_git_scan.h"
#include "git/ks_git_scan_builder.h"

#include "foundation/ks_file_name.h"
#include "foundation/ks_checked_number.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <cctype>

#include <algorithm>

namespace {

// Passed by the queries, whose output or exit code is read here; the commands that change the
// configuration or the remotes run without it.
const KsGitRunOptions kParsed{.scan = false, .parsed = true, .input = {}};

// Commits printed with -z and the format below.
const QString kCommitFormat = QStringLiteral("--format=%H%x01%ct%x01%B");

// Splits the output at NUL into records and each record at 0x01 into id, commit time and message,
// as kCommitFormat lays them out. The empty piece after a final NUL has one field and is skipped;
// a time that cannot be used throws instead of dropping the commit.
std::vector<KsGitCommit> parseCommits(const QByteArray &output) {
    std::vector<KsGitCommit> commits;
    for (const QByteArray &record : output.split('\0')) {
        QList<QByteArray> fields = record.split('\x01');
        if (fields.size() < 3)
            continue;
        KsGitCommit c;
        c.id = QString::fromUtf8(fields[0]).trimmed();
        const std::optional<qint64> seconds = ksParseDecimal<qint64>(fields[1]);
        // The product is tested but not used: QDateTime counts in milliseconds, so seconds that
        // fit a qint64 may still be too many. The largest that passes is 9223372036854775;
        // anything above leaves an invalid time, which throws below.
        c.commit_time = seconds && ksCheckedMul<qint64>(*seconds, 1000)
                            ? QDateTime::fromSecsSinceEpoch(*seconds, QTimeZone::utc())
                            : QDateTime();
        if (!c.commit_time.isValid())
            throw KsError(ksFormat("git log gave the commit time %r for %s", QString::fromLatin1(fields[1]),
                                   QString::fromUtf8(fields[0]).trimmed()));
        // A message may itself contain 0x01 and so be split too: "a", 0x01, "b" arrives as fields
        // 2 and 3. Joining the rest with the same byte restores it.
        QByteArray message = fields[2];
        for (qsizetype i = 3; i < fields.size(); ++i)
            message += '\x01' + fields[i];
        c.message = QString::fromUtf8(message);
        if (!c.id.isEmpty())
            commits.push_back(std::move(c));
    }
    return commits;
}

QString configLevelOption(KsGitConfigLevel level) {
    return level == KsGitConfigLevel::Global ? QStringLiteral("--global") : QStringLiteral("--local");
}

}  // namespace

// The map is made on the first call and handed out by reference, with no lock around it. repo()
// copies it when the runner is opened, so a variable added later does not reach a project already
// open, whereas ownIndexFile looks at it afresh each time.
QMap<QString, QString> &git_extra_environ() {
    static QMap<QString, QString> environ;
    return environ;
}

// The stash's commit id is left out of the text, so two entries that differ only there look alike.
QString ksRepr(const KsGitStashInfo &info) {
    return ksFormat("<KsGitStashInfo: id=%r branch=%r message=%r>", info.stash_id, info.stash_branch,
                    info.stash_message);
}

// The default stands in for any failure of git, not just for a key that is unset. A key set to an
// empty value succeeds and gives "", not the default.
QString KsGitConfigReader::get(const QString &key, const QString &default_value) const {
    KsGitResult r = m_runner.run(KsGitArgs({QStringLiteral("config"), configLevelOption(m_level),
                                            QStringLiteral("--get"), QStringLiteral("--"), key}),
                                 kParsed);
    if (!r.ok())
        return default_value;
    QString value = QString::fromUtf8(r.output);
    // Only the one newline git prints after the value goes; blanks or further newlines that belong
    // to the value stay.
    if (value.endsWith(u'\n'))
        value.chop(1);
    return value;
}

// Goes by the exit code alone, so a key set to an empty value counts as present.
bool KsGitConfigReader::has(const QString &key) const {
    return m_runner
        .run(KsGitArgs({QStringLiteral("config"), configLevelOption(m_level), QStringLiteral("--get"),
                        QStringLiteral("--"), key}),
             kParsed)
        .ok();
}

// Section and key are joined with a dot, "user" and "name" giving "user.name". git refuses to
// overwrite a key that holds several values this way, and that refusal is thrown.
void KsGitConfigWriter::set(const QString &section, const QString &key, const QString &value) {
    m_runner.runOrThrow(KsGitArgs(
        {QStringLiteral("config"), configLevelOption(m_level), QStringLiteral("--"), section + u'.' + key, value}));
}

// Uses --unset-all because a plain --unset fails on a key with several values.
void KsGitConfigWriter::remove(const QString &section, const QString &key) {
    KsGitResult r =
        m_runner.run(KsGitArgs({QStringLiteral("config"), configLevelOption(m_level), QStringLiteral("--unset-all"),
                                QStringLiteral("--"), section + u'.' + key}));
    // Exit code 5: the key was not set, which is what was asked for.
    if (!r.ok() && r.exit_code != 5)
        throw KsGitCommandError(r.command, r.exit_code, r.output, r.error_output);
}

// Runs no git: the working copy is opened and checked by the first call of repo(), so a wrong path
// shows there and not here. The path is cleaned once, as other methods append "/" and a name to
// it.
GitProject::GitProject(std::shared_ptr<Project> prefs_project, QString name, QString path, KsGitProjectSetup setup)
    : KsScmProjectBase(std::move(prefs_project)),
      m_name(std::move(name)),
      m_path(QDir::cleanPath(path)),
      m_setup(std::move(setup)),
      m_head(std::make_shared<KsGitHeadCell>()) {}

GitProject::~GitProject() = default;

QString GitProject::goneText(const QString &project_name) { return ksFormat("project %s is closed", project_name); }

// Even the empty scan has a store and both roots, so the readers of gitScan() that follow these
// pointers need no null check before the first real scan. Each root is a node of its own over the
// same store.
std::shared_ptr<KsGitScan> GitProject::emptyScan() const {
    auto scan = std::make_shared<KsGitScan>();
    auto store = std::make_shared<KsGitStateStore>();
    store->context = m_context;
    scan->store = store;
    setRoots(*scan, scan->git_tree, newRoot(store), scan->git_flat_tree, newRoot(store));
    return scan;
}

// The cast is unchecked; it rests on the base class being instantiated with KsGitScan as its scan
// type.
KsGitScanPtr GitProject::gitScan() const { return std::static_pointer_cast<const KsGitScan>(scan()); }

// Opens the runner once, also when several threads ask at the same time. If opening throws,
// call_once does not count it as done and the next call tries again. The reference is good for as
// long as the project lives.
const KsGitRunner &GitProject::repo() const {
    std::call_once(m_open_once, [this] {
        QMap<QString, QString> env = git_extra_environ();
        // Inserted second, so the project's own value replaces one of the same name from
        // git_extra_environ.
        for (auto it = m_setup.extra_environ.begin(); it != m_setup.extra_environ.end(); ++it)
            env.insert(it.key(), it.value());
        auto runner = std::make_unique<KsGitRunner>(m_setup.git_program, projectPath(), env);
        // Checked while still local: m_runner is only set to a runner whose working copy passed.
        runner->checkWorkingCopy();
        m_runner = std::move(runner);
    });
    return *m_runner;
}

// Takes a path relative to the project folder; "" and "." both mean the folder itself. With the
// project in /w, "src/../a.c" gives "/w/a.c".
QString GitProject::pathForGit(const QString &path) const {
    if (path.isEmpty() || path == QLatin1String("."))
        return QDir::cleanPath(projectPath());
    return QDir::cleanPath(projectPath() + u'/' + path);
}

// The new object has its own runner, scan and stale flag; only the HEAD cell is shared, so a state
// published through either object is seen by both.
std::shared_ptr<ScmProject> GitProject::newInstance() {
    auto instance = ksMakeScmProject<GitProject>(prefs_project, m_name, m_path, m_setup);
    instance->m_master_branch_name = m_master_branch_name;
    // What a push or pull on it reads of HEAD is what this project shows.
    instance->m_head = m_head;
    return instance;
}

// Rescan.

void GitProject::updateState(const QString &tree_leaf) {
    // The scan reads what every change before it left: the index is stale
    // again only through a change made after this point, or when the scan
    // fails.
    const bool was_stale = m_stale_index.exchange(false);
    try {
        scanAndPublish(tree_leaf);
    } catch (...) {
        // Only ever sets the flag. Storing was_stale back would wipe out the mark of a change made
        // while the scan ran.
        if (was_stale)
            m_stale_index = true;
        throw;
    }
}

void GitProject::scanAndPublish(const QString &tree_leaf) {
    // Taken first: a branch switch or push read after the scan began wins.
    const quint64 head_ticket = m_head->ticket();
    // A folder that is gone has no branch, commit or upstream.
    KsGitHeadState head;
    std::shared_ptr<KsGitScan> scan = rescan(
        tree_leaf,
        [&] {
            try {
                // Fills head by reference along with the scan it returns; when this function is
                // not run, head keeps its default values and is published like that.
                return calculateStatus(head);
            } catch (...) {
                // The files stay as they were; what git says of HEAD is
                // still worth knowing, or nothing when git fails there too.
                publishHeadState(head_ticket);
                throw;
            }
        },
        [&](KsGitScan &empty) {
            // The empty scan takes over the counts and the index mark of the scan before it, where
            // it would otherwise say 0, 0 and false.
            auto previous = gitScan();
            empty.num_staged = previous->num_staged;
            empty.num_modified = previous->num_modified;
            empty.index_read = previous->index_read;
        });
    // Published before the scan, so that whoever sees the new scan finds a HEAD state at least as
    // new. head is moved from here and must not be read afterwards.
    m_head->publish(head_ticket, std::move(head));
    publishScan(std::move(scan));
    dumpTree();
}

std::shared_ptr<KsGitScan> GitProject::calculateStatus(KsGitHeadState &head) {
    const KsDebugOption *tree_debug =
        m_setup.debug_tree && m_setup.debug_tree->isEnabled() ? m_setup.debug_tree : nullptr;
    KsGitScanSetup setup{.runner = repo(),
                         .project_path = projectPath(),
                         .project_name = m_name,
                         .context = m_context,
                         .tree_debug = tree_debug,
                         .own_git_dir = ownGitDir(),
                         .scan_mutex = m_scan_mutex};
    // The builder receives the store of the previous scan. The temporary pointer from gitScan()
    // lives to the end of this statement, which keeps that store alive through build(); splitting
    // the statement needs a named pointer to hold it.
    return KsGitScanBuilder(std::move(setup), *gitScan()->store).build(head);
}

bool GitProject::ownIndexFile() const {
    // Variables that point git at another index or repository leave the
    // listing to git.
    for (const char *name : {"GIT_INDEX_FILE", "GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR"}) {
        const QString key = QString::fromLatin1(name);
        // The presence of the name is enough, even with an empty value.
        if (m_setup.extra_environ.contains(key) || git_extra_environ().contains(key))
            return false;
    }
    // A linked working tree or a submodule has a file ".git" naming its folder.
    return QFileInfo(projectPath() + QStringLiteral("/.git")).isDir();
}

QString GitProject::ownGitDir() const { return ownIndexFile() ? projectPath() + QStringLiteral("/.git") : QString(); }

bool GitProject::hasFileState(const QString &filename) const {
    // The store is keyed by encoded file names, so the text must be encoded the same way before
    // the lookup.
    return gitScan()->store->positions.contains(ksEncodeFileName(filename));
}

std::shared_ptr<const KsGitFileState> GitProject::findFileState(const QString &filename) const {
    // Held in a local pointer because another thread may publish a new scan meanwhile, and the old
    // store must outlive the raw pointer taken from it.
    KsGitStateStorePtr store = gitScan()->store;
    const KsGitFileState *state = store->find(filename);
    // A state handed out keeps its whole scan's store alive.
    return state ? std::shared_ptr<const KsGitFileState>(store, state) : nullptr;
}

// For callers that expect the path to be in the scan: where findFileState answers null, this
// throws.
std::shared_ptr<const KsGitFileState> GitProject::getGitFileState(const QString &filename) const {
    auto state = findFileState(filename);
    if (!state)
        throw KsError(ksFormat("getFileState: no state for %r", filename));
    return state;
}

KsScmFileStatePtr GitProject::getFileState(const QString &filename) const { return getGitFileState(filename); }

// Sorts pairs of path and raw pointer, then wraps each pointer so that it shares ownership of the
// store. The order is that of QString's operator<, by code unit and not by language: "B.c" comes
// before "a.c".
std::vector<std::shared_ptr<const KsGitFileState>> GitProject::allFileStates() const {
    KsGitStateStorePtr store = gitScan()->store;
    // Sorted by the paths as text, each worked out once.
    std::vector<std::pair<QString, const KsGitFileState *>> keyed;
    keyed.reserve(store->states.size());
    for (const KsGitFileState &state : store->states)
        keyed.emplace_back(state.relativePath(), &state);
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::shared_ptr<const KsGitFileState>> out;
    out.reserve(keyed.size());
    for (const auto &entry : keyed)
        out.emplace_back(store, entry.second);
    return out;
}

void GitProject::dumpTree() const {
    if (!m_setup.debug_tree || !m_setup.debug_tree->isEnabled())
        return;
    // This pointer keeps the tree alive during the walk, even if a new scan is published
    // meanwhile.
    auto scan = gitScan();
    // A std::function and not a plain lambda, because the body calls itself by name for the
    // subfolders.
    std::function<void(const GitProjectTreeNode &, const QString &)> dump = [&](const GitProjectTreeNode &node,
                                                                                const QString &indent) {
        debug(ksFormat("dumpTree %s%r: %r", indent, node.name(), node.relativePath()));
        QStringList files = node.getAllFileNames();
        std::sort(files.begin(), files.end());
        for (const QString &key : files)
            debug(ksFormat("dumpTree %s    file %r: %r", indent, key, node.filePath(key)));
        QStringList folders = node.getAllFolderNames();
        std::sort(folders.begin(), folders.end());
        for (const QString &name : folders)
            dump(*node.getGitFolder(name), indent + QStringLiteral("    "));
    };
    dump(*scan->git_tree, QString());
}

// Names, commits and branches.

bool GitProject::hasCommits() const { return repo().run(ks_git_head::hasCommitsArgs(), kParsed).ok(); }

// In a repository without commits git log itself fails, and runOrThrow throws; the check for an
// empty list covers a run that succeeded without giving a usable record.
KsGitCommit GitProject::getHeadCommit() const {
    KsGitResult r = repo().runOrThrow(KsGitArgs({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("-z"),
                                                 kCommitFormat, QStringLiteral("HEAD")},
                                                {}),
                                      kParsed);
    auto commits = parseCommits(r.output);
    if (commits.empty())
        throw KsError(QStringLiteral("HEAD has no commit"));
    return commits.front();
}

// The size is a minimum: git lengthens the id until it is unique, so 7 may give 8 or more
// characters.
QString GitProject::getShortCommitId(const QString &commit_id, int size) const {
    // git rev-parse would read a leading dash as an option.
    if (commit_id.startsWith(u'-'))
        throw KsError(ksFormat("not a commit id: %r", commit_id));
    KsGitResult r = repo().runOrThrow(
        KsGitArgs({QStringLiteral("rev-parse"), ksFormat("--short=%d", size), QStringLiteral("--verify"), commit_id}),
        kParsed);
    return ksGitFirstOutputLine(r.output);
}

QByteArray GitProject::readBlob(const QByteArray &id) const {
    // Only plain hexadecimal passes, so neither an option nor a revision expression such as
    // "HEAD:file" reaches git. The cast is needed because isxdigit is undefined for negative char
    // values.
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw KsError(ksFormat("not an object id: %r", id));
    return repo()
        .runOrThrow(KsGitArgs({QStringLiteral("cat-file"), QStringLiteral("blob"), QString::fromLatin1(id)}), kParsed)
        .output;
}

QString GitProject::getMasterBranchName() const {
    // The record's field is used when there is a record, else the member; setMasterBranchName must
    // choose by the same test, or a name set would not be read back.
    const std::optional<QString> &stored = prefs_project ? prefs_project->master_branch_name : m_master_branch_name;
    return stored.value_or(QStringLiteral("master"));
}

void GitProject::setMasterBranchName(const QString &master_branch_name) {
    std::optional<QString> &stored = prefs_project ? prefs_project->master_branch_name : m_master_branch_name;
    if (master_branch_name == QLatin1String("master"))
        stored.reset();
    else
        stored = master_branch_name;
}

QString GitProject::getBranchName() { return ks_git_head::branchName(repo().run(ks_git_head::branchArgs(), kParsed)); }

// Two git runs, the names and then the current branch, so it waits for git and a switch between
// them can show. branchBoxEntries takes both from one published state.
QStringList GitProject::getAllBranchNames() {
    KsGitResult names = repo().runOrThrow(ks_git_head::branchNamesArgs(), kParsed);
    return ks_git_head::branchNames(names, getBranchName());
}

std::pair<QStringList, QString> GitProject::branchBoxEntries() {
    const KsGitHeadStatePtr head = headState();
    return {head->all_branch_names, head->branch_name};
}

// An empty answer means that the switch may go ahead.
QString GitProject::branchSwitchRefusal() const {
    if (!ksGitRebaseRunning(projectPath()))
        return {};
    return ksFormat(T_("A rebase of %s is running: try again when it has ended"), projectName());
}

KsGitHeadStatePtr GitProject::headState() const { return m_head->state(); }

// The ticket is taken before publishHeadState starts reading, so its order is that of when
// readings began, not of when they ended.
void GitProject::refreshHeadState() { publishHeadState(m_head->ticket()); }

void GitProject::publishHeadState(quint64 ticket) {
    KsGitHeadState state;
    try {
        // A KsError leaves state at its defaults, which are then published over the earlier state.
        // Any other exception leaves the function with nothing published.
        state = readHeadState();
    } catch (const KsError &) {
        // As the queries that fail answer: no commits, nothing tracked.
    }
    m_head->publish(ticket, std::move(state));
}

// Makes a new reader on each call, so every query built on it asks again; a caller that needs
// several answers should read once and use the one state, as getUnpushedCommits does.
KsGitHeadState GitProject::readHeadState() const { return KsGitHeadReader(repo(), ownGitDir()).finish(); }

// Remotes.

std::optional<KsGitRemote> GitProject::getRemote(const QString &name) const {
    KsGitResult r = repo().run(
        KsGitArgs({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("--"), name}), kParsed);
    // Any failure reads as "no such remote"; git's reason is not passed on.
    if (!r.ok())
        return std::nullopt;
    return KsGitRemote{name, ksGitFirstOutputLine(r.output)};
}

void GitProject::cmdAddRemote(const QString &name, const QString &url) {
    repo().runOrThrow(KsGitArgs({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("--"), name, url}));
}

// git also removes the remote's tracking refs and the configuration of branches that follow it.
void GitProject::cmdDeleteRemote(const QString &name) {
    repo().runOrThrow(KsGitArgs({QStringLiteral("remote"), QStringLiteral("remove"), QStringLiteral("--"), name}));
}

// The remote must exist already: git fails on an unknown name, and that is thrown.
void GitProject::cmdUpdateRemote(const QString &name, const QString &url) {
    repo().runOrThrow(
        KsGitArgs({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("--"), name, url}));
}

// Tracking branch.

// What the scan reads of the upstream is what these read: one reading.
std::optional<QString> GitProject::getTrackingBranchName() const { return readHeadState().tracking_branch_name; }

std::optional<KsGitCommit> GitProject::getTrackingBranchCommit() const {
    // None while the remote-tracking ref is missing.
    KsGitResult r = repo().run(KsGitArgs({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("-z"),
                                          kCommitFormat, QStringLiteral("@{upstream}")},
                                         {}),
                               kParsed);
    // Also the answer when HEAD is detached or the branch has no upstream configured, since
    // "@{upstream}" names nothing then.
    if (!r.ok())
        return std::nullopt;
    auto commits = parseCommits(r.output);
    if (commits.empty())
        return std::nullopt;
    return commits.front();
}

bool GitProject::canPull() const { return getTrackingBranchName().has_value(); }

bool GitProject::canPush() const { return readHeadState().can_push; }

std::vector<KsGitCommit> GitProject::getUnpushedCommits() const {
    const KsGitHeadState head = readHeadState();
    // Without an upstream the answer is an empty list, not every commit of the branch, so empty
    // does not prove that all is pushed.
    if (!head.has_commits || head.tracking_ref.isEmpty())
        return {};
    // Reachable from HEAD and not from the tracking branch: commits already
    // on the remote never count, also when the branch is behind or diverged.
    // Before the first push there is no tracking branch to stop at: what no
    // ref of that remote has. git's "*" matches across "/", so the refs of
    // a remote named "<remote>/x" are excluded by name.
    QStringList args{QStringLiteral("log"), QStringLiteral("-z"), kCommitFormat, QStringLiteral("HEAD"),
                     QStringLiteral("--not")};
    if (head.tracking_ref_missing) {
        const QString nested = head.tracking_remote + u'/';
        for (const QString &name : repo().runOrThrow(KsGitArgs({QStringLiteral("remote")}), kParsed).outputLines())
            if (name.startsWith(nested))
                args.append(QStringLiteral("--exclude=refs/remotes/") + name + QStringLiteral("/*"));
        // Must come after the excludes: git applies --exclude to the next --glob only.
        args.append(QStringLiteral("--glob=refs/remotes/") + nested + u'*');
    } else {
        args.append(head.tracking_ref);
    }
    KsGitResult r = repo().runOrThrow(KsGitArgs(args, {}), kParsed);
    return parseCommits(r.output);
}

// Counts and reports.

void GitProject::saveChanges() {
    debug(ksFormat("saveChanges() index_is_stale=%r", m_stale_index.load()));
    // The scan clears the flag, so a second call without a change in between does nothing; if the
    // scan throws, the flag is set again and the next call retries.
    if (m_stale_index.load())
        updateState(QStringLiteral("."));
}

// Each state gives at most one entry, by the first test that holds. The third part is filled only
// for a rename: a.c renamed to b.c gives "Renamed", "a.c", "b.c".
std::vector<std::tuple<QString, QString, std::optional<QString>>> GitProject::getReportStagedFiles() const {
    std::vector<std::tuple<QString, QString, std::optional<QString>>> out;
    for (const auto &state : allFileStates()) {
        const KsGitFileState &s = *state;
        const QString path = s.relativePath();
        if (s.isStagedNew())
            out.emplace_back(T_("New file"), path, std::nullopt);
        else if (s.isStagedModified())
            out.emplace_back(T_("Modified"), path, std::nullopt);
        else if (s.isStagedDeleted())
            out.emplace_back(T_("Deleted"), path, std::nullopt);
        else if (s.isStagedRenamed())
            out.emplace_back(T_("Renamed"), s.renamedFromFilename(), s.renamedToFilename());
    }
    return out;
}

// Covers more than untracked files: unstaged changes and deletions and unmerged paths are listed
// too. The first test that holds decides, so a conflict is reported only for a state that none of
// the earlier tests matched.
std::vector<std::pair<QString, QString>> GitProject::getReportUntrackedFiles() const {
    std::vector<std::pair<QString, QString>> out;
    for (const auto &state : allFileStates()) {
        const KsGitFileState &s = *state;
        const QString path = s.relativePath();
        if (s.isUncontrolled())
            out.emplace_back(T_("New file"), path);
        else if (s.isUnstagedModified())
            out.emplace_back(T_("Modified"), path);
        else if (s.isUnstagedDeleted())
            out.emplace_back(T_("Deleted"), path);
        else if (s.isConflicted())
            out.emplace_back(T_("Unmerged"), path);
    }
    return out;
}
