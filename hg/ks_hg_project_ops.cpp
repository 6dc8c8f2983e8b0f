// The operations of a Mercurial project: remotes, files, texts, commit and
// history. Every path reaches hg as an absolute path after "--", so that no
// name can be read as an option.
#include "hg/ks_hg_io_handler.h"
#include "hg/ks_hg_project.h"
#include "hg/ks_hg_scan.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_checked_number.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_read_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

QByteArray b(const char *text) { return QByteArray(text); }

QByteArray num(qint64 value) { return QByteArray::number(value); }

// Exit code 1 of these commands means "nothing": no changesets, nothing to
// push, nothing changed.
constexpr int kNothing = 1;

}  // namespace

void HgProject::requireNoRepository(const char *what) const {
    if (hasRepository())
        throw KsError(ksFormat("%s needs a project object without a repository", what));
}

KsHgResult HgProject::runWithHandlers(const QList<QByteArray> &args, const KsHgCallbacks &callbacks,
                                      std::initializer_list<int> accepted) {
    KsHgIoHandler scope(*this, callbacks);
    try {
        return repo().runOrThrow(args, accepted);
    } catch (HgCommandError &error) {
        if (scope.loginCancelled())
            throw KsHgLoginCancelled(QString::fromUtf8(args.value(0)));
        error.setLinesHandled(bool(callbacks.out_handler), bool(callbacks.err_handler));
        throw;
    }
}

void HgProject::cmdClone(const QString &url, const QString &folder, const KsHgCallbacks &callbacks) {
    requireNoRepository("cmdClone");
    runWithHandlers({b("clone"), b("--"), url.toUtf8(), pathForHg(folder)}, callbacks, {0});
}

void HgProject::cmdInit(const QString &folder, const KsHgCallbacks &callbacks) {
    requireNoRepository("cmdInit");
    runWithHandlers({b("init"), pathForHg(folder)}, callbacks, {0});
}

std::vector<KsHgLogBasic> HgProject::cmdIncomingCommits(const KsHgCallbacks &callbacks) {
    KsHgResult r = runWithHandlers({b("incoming"), b("-T"), ksHgLogTemplate()}, callbacks, {0, kNothing});
    return r.exit_code == kNothing ? std::vector<KsHgLogBasic>{} : ksHgParseLog(r.output);
}

std::vector<KsHgLogBasic> HgProject::cmdOutgoingCommits(const KsHgCallbacks &callbacks) {
    KsHgResult r = runWithHandlers({b("outgoing"), b("-T"), ksHgLogTemplate()}, callbacks, {0, kNothing});
    return r.exit_code == kNothing ? std::vector<KsHgLogBasic>{} : ksHgParseLog(r.output);
}

std::optional<QString> HgProject::cmdPull(const KsHgCallbacks &callbacks) {
    debug(QStringLiteral("cmdPull()"));
    const QByteArray tip_before = tipNode();
    runWithHandlers({b("pull")}, callbacks, {0});
    const UpdateAfterPull update = cmdUpdateAfterPull(callbacks, tip_before);
    if (const KsCancelTokenPtr token = ksCurrentCancelToken())
        token->throwIfCancelled();
    return update.refusal;
}

QString HgProject::owedUpdatePath() const { return m_path + QStringLiteral("/.hg/ks-pull-update"); }

// The note holds the working copy's parent when the pull came and the tip
// it brought, a node a line: the update is owed only to that working copy.
void HgProject::noteOwedUpdate() const {
    const QByteArray text = nodeOf(b(".")) + '\n' + tipNode() + '\n';
    QSaveFile owed(owedUpdatePath());
    if (!owed.open(QIODevice::WriteOnly) || owed.write(text) != text.size() || !owed.commit())
        ksLog().warning(ksFormat("cannot write %s: %s", owedUpdatePath(), owed.errorString()));
}

bool HgProject::updateOwed() const {
    // hg's own mark of an update it began and did not end.
    if (QFile::exists(m_path + QStringLiteral("/.hg/updatestate")))
        return true;
    if (!QFileInfo(owedUpdatePath()).isFile())
        return false;
    QFile owed(owedUpdatePath());
    const QList<QByteArray> nodes = owed.open(QIODevice::ReadOnly) ? owed.readAll().split('\n') : QList<QByteArray>();
    const auto isNode = [](const QByteArray &text) {
        return text.size() == 40 &&
               std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(uchar(c)); });
    };
    // A note of an earlier version holds nothing, and cannot tell whether
    // the user has moved the working copy since: a missed update is one
    // hg update away, one to the wrong place carries their changes along.
    const bool still = nodes.size() == 3 && nodes[2].isEmpty() && isNode(nodes[0]) && isNode(nodes[1]) &&
                       nodeOf(b(".")) == nodes[0] &&
                       repo().run({b("log"), b("--rev"), nodes[1], b("-T"), b("{node}")}).output == nodes[1];
    if (!still)
        QFile::remove(owedUpdatePath());
    return still;
}

HgProject::UpdateAfterPull HgProject::cmdUpdateAfterPull(const KsHgCallbacks &callbacks,
                                                         const std::optional<QByteArray> &tip_before) {
    const KsCancelScope uncancelled(nullptr);
    UpdateAfterPull outcome;
    // Noted before the update runs: should it be cut (a quit, hg ending),
    // the next pull still owes it. What came is updated to, noted or not.
    if (tip_before && tipNode() != *tip_before)
        noteOwedUpdate();
    else if (!updateOwed())
        return outcome;
    // As pull --update does, to the same place; but hg refuses it rather
    // than merge the pulled changes into uncommitted ones, and what was
    // pulled stays.
    KsHgCallbacks quiet = callbacks;
    quiet.err_handler = nullptr;
    outcome.ran = true;
    try {
        runWithHandlers({b("update"), b("--config"), b("commands.update.check=noconflict")}, quiet, {0});
    } catch (const HgCommandError &error) {
        outcome.refusal = ksHgRefusalText(error);
    } catch (const KsHgServerError &) {
        // hg ended before the update did (the quit's end of it, or its
        // own): still owed, while the working copy stays where it was.
        throw;
    } catch (...) {
        QFile::remove(owedUpdatePath());
        throw;
    }
    // Done, or refused as pull --update refuses it: nothing is owed.
    QFile::remove(owedUpdatePath());
    return outcome;
}

bool HgProject::remoteHasAll(const KsHgCallbacks &callbacks) {
    return runWithHandlers({b("outgoing"), b("--quiet")}, callbacks, {0, kNothing}).exit_code == kNothing;
}

void HgProject::followPushedPhases(const KsHgCallbacks &callbacks) {
    // The push target, as push and outgoing choose it; paths masks a
    // password, the configuration has the URL as written.
    QByteArray target;
    for (const QByteArray &name : {b("default-push"), b("default")}) {
        const KsHgResult path = repo().run({b("paths"), name});
        target = path.output.trimmed();
        if (path.exit_code == 0 && !target.isEmpty()) {
            if (target.contains(":***@"))
                target = repo().runOrThrow({b("config"), b("paths.") + name}).output.trimmed();
            break;
        }
    }
    if (target.isEmpty())
        return;
    // Its answer is read, not logged.
    QStringList keys;
    KsHgCallbacks asking = callbacks;
    asking.out_handler = [&keys](const QString &line) { keys << line.trimmed(); };
    runWithHandlers({b("debugpushkey"), target, b("phases")}, asking, {0});
    // The target has every changeset the push sent: a publishing one has
    // them public.
    if (keys.contains(QStringLiteral("publishing\tTrue")))
        repo().runOrThrow({b("phase"), b("--public"), b("--rev"), b("draft()")});
}

QByteArray HgProject::tipNode() const { return nodeOf(b("tip")); }

QByteArray HgProject::nodeOf(const QByteArray &rev) const {
    return repo().runOrThrow({b("log"), b("--rev"), rev, b("-T"), b("{node}")}).output;
}

KsHgCommitId HgProject::workingParent() const {
    KsHgResult id = repo().runOrThrow({b("log"), b("--rev"), b("."), b("-T"), b("{rev}\\0{node}")});
    QList<QByteArray> fields = id.output.split('\0');
    // A repository with no commit yet has the null revision, -1.
    const std::optional<int> rev =
        fields.size() == 2 ? ksParseDecimal<int>(fields[0], KsNumberSign::Allowed) : std::nullopt;
    if (!rev || *rev < -1)
        throw KsError(ksFormat("hg log gave %r for the working copy's parent", id.output));
    return KsHgCommitId{*rev, ksHgText(fields[1])};
}

KsHgPushOutcome HgProject::cmdPush(const KsHgCallbacks &callbacks) {
    debug(QStringLiteral("cmdPush()"));
    KsHgResult r = runWithHandlers({b("push")}, callbacks, {0, kNothing});
    return r.exit_code == kNothing ? KsHgPushOutcome::NothingToPush : KsHgPushOutcome::Pushed;
}

// Files and texts.

QString HgProject::cmdCat(const QString &path, const std::optional<QString> &rev) const {
    QList<QByteArray> args{b("cat")};
    if (rev)
        args << b("--rev") << rev->toUtf8();
    args << b("--") << pathForHg(path);
    return ksHgText(repo().runOrThrow(args).output);
}

QStringList HgProject::getTextLinesForRevision(const QString &path, const QString &rev) const {
    QList<QByteArray> args{b("cat"), b("--rev"), rev.toUtf8(), b("--"), pathForHg(path)};
    return ksHgSplitLines(repo().runOrThrow(args).output);
}

std::optional<int> HgProject::firstParentRevision(int rev) const {
    const QByteArray revset = "p1(" + num(rev) + ')';
    const QByteArray out = repo().runOrThrow({b("log"), b("--rev"), revset, b("-T"), b("{rev}")}).output.trimmed();
    bool ok = false;
    const int parent = out.toInt(&ok);
    return ok ? std::optional<int>(parent) : std::nullopt;
}

void HgProject::cmdAdd(const QString &path) { runLocking({b("add"), b("--"), pathForHg(path)}); }

void HgProject::cmdRevert(const QString &path) { runLocking({b("revert"), b("--"), pathForHg(path)}); }

void HgProject::cmdDelete(const QString &path) { runLocking({b("remove"), b("--"), pathForHg(path)}); }

// A difference shows the files' own lines: decoded as text files are, never
// refused.
QString HgProject::cmdDiffFolder(const QString &folder) const {
    return ks_read_file::contentsAsUnicode(repo().runOrThrow({b("diff"), b("--"), pathForHg(folder)}).output);
}

QString HgProject::cmdDiffWorkingVsCommit(const QString &path, int rev) const {
    return ks_read_file::contentsAsUnicode(
        repo().runOrThrow({b("diff"), b("--rev"), num(rev), b("--"), pathForHg(path)}).output);
}

QString HgProject::cmdDiffCommitVsCommit(const QString &path, int old_rev, int new_rev) const {
    QByteArray range = num(old_rev) + ':' + num(new_rev);
    return ks_read_file::contentsAsUnicode(
        repo().runOrThrow({b("diff"), b("--rev"), range, b("--"), pathForHg(path)}).output);
}

std::optional<KsHgCommitId> HgProject::cmdCommit(const QString &message) {
    KsHgResult r = runLocking({b("commit"), b("--message"), message.toUtf8()}, {0, kNothing});
    if (r.exit_code == kNothing)
        return std::nullopt;
    return workingParent();
}

QByteArray HgProject::unresolvedPaths(KsHgClient &client) const {
    if (!ksHgMergeStateExists(m_path))
        return {};
    return client.runOrThrow({b("resolve"), b("--list"), b("-T"), b("{path}\\0"), b("set:unresolved()")}).output;
}

QStringList HgProject::cmdUnresolvedFiles() const {
    QStringList out;
    for (const QByteArray &path : unresolvedPaths(repo()).split('\0'))
        if (!path.isEmpty())
            out << ksHgDecodePath(path);
    return out;
}

// History.

std::vector<AnnotateNode> HgProject::cmdAnnotationForFile(const QString &path) const {
    KsHgResult r =
        repo().runOrThrow({b("annotate"), b("-T"), b("{lines % '{rev}\\0{line}\\0'}"), b("--"), pathForHg(path)});
    QList<QByteArray> fields = r.output.split('\0');
    // The lines are the file's: decoded as text files are, never refused.
    const QString encoding = ks_read_file::encodingFromContents(QByteArray());
    std::vector<AnnotateNode> nodes;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        QByteArray line = fields[i + 1];
        if (line.endsWith('\n'))
            line.chop(1);
        nodes.emplace_back(int(nodes.size()) + 1, ks_read_file::decodeContents(line, encoding), ksHgText(fields[i]));
    }
    return nodes;
}

std::map<QString, std::shared_ptr<const KsHgLogBasic>> HgProject::cmdCommitLogForAnnotateFile(
    const QString &, const std::set<QString> &revs) const {
    std::map<QString, std::shared_ptr<const KsHgLogBasic>> out;
    KsHgClient &client = repo();
    for (const QString &rev : revs) {
        KsHgResult r =
            client.runOrThrow({b("log"), b("--rev"), rev.toUtf8(), b("--limit"), b("1"), b("-T"), ksHgLogTemplate()});
        std::vector<KsHgLogBasic> records = ksHgParseLog(r.output);
        if (!records.empty())
            out[rev] = std::make_shared<KsHgLogBasic>(std::move(records.front()));
    }
    return out;
}

std::optional<QString> HgProject::dateFilter(std::optional<double> since, std::optional<double> until) {
    // hg takes seconds and an offset. The until value is the start of the
    // day after the chosen one; the second before it ends the chosen day.
    auto when = [](double seconds) { return ksFormat("%d 0", qint64(std::floor(seconds))); };
    std::optional<QString> until_text;
    if (until)
        until_text = when(*until - 1);
    if (since && until)
        return ksFormat("%s to %s", when(*since), *until_text);
    if (since)
        return QStringLiteral(">") + when(*since);
    if (until)
        return QStringLiteral("<") + *until_text;
    return std::nullopt;
}

std::vector<std::shared_ptr<const KsHgLogFull>> HgProject::commitLog(const std::optional<QString> &path,
                                                                     std::optional<int> limit,
                                                                     std::optional<double> since,
                                                                     std::optional<double> until) const {
    KsHgClient &client = repo();
    // The records and their changed files in one command.
    QList<QByteArray> args{b("log"), b("-T"), ksHgLogWithFilesTemplate()};
    if (limit)
        args << b("--limit") << num(*limit);
    if (std::optional<QString> date = dateFilter(since, until))
        args << b("--date") << date->toUtf8();
    if (path)
        args << b("--") << pathForHg(*path);
    std::vector<int> merges;
    std::vector<KsHgLogFull> records = ksHgParseLogWithFiles(client.runOrThrow(args).output, &merges);
    for (const int at : merges) {
        // The merge against its own first parent.
        KsHgLogFull &full = records[size_t(at)];
        full.all_changed_files.clear();
        KsHgResult changes = client.runOrThrow({b("status"), b("--change"), num(full.rev), b("--print0")});
        for (const QByteArray &row : changes.output.split('\0'))
            if (row.size() >= 3 && row[1] == ' ')
                full.all_changed_files.emplace_back(ksHgFieldText(row.left(1)), pathForKs(row.mid(2)));
    }
    std::vector<std::shared_ptr<const KsHgLogFull>> out;
    for (KsHgLogFull &full : records)
        out.push_back(std::make_shared<KsHgLogFull>(std::move(full)));
    return out;
}

std::vector<std::shared_ptr<const KsHgLogFull>> HgProject::cmdCommitLogForRepository(
    std::optional<int> limit, std::optional<double> since, std::optional<double> until) const {
    return commitLog(std::nullopt, limit, since, until);
}

std::vector<std::shared_ptr<const KsHgLogFull>> HgProject::cmdCommitLogForFile(const QString &path,
                                                                               std::optional<int> limit,
                                                                               std::optional<double> since,
                                                                               std::optional<double> until) const {
    return commitLog(path, limit, since, until);
}

std::map<int, QString> HgProject::cmdTagsForRepository() const {
    KsHgResult r = repo().runOrThrow({b("tags"), b("-T"), b("{tag}\\0{rev}\\0{node}\\0{type}\\0")});
    QList<QByteArray> fields = r.output.split('\0');
    std::map<int, QString> out;
    for (qsizetype i = 0; i + 3 < fields.size(); i += 4) {
        QString name = ksHgFieldText(fields[i]);
        if (name == u"tip")
            continue;
        const std::optional<int> rev = ksParseDecimal<int>(fields[i + 1]);
        if (!rev)
            throw KsError(ksFormat("hg tags gave the revision %r for the tag %r", fields[i + 1], name));
        out[*rev] = name;
    }
    return out;
}
