// The client's requests: each copies what the library answers into our own
// records before the library's pools are cleared.
#include "svn/ks_svn_client.h"
#include "svn/ks_svn_library.h"

#include "foundation/ks_format.h"

#include <QUrl>

#include <svn_diff.h>
#include <svn_dirent_uri.h>
#include <svn_hash.h>
#include <svn_props.h>
#include <svn_string.h>
#include <svn_time.h>
#include <svn_wc.h>

#include <algorithm>

using ks_svn::ClientState;

namespace {

using Call = ClientState::Call;

// A null pointer becomes an empty string, so the records cannot tell a field the library left out
// from one that is empty. Where that difference matters, callers test the pointer first.
QString text(const char *s) { return QString::fromUtf8(s ? s : ""); }

// The braces zero the value union, so the kinds without a number or date carry a defined value
// into the library. Only Number and Date fill it in.
svn_opt_revision_t optRevision(const KsSvnRevision &r) {
    svn_opt_revision_t rev{};
    switch (r.kind) {
    case KsSvnRevision::Kind::Unspecified:
        rev.kind = svn_opt_revision_unspecified;
        break;
    case KsSvnRevision::Kind::Number:
        rev.kind = svn_opt_revision_number;
        rev.value.number = svn_revnum_t(r.number);
        break;
    case KsSvnRevision::Kind::Date:
        rev.kind = svn_opt_revision_date;
        // APR counts time in whole microseconds: 1.5 seconds becomes 1500000, and anything finer
        // is cut off.
        rev.value.date = apr_time_t(r.date * 1e6);
        break;
    case KsSvnRevision::Kind::Committed:
        rev.kind = svn_opt_revision_committed;
        break;
    case KsSvnRevision::Kind::Previous:
        rev.kind = svn_opt_revision_previous;
        break;
    case KsSvnRevision::Kind::Base:
        rev.kind = svn_opt_revision_base;
        break;
    case KsSvnRevision::Kind::Working:
        rev.kind = svn_opt_revision_working;
        break;
    case KsSvnRevision::Kind::Head:
        rev.kind = svn_opt_revision_head;
        break;
    }
    return rev;
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a depth is added. Unknown ends as svn_depth_unknown, which leaves the choice to the library.
svn_depth_t svnDepth(KsSvnDepth depth) {
    switch (depth) {
    case KsSvnDepth::Empty:
        return svn_depth_empty;
    case KsSvnDepth::Files:
        return svn_depth_files;
    case KsSvnDepth::Immediates:
        return svn_depth_immediates;
    case KsSvnDepth::Infinity:
        return svn_depth_infinity;
    case KsSvnDepth::Unknown:
        break;
    }
    return svn_depth_unknown;
}

// The reverse of svnDepth. Library depths without a counterpart here, such as svn_depth_exclude,
// come out as Unknown.
KsSvnDepth ksDepth(svn_depth_t depth) {
    switch (depth) {
    case svn_depth_empty:
        return KsSvnDepth::Empty;
    case svn_depth_files:
        return KsSvnDepth::Files;
    case svn_depth_immediates:
        return KsSvnDepth::Immediates;
    case svn_depth_infinity:
        return KsSvnDepth::Infinity;
    default:
        break;
    }
    return KsSvnDepth::Unknown;
}

// Builds the path array that the library's multi-target calls take, in the order given. Array and
// strings are both allocated in the pool, so neither depends on the KsSvnPath objects afterwards.
// The pointers passed in must not be null.
apr_array_header_t *targets(const std::vector<const KsSvnPath *> &paths, apr_pool_t *pool) {
    apr_array_header_t *array = apr_array_make(pool, int(paths.size()), sizeof(const char *));
    for (const KsSvnPath *p : paths)
        APR_ARRAY_PUSH(array, const char *) = apr_pstrdup(pool, p->utf8().constData());
    return array;
}

apr_array_header_t *targets(const KsSvnPath &path, apr_pool_t *pool) { return targets({&path}, pool); }

// Guards the requests that work on a working copy. Callers run it before they make their Call, so
// a URL is refused before the request begins. The error has no details, so its code() is 0.
void requireLocal(const KsSvnPath &path) {
    if (path.isUrl())
        throw KsSvnError(ksFormat("A working-copy path is needed, not the URL %r", path.text()), {});
}

// The cast relies on KsSvnWcStatus having the library's numbers, from None = 1 to Incomplete = 14.
// A value outside that range, from a newer library for instance, becomes None instead of an
// enumerator that does not exist.
KsSvnWcStatus wcStatus(enum svn_wc_status_kind kind) {
    if (kind < svn_wc_status_none || kind > svn_wc_status_incomplete)
        return KsSvnWcStatus::None;
    return KsSvnWcStatus(int(kind));
}

// Called by the library for each entry; the baton is the address of a std::function of exactly the
// type cast to below. The record is filled with copies because the library's status structure is
// good for this call only. No exception may unwind through the library's C frames, so whatever is
// thrown here, also by the function called, goes back as a library error. The other receivers
// follow the same pattern.
svn_error_t *statusReceiver(void *baton, const char *path, const svn_client_status_t *status, apr_pool_t *) {
    try {
        KsSvnStatusEntry e;
        // The record promises an absolute path, which local_abspath is; the path argument is only
        // the fallback.
        e.path = text(status->local_abspath ? status->local_abspath : path);
        e.kind = ks_svn::nodeKind(status->kind);
        e.node_status = wcStatus(status->node_status);
        e.text_status = wcStatus(status->text_status);
        e.prop_status = wcStatus(status->prop_status);
        e.is_versioned = status->versioned;
        e.is_conflicted = status->conflicted;
        e.is_locked = status->wc_is_locked;
        e.is_copied = status->copied;
        e.is_switched = status->switched;
        e.lock = ks_svn::copyLock(status->lock);
        // The library's invalid revision number is -1, the same as the record's own default, so it
        // needs no translation.
        e.revision = long(status->revision);
        (*static_cast<const std::function<void(KsSvnStatusEntry &&)> *>(baton))(std::move(e));
        return SVN_NO_ERROR;
    } catch (...) {
        return ks_svn::callbackFailure("status");
    }
}

// The baton is the vector that commit() returns. Unlike the other receivers, this one gets the
// baton as its second argument, so the signatures cannot be exchanged.
svn_error_t *commitReceiver(const svn_commit_info_t *info, void *baton, apr_pool_t *) {
    try {
        KsSvnCommitInfo c;
        c.revision = long(info->revision);
        c.author = text(info->author);
        c.date = text(info->date);
        c.post_commit_err = text(info->post_commit_err);
        static_cast<std::vector<KsSvnCommitInfo> *>(baton)->push_back(std::move(c));
        return SVN_NO_ERROR;
    } catch (...) {
        return ks_svn::callbackFailure("commit");
    }
}

// Owns the UTF-8 bytes of the commit message while the library may still ask for them.
struct MessageBaton {
    QByteArray message;
};

// Answers the library's request for a log message. The text is duplicated into the pool the
// library supplies, and the null tmp_file says that it does not come from a file. An empty message
// still gives a valid pointer to an empty string; a null one would tell the library to give up the
// commit.
svn_error_t *logMessage(const char **log_msg, const char **tmp_file, const apr_array_header_t *, void *baton,
                        apr_pool_t *pool) {
    *log_msg = apr_pstrdup(pool, static_cast<MessageBaton *>(baton)->message.constData());
    *tmp_file = nullptr;
    return SVN_NO_ERROR;
}

using PropList = std::vector<std::pair<QString, QMap<QString, QByteArray>>>;

// Copies a property hash, whose order is undefined, into a map sorted by name. Values are taken by
// their length and stay raw bytes, since a property may hold binary data with zero bytes in it. A
// null hash gives an empty map.
QMap<QString, QByteArray> propMap(apr_hash_t *props, apr_pool_t *pool) {
    QMap<QString, QByteArray> map;
    if (!props)
        return map;
    for (apr_hash_index_t *hi = apr_hash_first(pool, props); hi; hi = apr_hash_next(hi)) {
        const auto *name = static_cast<const char *>(apr_hash_this_key(hi));
        const auto *value = static_cast<const svn_string_t *>(apr_hash_this_val(hi));
        map.insert(text(name), value ? QByteArray(value->data, qsizetype(value->len)) : QByteArray());
    }
    return map;
}

// Adds one (path, properties) pair to the list that proplist() returns. The unnamed array argument
// is for inherited properties, which proplist() does not ask for.
svn_error_t *propReceiver(void *baton, const char *path, apr_hash_t *props, apr_array_header_t *, apr_pool_t *pool) {
    try {
        static_cast<PropList *>(baton)->emplace_back(text(path), propMap(props, pool));
        return SVN_NO_ERROR;
    } catch (...) {
        return ks_svn::callbackFailure("property list");
    }
}

// Turns one info answer into a KsSvnInfo at the end of the baton's vector. The pool is needed for
// the checksum's text only; everything kept is a copy.
svn_error_t *infoReceiver(void *baton, const char *abspath_or_url, const svn_client_info2_t *info, apr_pool_t *pool) {
    try {
        KsSvnInfo r;
        r.path = text(abspath_or_url);
        r.URL = text(info->URL);
        r.rev = long(info->rev);
        r.repos_root_URL = text(info->repos_root_URL);
        r.repos_UUID = text(info->repos_UUID);
        r.kind = ks_svn::nodeKind(info->kind);
        r.size = info->size == SVN_INVALID_FILESIZE ? -1 : (long long)info->size;
        r.last_changed_rev = long(info->last_changed_rev);
        // Microseconds to seconds, the inverse of optRevision's conversion: 1500000 becomes 1.5.
        r.last_changed_date = double(info->last_changed_date) / 1e6;
        r.last_changed_author = text(info->last_changed_author);
        r.lock = ks_svn::copyLock(info->lock);
        // The library gives this part only for working-copy nodes. For a URL it is null and the
        // record's wc_info stays without a value, which is how a reader tells the two cases apart.
        if (const svn_wc_info_t *wc = info->wc_info) {
            KsSvnInfo::Wc w;
            w.schedule = int(wc->schedule);
            w.copyfrom_url = text(wc->copyfrom_url);
            w.copyfrom_rev = long(wc->copyfrom_rev);
            // The hexadecimal text is made in the pool and copied out by text(). Nodes such as
            // folders have no checksum, so the pointer is tested before the conversion.
            w.checksum = wc->checksum ? text(svn_checksum_to_cstring(wc->checksum, pool)) : QString();
            w.changelist = text(wc->changelist);
            w.depth = ksDepth(wc->depth);
            w.recorded_size = wc->recorded_size == SVN_INVALID_FILESIZE ? -1 : (long long)wc->recorded_size;
            w.recorded_time = double(wc->recorded_time) / 1e6;
            w.wcroot_abspath = text(wc->wcroot_abspath);
            w.moved_from_abspath = text(wc->moved_from_abspath);
            w.moved_to_abspath = text(wc->moved_to_abspath);
            // Only the number of conflicts is kept, not their descriptions; no array counts as 0.
            w.conflicts = wc->conflicts ? wc->conflicts->nelts : 0;
            r.wc_info = std::move(w);
        }
        static_cast<std::vector<KsSvnInfo> *>(baton)->push_back(std::move(r));
        return SVN_NO_ERROR;
    } catch (...) {
        return ks_svn::callbackFailure("info");
    }
}

// Turns one log entry into a KsSvnLogEntry at the end of the baton's vector, so the vector keeps
// the order in which the library answers. Revisions may lack an author, message or date, for
// instance when the server withholds them; those fields then keep their defaults.
svn_error_t *logReceiver(void *baton, svn_log_entry_t *entry, apr_pool_t *pool) {
    try {
        // The end of a merged-revisions block carries no revision.
        if (!SVN_IS_VALID_REVNUM(entry->revision))
            return SVN_NO_ERROR;
        KsSvnLogEntry e;
        e.revision = long(entry->revision);
        if (entry->revprops) {
            if (const auto *author =
                    static_cast<const svn_string_t *>(svn_hash_gets(entry->revprops, SVN_PROP_REVISION_AUTHOR)))
                e.author = QString::fromUtf8(author->data, qsizetype(author->len));
            if (const auto *message =
                    static_cast<const svn_string_t *>(svn_hash_gets(entry->revprops, SVN_PROP_REVISION_LOG)))
                e.message = QString::fromUtf8(message->data, qsizetype(message->len));
            if (const auto *date =
                    static_cast<const svn_string_t *>(svn_hash_gets(entry->revprops, SVN_PROP_REVISION_DATE))) {
                apr_time_t when = 0;
                // An unreadable date does not fail the whole log: the entry keeps date 0. The
                // error object must still be cleared, because the library leaves every returned
                // error to its receiver to free.
                if (svn_error_t *err = svn_time_from_cstring(&when, date->data, pool))
                    svn_error_clear(err);
                else
                    e.date = double(when) / 1e6;
            }
        }
        // Null unless the caller of log() asked for changed paths.
        if (entry->changed_paths2) {
            for (apr_hash_index_t *hi = apr_hash_first(pool, entry->changed_paths2); hi; hi = apr_hash_next(hi)) {
                const auto *change = static_cast<const svn_log_changed_path2_t *>(apr_hash_this_val(hi));
                KsSvnChangedPath c;
                c.path = text(static_cast<const char *>(apr_hash_this_key(hi)));
                // The library's one-letter code: A added, D deleted, R replaced, M modified.
                c.action = QChar(QLatin1Char(change->action));
                // Both copy-source fields stay without a value for a path that was not copied.
                // Going through text() without the test would give an empty string, which would
                // look like a source.
                if (change->copyfrom_path)
                    c.copyfrom_path = text(change->copyfrom_path);
                if (SVN_IS_VALID_REVNUM(change->copyfrom_rev))
                    c.copyfrom_revision = long(change->copyfrom_rev);
                e.changed_paths.push_back(std::move(c));
            }
            // The library's hash has no order.
            std::sort(e.changed_paths.begin(), e.changed_paths.end(),
                      [](const KsSvnChangedPath &a, const KsSvnChangedPath &b) { return a.path < b.path; });
        }
        static_cast<std::vector<KsSvnLogEntry> *>(baton)->push_back(std::move(e));
        return SVN_NO_ERROR;
    } catch (...) {
        return ks_svn::callbackFailure("log");
    }
}

// Adds one annotated line; the library numbers lines from 0. A line it can attribute to no
// revision in the range asked for comes with the invalid number, so its revision is -1. The
// revision properties and the merge details are not kept.
svn_error_t *blameReceiver(void *baton, apr_int64_t line_no, svn_revnum_t revision, apr_hash_t *, svn_revnum_t,
                           apr_hash_t *, const char *, const svn_string_t *line, svn_boolean_t, apr_pool_t *) {
    try {
        KsSvnAnnotateLine l;
        l.line_no = (long long)line_no;
        l.revision = long(revision);
        if (line)
            l.line = QString::fromUtf8(line->data, qsizetype(line->len));
        static_cast<std::vector<KsSvnAnnotateLine> *>(baton)->push_back(std::move(l));
        return SVN_NO_ERROR;
    } catch (...) {
        return ks_svn::callbackFailure("annotate");
    }
}

// Records or forgets the path's lock token in the working copy, with the
// write lock of the path's folder held meanwhile and released again whatever
// the change answered. The library's only public way to hold that lock is
// its older access batons.
void changeWcLock(const KsSvnPath &path, const svn_lock_t *lock, apr_pool_t *pool) {
    // Borrowed from path, which must therefore outlive every use below.
    const char *file = path.utf8().constData();
    // The write lock belongs to the folder holding the file: for /wc/a/b.txt it is taken on /wc/a.
    const char *folder = svn_dirent_dirname(file, pool);
    svn_wc_adm_access_t *access = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The 0 is the number of levels to lock below the folder, so only the folder itself is held.
    // If this fails, the throw leaves before there is anything to close.
    Call::check(svn_wc_adm_open3(&access, nullptr, folder, TRUE /*write_lock*/, 0, nullptr, nullptr, pool));
    // The error is kept instead of checked here: a throw at this point would skip the close and
    // leave the folder locked.
    svn_error_t *err =
        lock ? svn_wc_add_lock(file, lock, access, pool) : svn_wc_remove_lock(file, access, pool);
    // Joins the errors of the change and of the close into one chain. Either may be null, and two
    // nulls give null, so neither failure hides the other or leaks.
    err = svn_error_compose_create(err, svn_wc_adm_close2(access, pool));
#pragma GCC diagnostic pop
    Call::check(err);
}

}  // namespace

// Collects what statusEach hands over. If the request fails midway, the exception leaves and the
// entries gathered so far are dropped.
std::vector<KsSvnStatusEntry> KsSvnLibraryClient::status(const KsSvnPath &path) {
    std::vector<KsSvnStatusEntry> entries;
    statusEach(path, [&entries](KsSvnStatusEntry &&e) { entries.push_back(std::move(e)); });
    return entries;
}

// on_entry runs inside the library's walk, while this request is still open, so it must not call
// the same client. If it throws, or is an empty function, the receiver turns that into an error
// and the request fails.
void KsSvnLibraryClient::statusEach(const KsSvnPath &path,
                                    const std::function<void(KsSvnStatusEntry &&entry)> &on_entry) {
    requireLocal(path);
    // The name is written out because __func__ would give statusEach here, also for callers of
    // status().
    Call call(*d, "status");
    // The call needs a revision argument, but with check_out_of_date off the library does not use
    // it: the answer comes from the working copy without asking the server.
    svn_opt_revision_t rev = optRevision(KsSvnRevision::head());
    svn_revnum_t result = SVN_INVALID_REVNUM;
    // get_all also reports unmodified nodes, ignored items are left out, and externals are walked
    // too. The casts only carry the const function's address through the void pointer;
    // statusReceiver puts the const back.
    Call::check(svn_client_status6(&result, d->ctx, path.utf8().constData(), &rev, svn_depth_infinity, TRUE /*get_all*/,
                                   FALSE /*check_out_of_date*/, TRUE /*check_working_copy*/, FALSE /*no_ignore*/,
                                   FALSE /*ignore_externals*/, FALSE /*depth_as_sticky*/, nullptr, statusReceiver,
                                   const_cast<void *>(static_cast<const void *>(&on_entry)), call.pool));
}

// Checks out the whole tree at HEAD, externals included, and returns the revision it got. The
// second FALSE means that unversioned items in the way make the request fail instead of being
// taken over, unlike update() with over_unversioned.
long KsSvnLibraryClient::checkout(const KsSvnPath &url, const KsSvnPath &path) {
    requireLocal(path);
    Call call(*d, __func__);
    svn_opt_revision_t head = optRevision(KsSvnRevision::head());
    svn_revnum_t result = SVN_INVALID_REVNUM;
    Call::check(svn_client_checkout3(&result, url.utf8().constData(), path.utf8().constData(), &head, &head,
                                     svn_depth_infinity, FALSE, FALSE, d->ctx, call.pool));
    return long(result);
}

// Without a depth the library keeps the one recorded in the working copy; a depth given applies to
// this update only, as it is not made sticky. Externals are updated too. The TRUE after
// over_unversioned lets an incoming file meet a local addition of the same name as a modification
// rather than a conflict.
std::vector<long> KsSvnLibraryClient::update(const KsSvnPath &path, const KsSvnRevision &revision,
                                             std::optional<KsSvnDepth> depth, bool over_unversioned) {
    requireLocal(path);
    Call call(*d, __func__);
    svn_opt_revision_t rev = optRevision(revision);
    apr_array_header_t *result = nullptr;
    Call::check(svn_client_update4(&result, targets(path, call.pool), &rev,
                                   depth ? svnDepth(*depth) : svn_depth_unknown, FALSE, FALSE, over_unversioned, TRUE,
                                   FALSE, d->ctx, call.pool));
    std::vector<long> revisions;
    // The library answers one revision per target, so the single path normally gives one element.
    // They are copied because the array lives in the call's pool.
    for (int i = 0; result && i < result->nelts; ++i)
        revisions.push_back(long(APR_ARRAY_IDX(result, i, svn_revnum_t)));
    return revisions;
}

// Every path is checked before the request starts, so one URL among them stops the commit with
// nothing sent. The vector of pointers only serves targets(), which copies the texts.
std::vector<KsSvnCommitInfo> KsSvnLibraryClient::commit(const std::vector<KsSvnPath> &paths, const QString &message,
                                                        KsSvnDepth depth) {
    std::vector<const KsSvnPath *> all;
    for (const KsSvnPath &p : paths) {
        requireLocal(p);
        all.push_back(&p);
    }
    Call call(*d, __func__);
    // Cleared for each commit, so that lastCommitFinalizing() does not report the step an earlier
    // one had reached.
    d->commit_finalizing = false;
    // The context keeps only this object's address, so it must live until svn_client_commit6 has
    // returned.
    MessageBaton baton{message.toUtf8()};
    // The message is ours: the library never asks the user for one.
    d->ctx->log_msg_func3 = logMessage;
    d->ctx->log_msg_baton3 = &baton;
    std::vector<KsSvnCommitInfo> infos;
    // The two leading FALSE flags mean that the commit releases the locks and drops the changelist
    // membership of what it sends. The TRUE commits a folder's copy or deletion as one whole
    // operation whatever the depth. File and folder externals are not included.
    Call::check(svn_client_commit6(targets(all, call.pool), svnDepth(depth), FALSE, FALSE, TRUE, FALSE, FALSE, nullptr,
                                   nullptr, commitReceiver, &infos, d->ctx, call.pool));
    return infos;
}

// Without a depth the whole tree below path is added. force makes the library pass over items
// already under version control instead of failing on them. The FALSE flags leave ignored items
// out, keep automatic properties on and require a versioned parent folder.
void KsSvnLibraryClient::add(const KsSvnPath &path, std::optional<KsSvnDepth> depth, bool force) {
    requireLocal(path);
    Call call(*d, __func__);
    Call::check(svn_client_add5(path.utf8().constData(), depth ? svnDepth(*depth) : svn_depth_infinity, force, FALSE,
                                FALSE, FALSE, d->ctx, call.pool));
}

// The default depth is the opposite of add's: without one, only path itself is reverted, and
// changes to a folder's children stay. Discarding a whole tree takes an explicit Infinity.
void KsSvnLibraryClient::revert(const KsSvnPath &path, std::optional<KsSvnDepth> depth) {
    requireLocal(path);
    Call call(*d, __func__);
    Call::check(svn_client_revert4(targets(path, call.pool), depth ? svnDepth(*depth) : svn_depth_empty, nullptr, FALSE,
                                   FALSE, TRUE /*added_keep_local*/, d->ctx, call.pool));
}

// The FALSE is the library's force flag: unless keep_local is set, it refuses to delete items that
// are modified or unversioned, so local work is not lost. The removal is only scheduled; it
// reaches the repository with a later commit.
void KsSvnLibraryClient::remove(const KsSvnPath &path, bool keep_local) {
    requireLocal(path);
    Call call(*d, __func__);
    Call::check(
        svn_client_delete4(targets(path, call.pool), FALSE, keep_local, nullptr, nullptr, nullptr, d->ctx, call.pool));
}

// The target is the complete new path. As move_as_child is off, an existing folder at that path
// makes the move fail rather than receive the item, and the target's parent must exist. The TRUE
// allows a folder whose children are at different revisions, which would otherwise need an update
// first.
void KsSvnLibraryClient::move(const KsSvnPath &from, const KsSvnPath &to) {
    requireLocal(from);
    requireLocal(to);
    Call call(*d, __func__);
    Call::check(svn_client_move7(targets(from, call.pool), to.utf8().constData(), FALSE, FALSE, TRUE, FALSE, nullptr,
                                 nullptr, nullptr, d->ctx, call.pool));
}

// Makes the folder on disk and schedules its addition. Parents are not created, so the containing
// folder must already be versioned.
void KsSvnLibraryClient::mkdir(const KsSvnPath &path) {
    requireLocal(path);
    Call call(*d, __func__);
    Call::check(svn_client_mkdir4(targets(path, call.pool), FALSE, nullptr, nullptr, nullptr, d->ctx, call.pool));
}

// Marks the conflicts at and below path as settled with the files as they stand on disk. Nothing
// is merged here: conflict markers still in a file stay there.
void KsSvnLibraryClient::resolved(const KsSvnPath &path) {
    requireLocal(path);
    Call call(*d, __func__);
    Call::check(svn_client_resolve(path.utf8().constData(), svn_depth_infinity, svn_wc_conflict_choose_merged, d->ctx,
                                   call.pool));
}

// The first TRUE breaks working-copy locks whoever holds them, so no other process should be
// working in this copy meanwhile. The rest repair recorded timestamps, clear cached server data
// and remove unreferenced pristine copies. Externals are left alone.
void KsSvnLibraryClient::cleanup(const KsSvnPath &path) {
    requireLocal(path);
    Call call(*d, __func__);
    Call::check(svn_client_cleanup2(path.utf8().constData(), TRUE, TRUE, TRUE, TRUE, FALSE, d->ctx, call.pool));
}

namespace {

// Whether the status of path, to the depth given, names a locked working
// copy folder.
bool anyWcLocked(svn_client_ctx_t *ctx, apr_pool_t *pool, const KsSvnPath &path, svn_depth_t depth,
                 svn_boolean_t get_all, svn_boolean_t no_ignore) {
    svn_opt_revision_t rev = optRevision(KsSvnRevision::head());
    svn_revnum_t result = SVN_INVALID_REVNUM;
    bool locked = false;
    // statusReceiver casts its baton back to this exact function type, so the lambda cannot be
    // passed directly, and the object must have a name to live through the call. One locked entry
    // is enough, but the walk still runs to its end.
    const std::function<void(KsSvnStatusEntry &&)> on_entry = [&locked](KsSvnStatusEntry &&e) {
        locked = locked || e.is_locked;
    };
    // Externals are skipped because they are working copies of their own; a lock in one does not
    // count for this one.
    Call::check(svn_client_status6(&result, ctx, path.utf8().constData(), &rev, depth, get_all,
                                   FALSE /*check_out_of_date*/, TRUE /*check_working_copy*/, no_ignore,
                                   TRUE /*ignore_externals*/, FALSE /*depth_as_sticky*/, nullptr, statusReceiver,
                                   const_cast<void *>(static_cast<const void *>(&on_entry)), pool));
    return locked;
}

}  // namespace

// Asks about the folder itself only. get_all is needed here, as an unmodified folder might
// otherwise give no entry at all.
bool KsSvnLibraryClient::wcLocked(const KsSvnPath &path) {
    requireLocal(path);
    Call call(*d, __func__);
    return anyWcLocked(d->ctx, call.pool, path, svn_depth_empty, TRUE /*get_all*/, FALSE /*no_ignore*/);
}

// Goes through the whole tree but leaves get_all off, so unmodified items cause no callbacks,
// which matters in a large working copy.
bool KsSvnLibraryClient::wcLockedBelow(const KsSvnPath &path) {
    requireLocal(path);
    Call call(*d, __func__);
    // A locked folder is among the entries the status reports without get_all.
    return anyWcLocked(d->ctx, call.pool, path, svn_depth_infinity, FALSE /*get_all*/, TRUE /*no_ignore*/);
}

void KsSvnLibraryClient::addWcLock(const KsSvnPath &path, const KsSvnLock &lock) {
    requireLocal(path);
    Call call(*d, __func__);
    // The library's lock structure, allocated in the pool. Each string put in it is duplicated
    // there, since the arrays from toUtf8() are gone at the end of their statement.
    svn_lock_t *l = svn_lock_create(call.pool);
    l->path = apr_pstrdup(call.pool, lock.path.toUtf8().constData());
    l->token = apr_pstrdup(call.pool, lock.token.toUtf8().constData());
    l->owner = apr_pstrdup(call.pool, lock.owner.toUtf8().constData());
    // Null is how the library marks a lock without a comment.
    l->comment = lock.comment.isEmpty() ? nullptr : apr_pstrdup(call.pool, lock.comment.toUtf8().constData());
    l->creation_date = apr_time_t(lock.creation_date * 1e6);
    // Seconds to microseconds, as for the creation date; 0 stays 0, which means that the lock does
    // not expire.
    l->expiration_date = apr_time_t(lock.expiration_date * 1e6);
    changeWcLock(path, l, call.pool);
}

// The null lock makes changeWcLock remove the token. The change is local: the server is not asked
// and its own lock is not touched.
void KsSvnLibraryClient::removeWcLock(const KsSvnPath &path) {
    requireLocal(path);
    Call call(*d, __func__);
    changeWcLock(path, nullptr, call.pool);
}

// Opens no request, so it can still be asked after commit() has ended with an exception.
bool KsSvnLibraryClient::lastCommitFinalizing() const { return d->commit_finalizing; }

std::optional<QString> KsSvnLibraryClient::userFor(const QString &root_url, const QString &uuid) const {
    // A server's realm starts with its scheme, host and port; the library
    // writes an IPv6 host without its brackets, as QUrl::host() gives it.
    const QUrl url(root_url);
    std::optional<QString> server;
    // A file URL normally has no host, so server stays without a value and only the UUID can
    // match.
    if (url.isValid() && !url.host().isEmpty()) {
        const QString scheme = url.scheme();
        // A port written in the URL wins; otherwise the scheme decides: 3690 for svn, 443 for
        // https, 80 for the rest.
        const int port = url.port(scheme == u"svn" ? 3690 : scheme == u"https" ? 443 : 80);
        // The closing bracket is part of the prefix on purpose: without it, port 80 would also
        // match a realm on port 8080.
        server = QStringLiteral("<%1://%2:%3>").arg(scheme, url.host()).arg(port);
    }
    // The first matching realm wins. An empty UUID is left out of the comparison, so that it
    // cannot match a realm with an empty name.
    for (const auto &[realm, user] : d->users)
        if ((!uuid.isEmpty() && realm == uuid) || (server && realm.startsWith(*server)))
            return user;
    return std::nullopt;
}

void KsSvnLibraryClient::lock(const KsSvnPath &path, const QString &message, bool force) {
    requireLocal(path);
    Call call(*d, __func__);
    // Kept in a variable so that the bytes last as long as the library reads them. force takes
    // over a lock that someone else holds.
    QByteArray comment = message.toUtf8();
    Call::check(svn_client_lock(targets(path, call.pool), comment.constData(), force, d->ctx, call.pool));
    // A refused lock is told only in a notification; a hook ended by the
    // cancel refuses it too.
    if (KsCancelTokenPtr token = ksCurrentCancelToken(); token && token->isCancelled())
        throw KsCancelledError(token->what());
    // Reached only when the request was not cancelled, so a cancel is not reported as a refused
    // lock. The detail carries code 0, so callers have to go by the message.
    if (!d->failed_locks.isEmpty())
        throw KsSvnError(d->failed_locks.first(), {{d->failed_locks.first(), 0}});
}

// Works like lock(), with the cancel tested before the refusals. Here force breaks a lock whose
// token this working copy does not hold.
void KsSvnLibraryClient::unlock(const KsSvnPath &path, bool force) {
    requireLocal(path);
    Call call(*d, __func__);
    Call::check(svn_client_unlock(targets(path, call.pool), force, d->ctx, call.pool));
    if (KsCancelTokenPtr token = ksCurrentCancelToken(); token && token->isCancelled())
        throw KsCancelledError(token->what());
    if (!d->failed_locks.isEmpty())
        throw KsSvnError(d->failed_locks.first(), {{d->failed_locks.first(), 0}});
}

PropList KsSvnLibraryClient::proplist(const KsSvnPath &path, const KsSvnRevision &revision) {
    Call call(*d, __func__);
    const bool unspecified = revision.kind == KsSvnRevision::Kind::Unspecified;
    // A URL has no working state to read, so without a revision it means HEAD. A local path keeps
    // the unspecified revision, and the library reads the working copy's current properties.
    svn_opt_revision_t rev = optRevision(path.isUrl() && unspecified ? KsSvnRevision::head() : revision);
    PropList list;
    // The revision serves both to find the node and to read it. Depth empty limits the answer to
    // path itself, without children.
    Call::check(svn_client_proplist4(path.utf8().constData(), &rev, &rev, svn_depth_empty, nullptr, FALSE, propReceiver,
                                     &list, d->ctx, call.pool));
    return list;
}

void KsSvnLibraryClient::propset(const QString &name, const QByteArray &value, const KsSvnPath &path) {
    requireLocal(path);
    Call call(*d, __func__);
    // Built from pointer and length, so zero bytes survive. An empty value still gives a string
    // object and sets an empty property; deleting takes the null that propdel() passes.
    const svn_string_t *v = svn_string_ncreate(value.constData(), apr_size_t(value.size()), call.pool);
    // The FALSE keeps the library's checks on, so an invalid value for one of its own svn:
    // properties fails here instead of being stored.
    Call::check(svn_client_propset_local(name.toUtf8().constData(), v, targets(path, call.pool), svn_depth_empty, FALSE,
                                         nullptr, d->ctx, call.pool));
}

void KsSvnLibraryClient::propdel(const QString &name, const KsSvnPath &path) {
    requireLocal(path);
    Call call(*d, __func__);
    // The null value is what makes this call delete the property.
    Call::check(svn_client_propset_local(name.toUtf8().constData(), nullptr, targets(path, call.pool), svn_depth_empty,
                                         FALSE, nullptr, d->ctx, call.pool));
}

std::vector<KsSvnInfo> KsSvnLibraryClient::info(const KsSvnPath &path, const KsSvnRevision &revision,
                                                KsSvnDepth depth) {
    Call call(*d, __func__);
    // Without a revision the library reads the working copy, which a URL has not.
    const bool unspecified = revision.kind == KsSvnRevision::Kind::Unspecified;
    svn_opt_revision_t rev = optRevision(path.isUrl() && unspecified ? KsSvnRevision::head() : revision);
    std::vector<KsSvnInfo> infos;
    // The TRUE also reports paths that exist only as victims of a tree conflict. Excluded nodes
    // and externals are not reported.
    Call::check(svn_client_info4(path.utf8().constData(), &rev, &rev, svnDepth(depth), FALSE, TRUE, FALSE, nullptr,
                                 infoReceiver, &infos, d->ctx, call.pool));
    return infos;
}

QByteArray KsSvnLibraryClient::cat(const KsSvnPath &path, const KsSvnRevision &revision) {
    Call call(*d, __func__);
    svn_opt_revision_t rev = optRevision(revision);
    // A URL is looked up in the repository as it was at the requested revision, so a file deleted
    // since can still be read. For a local path the library applies its own default and follows
    // that node's history.
    svn_opt_revision_t peg = path.isUrl() ? rev : optRevision({});
    svn_stringbuf_t *buf = svn_stringbuf_create_empty(call.pool);
    svn_stream_t *out = svn_stream_from_stringbuf(buf, call.pool);
    // The TRUE expands keywords in the content, as in a checked-out file. The whole content is
    // held in memory.
    Call::check(svn_client_cat3(nullptr, out, path.utf8().constData(), &peg, &rev, TRUE, d->ctx, call.pool, call.pool));
    // Copied by length, since the content may be binary, and before the call's pool takes the
    // buffer with it.
    return QByteArray(buf->data, qsizetype(buf->len));
}

// Returns the difference between two path and revision pairs as one text in git form. Each side
// may be local or a URL. The content is not decoded, so the bytes keep each file's own encoding;
// UTF-8 applies to the headers only.
QByteArray KsSvnLibraryClient::diff(const KsSvnPath &path1, const KsSvnRevision &rev1, const KsSvnPath &path2,
                                    const KsSvnRevision &rev2, const std::optional<KsSvnPath> &relative_to,
                                    bool recurse) {
    Call call(*d, __func__);
    svn_opt_revision_t r1 = optRevision(rev1);
    svn_opt_revision_t r2 = optRevision(rev2);
    svn_stringbuf_t *out_buf = svn_stringbuf_create_empty(call.pool);
    svn_stringbuf_t *err_buf = svn_stringbuf_create_empty(call.pool);
    svn_stream_t *out = svn_stream_from_stringbuf(out_buf, call.pool);
    // The library needs a stream for the error output of an external diff program. That text is
    // not part of the result.
    svn_stream_t *err = svn_stream_from_stringbuf(err_buf, call.pool);
    apr_array_header_t *options = apr_array_make(call.pool, 0, sizeof(const char *));
    // Paths in the text are relative to a local folder only.
    const char *relative = relative_to && !path1.isUrl() && !path2.isUrl() ? relative_to->utf8().constData() : nullptr;
    // Ancestry is respected, and files marked as binary are not printed as text. Without recurse,
    // only the named items themselves are compared.
    Call::check(svn_client_diff7(options, path1.utf8().constData(), &r1, path2.utf8().constData(), &r2, relative,
                                 recurse ? svn_depth_infinity : svn_depth_empty, FALSE, FALSE, FALSE, FALSE, FALSE,
                                 FALSE, FALSE, TRUE /*git form*/, TRUE, "UTF-8", out, err, nullptr, d->ctx, call.pool));
    return QByteArray(out_buf->data, qsizetype(out_buf->len));
}

std::vector<KsSvnLogEntry> KsSvnLibraryClient::log(const KsSvnPath &path, const KsSvnRevision &start,
                                                   const KsSvnRevision &end, int limit, bool changed_paths,
                                                   bool strict_node_history) {
    Call call(*d, __func__);
    // A URL has to exist at HEAD here, unlike in cat(), which looks it up at the requested
    // revision.
    svn_opt_revision_t peg = path.isUrl() ? optRevision(KsSvnRevision::head()) : optRevision({});
    auto *range = static_cast<svn_opt_revision_range_t *>(apr_pcalloc(call.pool, sizeof(svn_opt_revision_range_t)));
    range->start = optRevision(start);
    range->end = optRevision(end);
    // The library takes an array of pointers to ranges, so the range itself is also allocated in
    // the pool. One range is passed, and its direction sets the order: from 10 to 5 gives the
    // newest entry first.
    apr_array_header_t *ranges = apr_array_make(call.pool, 1, sizeof(svn_opt_revision_range_t *));
    APR_ARRAY_PUSH(ranges, svn_opt_revision_range_t *) = range;
    std::vector<KsSvnLogEntry> entries;
    // The null after FALSE asks for all revision properties, from which logReceiver takes author,
    // message and date. The FALSE leaves merged revisions out.
    Call::check(svn_client_log5(targets(path, call.pool), &peg, ranges, limit, changed_paths, strict_node_history,
                                FALSE, nullptr, logReceiver, &entries, d->ctx, call.pool));
    return entries;
}

std::vector<KsSvnAnnotateLine> KsSvnLibraryClient::annotate(const KsSvnPath &path, const KsSvnRevision &start,
                                                            const KsSvnRevision &end) {
    Call call(*d, __func__);
    svn_opt_revision_t peg = path.isUrl() ? optRevision(KsSvnRevision::head()) : optRevision({});
    svn_opt_revision_t s = optRevision(start);
    svn_opt_revision_t e = optRevision(end);
    // The defaults ignore no differences, so a change of white space or line ending also counts as
    // a change of the line.
    svn_diff_file_options_t *options = svn_diff_file_options_create(call.pool);
    std::vector<KsSvnAnnotateLine> lines;
    svn_revnum_t start_rev = SVN_INVALID_REVNUM;
    svn_revnum_t end_rev = SVN_INVALID_REVNUM;
    // The first FALSE keeps the library's check of the file type, so a file marked as binary fails
    // instead of being split into lines. The two resolved revision numbers are required by the
    // call and not used further.
    Call::check(svn_client_blame6(&start_rev, &end_rev, path.utf8().constData(), &peg, &s, &e, options, FALSE, FALSE,
                                  blameReceiver, &lines, d->ctx, call.pool));
    return lines;
}
