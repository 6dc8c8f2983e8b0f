// The operations of a Subversion project: one or a few library requests
// each, through the client of the calling thread.
#include "svn/ks_svn_project.h"

#include "shell/ks_scm_file_actions.h"

#include "foundation/ks_debug.h"
#include "foundation/ks_file_ops.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_read_file.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

// Turns project paths and URLs into library paths with pathForSvn, sends them through client() and
// hands the answer back as strings, maps, log entries or annotate nodes. Library errors pass
// through to the caller, except where isMissingFolder and whyFolderMustStay turn them into an
// answer. A tag lookup runs from cmdTagsForFile through tagsUrlForFile to cmdInfo and
// expandTagsUrl, which asks cmdInfo again for the project folder. A null prefs_project means a
// project without a record: checkout demands it, and the tag lookup then finds nothing.
long SvnProject::cmdCheckout(const QString &url, const QString &wc_path) {
    if (prefs_project)
        throw KsError(QStringLiteral("cmdCheckout is only for a project without a record"));
    return client().checkout(pathForSvn(url), pathForSvn(wc_path));
}

void SvnProject::cmdCleanup() {
    debug(QStringLiteral("cmdCleanup()"));
    client().cleanup(pathForSvn(m_path));
}

void SvnProject::cmdMkdir(const QString &filename) {
    debug(QStringLiteral("cmdMkdir()"));
    client().mkdir(pathForSvn(filename));
}

void SvnProject::cmdAdd(const QString &filename, std::optional<KsSvnDepth> depth, bool force) {
    debug(ksFormat("cmdAdd( %r )", filename));
    client().add(pathForSvn(filename), depth, force);
}

// Whether the path is a versioned folder that the disk no longer has, as the
// working copy's records say now.
bool SvnProject::isMissingFolder(const QString &filename) const {
    // exists() follows links, so a link whose target is gone looks absent. The isSymLink() test
    // keeps such a link from counting as a missing folder.
    const QFileInfo info(QDir::cleanPath(m_path + u'/' + filename));
    if (info.exists() || info.isSymLink())
        return false;
    // Cleaned so that spellings such as a//b and a/b compare equal to the path that
    // statusPathForKs gives.
    const QString wanted = QDir::cleanPath(filename);
    try {
        for (const KsSvnStatusEntry &entry : client().status(pathForSvn(filename)))
            if (statusPathForKs(entry.path) == wanted)
                return entry.kind == KsSvnNodeKind::Dir && entry.node_status == KsSvnWcStatus::Missing;
    } catch (const KsSvnError &) {
        // The revert itself says what is wrong with the path.
    }
    // No entry for the path, or a failed status, counts as not missing, so cmdRevert leaves the
    // depth unset.
    return false;
}

// A depth given by the caller is used as it is. An unset one costs a status request if the path is
// absent from disk, and is widened to infinity just for a missing versioned folder.
void SvnProject::cmdRevert(const QString &filename, std::optional<KsSvnDepth> depth) {
    debug(ksFormat("cmdRevert( %r, %r )", filename, depth));
    // Depth empty keeps a present folder's revert to its own changes, but
    // would bring a missing folder back empty, one level per revert.
    if (!depth && isMissingFolder(filename))
        depth = KsSvnDepth::Infinity;
    KsSvnPath path = pathForSvn(filename);
    debug(ksFormat("cmdRevert 2 ( %r, %r )", path.text(), depth));
    client().revert(path, depth);
}

void SvnProject::cmdResolved(const QString &filename) {
    debug(ksFormat("cmdResolved( %r )", filename));
    client().resolved(pathForSvn(filename));
}

void SvnProject::cmdDelete(const QString &filename) {
    debug(ksFormat("cmdDelete( %r )", filename));
    client().remove(pathForSvn(filename), false);
}

// A versioned path is moved by the library, any other by a plain rename on disk. A refused name,
// an existing target and a failed disk rename are logged and the method returns normally, so the
// caller cannot tell them from success; an unknown path throws instead.
void SvnProject::cmdRename(const QString &filename, const QString &new_filename) {
    if (const std::optional<QString> why = ksWhyNotARenameInPlace(filename, new_filename)) {
        ksLog().error(ksFormat(T_("Renamed failed - %s"), *why));
        return;
    }
    KsSvnFileStatePtr state = getSvnFileState(filename);
    if (!state)
        throw KsError(ksFormat("cmdRename: no state for %r", filename));
    const QString to = QDir::cleanPath(m_path + u'/' + new_filename);
    if (state->isControlled()) {
        // The library would move a file into a folder of that name.
        if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
            ksLog().error(ksFormat(T_("Renamed failed - %s"), ksFormat(T_("%s already exists"), to)));
            return;
        }
        client().move(pathForSvn(filename), pathForSvn(new_filename));
        return;
    }
    // The returned text is the reason for a failure; no value means the rename was done.
    if (const std::optional<QString> failure = ksRenameNoReplace(state->absolutePath(), to))
        ksLog().error(ksFormat(T_("Renamed failed - %s"), *failure));
}

// Returns the reason why the folder may not go, or no value if none was found. The check for a
// nested working copy comes first; after it, one versioned entry in the folder's status is enough
// to keep the folder.
std::optional<QString> SvnProject::whyFolderMustStay(const QString &folder) const {
    if (std::optional<QString> nested = ksScmNestedWorkingCopyIn(QDir::cleanPath(m_path + u'/' + folder), folder))
        return nested;
    try {
        for (const KsSvnStatusEntry &entry : client().status(pathForSvn(folder)))
            if (entry.is_versioned)
                return ksFormat(T_("%s is under version control"), pathForKs(entry.path));
    } catch (const KsSvnError &e) {
        // When the status cannot be read, the error itself is the reason: unlike in
        // isMissingFolder, doubt here counts against the removal.
        return e.message();
    }
    return std::nullopt;
}

QMap<QString, QByteArray> SvnProject::cmdPropList(const QString &filename) {
    // Asks for the working revision, so property changes not yet committed are included. The list
    // pairs a path with its properties; a path without any gives an empty map.
    auto list = client().proplist(pathForSvn(filename), svn_rev_working);
    return list.empty() ? QMap<QString, QByteArray>() : list.front().second;
}

void SvnProject::cmdPropSet(const QString &prop_name, const QByteArray &prop_value, const QString &filename) {
    client().propset(prop_name, prop_value, pathForSvn(filename));
}

void SvnProject::cmdPropDel(const QString &prop_name, const QString &filename) {
    client().propdel(prop_name, pathForSvn(filename));
}

KsSvnInfo SvnProject::cmdInfo(const QString &filename) {
    // Depth empty limits the answer to the path itself, so the first entry is the one asked for.
    auto infos = client().info(pathForSvn(filename), KsSvnRevision{}, svn_depth_empty);
    // An empty answer becomes a KsSvnError, so callers that catch that type, such as
    // calculateStatus, cover this case too.
    if (infos.empty())
        throw KsSvnError(ksFormat("No information for %s", filename), {});
    return infos.front();
}

void SvnProject::cmdLock(const QString &filename, const QString &message, bool force) {
    client().lock(pathForSvn(filename), message, force);
}

void SvnProject::cmdUnlock(const QString &filename, bool force) { client().unlock(pathForSvn(filename), force); }

QString SvnProject::cmdDiffFolder(const QString &folder, bool head) {
    debug(ksFormat("cmdDiffFolder( %r )", folder));
    KsSvnPath path = pathForSvn(folder);
    // Compares the working files with the head revision, which needs the repository, or with the
    // base, which the working copy holds itself.
    QByteArray text =
        client().diff(path, head ? svn_rev_head : svn_rev_base, path, svn_rev_working, pathForSvn(m_path), true);
    return ks_read_file::contentsAsUnicode(text);
}

QString SvnProject::cmdDiffRevisionVsRevision(const QString &filename, const KsSvnRevision &old_rev,
                                              const KsSvnRevision &new_rev) {
    debug(ksFormat("cmdDiffRevisionVsRevision( %r )", filename));
    KsSvnPath path = pathForSvn(filename);
    QByteArray text = client().diff(path, old_rev, path, new_rev, pathForSvn(m_path), true);
    return ks_read_file::contentsAsUnicode(text);
}

QStringList SvnProject::getTextLinesForRevisionFromUrl(const QString &url, long rev_num) {
    QByteArray bytes = client().cat(pathForSvn(url), KsSvnRevision::ofNumber(rev_num));
    // Empty parts are kept: a text a, b with a newline after both gives three strings, the last
    // one empty, and an empty text gives one empty string.
    return ks_read_file::textContentsAsUnicode(bytes).split(u'\n');
}

// No list means the whole working copy from m_path down. An empty list is not the same: it passes
// no paths at all.
std::optional<QString> SvnProject::cmdCommit(const QString &message, const std::optional<QStringList> &all_filenames) {
    std::vector<KsSvnCommitInfo> infos;
    if (!all_filenames) {
        infos = client().commit({pathForSvn(m_path)}, message, svn_depth_infinity);
    } else {
        std::vector<KsSvnPath> paths;
        for (const QString &name : *all_filenames)
            paths.push_back(pathForSvn(name));
        // Depth empty commits just the named paths: a listed folder sends its own change, and
        // edited files inside it have to be listed too.
        infos = client().commit(paths, message, svn_depth_empty);
    }
    // Nothing to send: the library answers no commit at all.
    if (infos.empty() || infos.front().revision < 0)
        return std::nullopt;
    // Revision 42 is returned as r42. A negative number is Subversion's mark for no revision and
    // was turned away above.
    return ksFormat("r%d", infos.front().revision);
}

std::vector<long> SvnProject::cmdUpdate(const QString &filename, const KsSvnRevision &revision,
                                        std::optional<KsSvnDepth> depth) {
    debug(ksFormat("cmdUpdate( %r, %r, %r )", filename, revision, depth));
    return client().update(pathForSvn(filename), revision, depth, false);
}

std::vector<KsSvnLogEntry> SvnProject::cmdCommitLogForFile(const QString &filename, std::optional<int> limit,
                                                           std::optional<double> since, std::optional<double> until,
                                                           std::optional<KsSvnRevision> rev) {
    // The log runs from the newer end to the older, so entries come newest first.
    const KsSvnRevision start = until ? KsSvnRevision::ofDate(*until) : svn_rev_head;
    // since wins over rev when both are given. Subversion resolves a date to the last revision
    // made by then: with commits at 10:00 and 12:00 and since at 11:00, the range ends at the
    // 10:00 commit, so one entry can be older than since.
    const KsSvnRevision end = since ? KsSvnRevision::ofDate(*since) : rev ? *rev : svn_rev_r0;
    // An unset limit becomes 0, which Subversion takes as no limit.
    return client().log(pathForSvn(filename), start, end, limit.value_or(0), true, false);
}

std::optional<QString> SvnProject::tagsUrlForFile(const QString &filename) {
    // Asked before the setting is looked at, so a path without information throws even if no tags
    // URL is set.
    KsSvnInfo info = cmdInfo(filename);
    return expandTagsUrl(prefs_project ? prefs_project->tags_url : std::nullopt, info.URL);
}

std::vector<KsSvnLogEntry> SvnProject::cmdTagsForFile(const QString &filename, long oldest_revision) {
    std::optional<QString> tags_url = tagsUrlForFile(filename);
    if (!tags_url)
        return {};
    std::vector<KsSvnLogEntry> tags;
    QSet<QString> seen;
    for (const KsSvnLogEntry &entry : client().log(pathForSvn(*tags_url), svn_rev_head, svn_rev_r0, 0, true, false)) {
        for (const KsSvnChangedPath &changed : entry.changed_paths) {
            // A tag is made by a copy, so changes without a copy source are passed over. With
            // oldest_revision 100, a copy from 95 is skipped and one from 120 is kept.
            if (!changed.copyfrom_revision || *changed.copyfrom_revision < oldest_revision)
                continue;
            // The last part of the path names the tag: /tags/1.2 gives 1.2.
            const QString name = changed.path.section(u'/', -1);
            if (seen.contains(name))
                continue;
            // The log comes newest first, so a tag that was deleted and made again is listed once,
            // with its latest copy.
            seen.insert(name);
            // Copied, not moved: one revision can create several tags, and the loop still reads
            // entry.changed_paths.
            KsSvnLogEntry tag = entry;
            tag.is_tag = true;
            tag.tag_name = name;
            tags.push_back(std::move(tag));
        }
    }
    return tags;
}

std::optional<QString> SvnProject::expandTagsUrl(const std::optional<QString> &tags_url, const QString &filename_url) {
    if (!tags_url || tags_url->isEmpty())
        return std::nullopt;
    QStringList parts = tags_url->split(u'/');
    int wildcards = 0;
    // Counts * parts at the end only; one in the middle stays as it is, and a slash after the last
    // * hides it, since the last part is then empty.
    while (!parts.isEmpty() && parts.last() == u"*") {
        parts.removeLast();
        ++wildcards;
    }
    // Without wildcards the setting is returned unchanged, and the file's place is not compared
    // with the project's.
    if (wildcards == 0)
        return *tags_url;
    // Both URLs as the library writes them, so that escapes compare alike.
    const QString project_url = ksSvnCanonical(cmdInfo(m_path).URL).text();
    const QString file_url = ksSvnCanonical(filename_url).text();
    // A switched folder or an external lies elsewhere: it has no tags here.
    if (file_url != project_url && !file_url.startsWith(project_url + u'/'))
        return std::nullopt;
    // The project folder itself, or a path with fewer parts than wildcards,
    // takes the parts it has.
    const QStringList rest = file_url == project_url ? QStringList() : file_url.mid(project_url.size() + 1).split(u'/');
    KsSvnPath url = ksSvnCanonical(parts.join(u'/'));
    QStringList below;
    for (qsizetype i = 0; i < wildcards && i < rest.size(); ++i)
        below.append(ksSvnUrlDecoded(rest[i]));
    if (below.isEmpty())
        return url.text();
    return ksSvnUrlJoin(url, below.join(u'/')).text();
}

std::vector<AnnotateNode> SvnProject::cmdAnnotationForFile(const QString &filename) {
    std::vector<AnnotateNode> nodes;
    for (const KsSvnAnnotateLine &line : client().annotate(pathForSvn(filename), svn_rev_r0, svn_rev_head))
        nodes.emplace_back(int(line.line_no + 1), line.line, QString::number(line.revision));
    return nodes;
}

std::map<long, std::shared_ptr<const SvnCommitLogNode>> SvnProject::cmdCommitLogForAnnotateFile(const QString &filename,
                                                                                                long rev_start_num,
                                                                                                long rev_end_num) {
    // Keyed by revision, so the result is in ascending order whichever way the log runs, and an
    // annotated line finds its log entry by number.
    std::map<long, std::shared_ptr<const SvnCommitLogNode>> nodes;
    for (KsSvnLogEntry &entry : client().log(pathForSvn(filename), KsSvnRevision::ofNumber(rev_start_num),
                                             KsSvnRevision::ofNumber(rev_end_num), 0, false, false)) {
        // Read before the move: an assignment evaluates its right side first, so entry.revision
        // used as the index would be read from an entry already moved from.
        const long rev = entry.revision;
        nodes[rev] = std::make_shared<const SvnCommitLogNode>(std::move(entry));
    }
    return nodes;
}
