/*
 * Tells what git knows of one path in the working copy: its staged and unstaged letters, whether
 * it is in conflict, and its text in HEAD, the index or on disk. Path and project context come
 * from a store shared between states, found by number. Diff entries arrive through addStaged and
 * addUnstaged, and each arrival recomputes the letters and blob ids that the getters then only
 * read. Contents are not kept here but are fetched when asked for.
 */
#include "git/ks_git_file_state.h"

#include "git/ks_git_project.h"
#include "git/ks_git_tree_node.h"

#include "foundation/ks_file_name.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_read_file.h"

#include <QDir>
#include <QFile>

namespace {

QString letterText(char c) { return c ? QString(QChar::fromLatin1(c)) : QString(); }

}  // namespace

// Locks the project for the read and fetches the content anew on each call.
QByteArray KsGitBlob::data() const { return context->lockProject()->readBlob(id); }

// Only LF ends a line, so a CR before it stays in the text. The empty piece after a final LF is
// dropped: "a\nb\n" gives two lines, and empty input gives none.
QStringList ksGitSplitLinesLf(const QByteArray &bytes) {
    QStringList lines = ks_read_file::textContentsAsUnicode(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

namespace {

// Accepts LF, CR and CRLF alike, even mixed in one text: "a\r\nb\rc" gives a, b and c. A line end
// at the very end adds no empty line.
QStringList splitLinesAny(const QString &text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = text.at(i);
        if (c == u'\n' || c == u'\r') {
            lines.append(text.mid(start, i - start));
            // Skips the LF of a CRLF pair, which would otherwise count as a second, empty line.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

}  // namespace

QStringList ksGitSplitLinesAny(const QByteArray &bytes) { return splitLinesAny(ks_read_file::textContentsAsUnicode(bytes)); }

KsGitFileState::~KsGitFileState() = default;
KsGitFileState::KsGitFileState(KsGitFileState &&) noexcept = default;
KsGitFileState &KsGitFileState::operator=(KsGitFileState &&) noexcept = default;

QByteArrayView KsGitFileState::relativePathUtf8() const { return m_store->positions.key(m_number); }

QString KsGitFileState::relativePath() const { return ksDecodeFileName(relativePathUtf8()); }

const KsGitScanContextPtr &KsGitFileState::context() const { return m_store->context; }

// The path "." stands for the project folder itself and is not appended to it.
QString KsGitFileState::absolutePath() const {
    const QByteArrayView path = relativePathUtf8();
    return path == QByteArrayView(".") ? context()->project_path
                                       : context()->project_path + u'/' + ksDecodeFileName(path);
}

// Allocated on first use, so a file without any diff entry costs no detail. Code that only reads
// must therefore test m_detail first.
KsGitFileState::Detail &KsGitFileState::detail() {
    if (!m_detail)
        m_detail = std::make_unique<Detail>();
    return *m_detail;
}

// The entry has to be stored before workOut() runs; detail() also creates the object that
// workOut() uses without a check.
void KsGitFileState::addStaged(const KsGitDiffEntry &entry) {
    detail().staged = entry;
    workOut();
}

void KsGitFileState::addUnstaged(const KsGitDiffEntry &entry) {
    detail().unstaged = entry;
    workOut();
}

// The letters are worked out whenever an entry arrives, so a state is never
// read half worked out, whichever thread reads it first.
void KsGitFileState::workOut() {
    Detail &d = *m_detail;
    // Both entries are evaluated again on every call, so the results of the previous call have to
    // go first.
    d.staged_letter = 0;
    d.unstaged_letter = 0;
    d.conflict = false;
    d.head_blob.clear();
    d.staged_blob.clear();
    if (d.staged) {
        const KsGitDiffEntry &e = *d.staged;
        if (e.conflict) {
            // Side b is ours, which is HEAD's content; theirs is no staged
            // content of the path.
            d.staged_letter = e.conflict;
            d.conflict = true;
            d.head_blob = e.blob_b;
        } else if (e.renamed) {
            // Tested before the missing sides, so a rename is not taken for an addition or a
            // deletion.
            d.staged_letter = 'R';
        } else if (e.missing_b) {
            // In a staged entry side b is HEAD and side a is the index, so a missing b means that
            // the file is new.
            d.staged_letter = 'A';
        } else if (e.missing_a) {
            d.staged_letter = 'D';
        } else {
            d.staged_letter = e.type_changed ? 'T' : 'M';
            d.head_blob = e.blob_b;
            d.staged_blob = e.blob_a;
        }
    }
    if (d.unstaged) {
        const KsGitDiffEntry &e = *d.unstaged;
        if (e.conflict) {
            d.unstaged_letter = e.conflict;
            d.conflict = true;
            if (d.head_blob.isEmpty())
                d.head_blob = e.blob_a;
        } else if (e.missing_b) {
            // Here side a is the index and side b the working file, so the same flag means the
            // opposite of what it means above.
            d.unstaged_letter = 'D';
        } else if (e.missing_a) {
            d.unstaged_letter = 'A';
        } else {
            d.unstaged_letter = e.type_changed ? 'T' : 'M';
            // Without a staged change the index holds HEAD's content, so side a can stand in for
            // it. An id already taken from the staged entry is kept.
            if (d.head_blob.isEmpty())
                d.head_blob = e.blob_a;
        }
    }
}

QString KsGitFileState::getStagedAbbreviatedStatus() const { return letterText(staged()); }
QString KsGitFileState::getUnstagedAbbreviatedStatus() const { return letterText(unstaged()); }

// Compares the path and the status, not the blob ids: a file staged again with other content but
// the same letters counts as the same. A state of another backend is never the same.
bool KsGitFileState::sameAs(const KsScmFileState &other) const {
    const auto *o = dynamic_cast<const KsGitFileState *>(&other);
    return o && (o == this || (o->relativePathUtf8() == relativePathUtf8() && o->m_index == m_index &&
                               o->m_untracked == m_untracked && o->hasStaged() == hasStaged() &&
                               o->staged() == staged() && o->unstaged() == unstaged() &&
                               o->isConflicted() == isConflicted()));
}

bool KsGitFileState::canRevert() const {
    char u = unstagedChange();
    char s = stagedChange();
    return u == 'D' || isUnstagedModified() || s == 'A' || s == 'R' || s == 'D' || isStagedModified();
}

// The staged entry runs from the index back to HEAD, so the name it renames to is the old one. For
// old.txt renamed to new.txt this returns old.txt.
QString KsGitFileState::renamedFromFilename() const {
    if (!isStagedRenamed())
        throw KsError(ksFormat("%r is not a staged rename", relativePath()));
    return m_detail->staged->renameTo();
}

QString KsGitFileState::renamedToFilename() const {
    if (!isStagedRenamed())
        throw KsError(ksFormat("%r is not a staged rename", relativePath()));
    return m_detail->staged->renameFrom();
}

// No value means that no id was recorded, not that HEAD lacks the path: an unchanged file has no
// detail and gives nothing either.
std::optional<KsGitBlob> KsGitFileState::getHeadBlob() const {
    if (!m_detail || m_detail->head_blob.isEmpty())
        return std::nullopt;
    return KsGitBlob{m_detail->head_blob, context()};
}

// The id is recorded only for a staged modification or change of type, so callers must be ready
// for no value with other staged letters.
std::optional<KsGitBlob> KsGitFileState::getStagedBlob() const {
    if (!m_detail || m_detail->staged_blob.isEmpty())
        return std::nullopt;
    return KsGitBlob{m_detail->staged_blob, context()};
}

// Points into this state's own detail, so it must not outlive the state.
const KsGitDiffEntry *KsGitFileState::stagedEntry() const {
    return m_detail && m_detail->staged ? &*m_detail->staged : nullptr;
}

// The link test comes first because opening the path would follow the link. Lines of a regular
// file are split at any line end, unlike the blobs below, which are split at LF only.
QStringList KsGitFileState::getTextLinesWorking() const {
    // git keeps what a link says, not what it leads to.
    if (const std::optional<QByteArray> link = ksSymbolicLinkText(absolutePath()))
        return ksGitSplitLinesLf(*link);
    QFile file(absolutePath());
    if (!file.open(QIODevice::ReadOnly))
        throw KsFileReadError(ksFormat("cannot read %s - %s", absolutePath(), file.errorString()));
    return splitLinesAny(ks_read_file::readTextFileContentsAsUnicode(file, absolutePath()));
}

// Throws when no HEAD blob is recorded, so check getHeadBlob() first where that can happen.
QStringList KsGitFileState::getTextLinesHead() const {
    auto blob = getHeadBlob();
    if (!blob)
        throw KsError(ksFormat("%r has no HEAD blob", relativePath()));
    return ksGitSplitLinesLf(blob->data());
}

QStringList KsGitFileState::getTextLinesStaged() const {
    auto blob = getStagedBlob();
    if (!blob)
        throw KsError(ksFormat("%r has no staged blob", relativePath()));
    return ksGitSplitLinesLf(blob->data());
}

QStringList KsGitFileState::getTextLinesForCommit(const QString &commit_id) const {
    return context()->lockProject()->getTextLinesForCommit(relativePath(), commit_id);
}

QString KsGitFileState::describe() const {
    return ksFormat("<KsGitFileState: path=%r staged=%r unstaged=%r index=%s untracked=%s>", relativePath(),
                    getStagedAbbreviatedStatus(), getUnstagedAbbreviatedStatus(), m_index, m_untracked);
}
