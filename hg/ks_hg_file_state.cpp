/*
 * Answers what a path's status letter means for display, reads its text, and maps the file keys of
 * a folder node to states. Working text comes from the disk, text of a revision through the
 * project. The nodes of a scan look their states up in a map handed to them, by path and not by
 * key.
 */
#include "hg/ks_hg_file_state.h"

#include "hg/ks_hg_client.h"
#include "hg/ks_hg_project.h"
#include "hg/ks_hg_scan.h"

#include "foundation/ks_error.h"
#include "foundation/ks_file_name.h"
#include "foundation/ks_format.h"
#include "foundation/ks_read_file.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// "a\nb\n" gives two lines and "a\n\n" gives "a" and one empty line, since just one final empty
// element goes. An empty text gives no lines.
QStringList splitLines(const QString &text) {
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace

QStringList ksHgSplitLines(const QByteArray &bytes) { return splitLines(ks_read_file::textContentsAsUnicode(bytes)); }

KsHgFileState::KsHgFileState(KsHgScanContextPtr context, std::optional<QString> path)
    : m_context(std::move(context)), m_path(std::move(path)) {}

QString KsHgFileState::absolutePath() const {
    // No path, an empty one and "." all stand for the project folder itself.
    if (!m_path || m_path->isEmpty() || *m_path == u".")
        return m_context->project_path;
    return m_context->project_path + u'/' + *m_path;
}

// An unresolved path shows U whatever its letter is, so a modified file in conflict does not show
// M. C and ? show nothing; isUncontrolled still tells the ? apart.
QString KsHgFileState::getAbbreviatedStatus() const {
    // As hg's resolve list shows it.
    if (m_unresolved)
        return QStringLiteral("U");
    if (m_letter == u'C' || m_letter == u'?')
        return {};
    return m_letter;
}

QStringList KsHgFileState::getTextLinesWorking() const {
    const QString path = absolutePath();
    // Mercurial keeps what a link says, not what it leads to.
    if (const std::optional<QByteArray> link = ksSymbolicLinkText(path))
        return ksHgSplitLines(*link);
    QFile file;
    if (ksFileNameIsUtf8(path)) {
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly))
            throw KsFileReadError(ksFormat("cannot read %s - %s", path, file.errorString()));
    } else {
        // Opened by its own bytes: a QFile of the name would open its look-alike.
        std::FILE *handle = std::fopen(ksHgEncodePath(path).constData(), "rb");
        if (!handle)
            throw KsFileReadError(
                ksFormat("cannot read %s - %s", path, QString::fromLocal8Bit(std::strerror(errno))));
        // The QFile closes the handle only once this open has succeeded; on failure it must be
        // closed here, or it would leak.
        if (!file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            std::fclose(handle);
            throw KsFileReadError(ksFormat("cannot read %s - %s", path, file.errorString()));
        }
    }
    // Decoded first: a UTF-16 text has other bytes for its line ends.
    QString text = ks_read_file::readTextFileContentsAsUnicode(file, path);
    // CR LF pairs go first: with the lone CR replaced before them, "a\r\nb" would become "a\n\nb"
    // and gain an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return splitLines(text);
}

QStringList KsHgFileState::getTextLinesHead() const { return getTextLinesForRevision(QStringLiteral(".")); }

QStringList KsHgFileState::getTextLinesForRevision(const QString &rev) const {
    // Blank states come from getHgStatusEntry for names the scan did not find; there is no path to
    // ask the project for.
    if (!m_path)
        throw KsError(QStringLiteral("a blank file state has no text"));
    return m_context->lockProject()->getTextLinesForRevision(*m_path, rev);
}

HgProjectTreeNode::HgProjectTreeNode(KsHgScanContextPtr context, KsHgStatesPtr states, QString name,
                                     QString relative_path)
    : KsScmTreeNode(std::move(context), std::move(name), std::move(relative_path)), m_states(std::move(states)) {}

// "src/a.txt" gives "a.txt" and a name without a slash gives itself; "src/" gives an empty name,
// which both add methods refuse.
static QString lastName(const QString &path) {
    qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// The key is the last name alone, so within one node a second path with the same last name
// replaces the first. The end is only a hint to the map: names out of order still land in their
// sorted place, just more slowly.
void HgProjectTreeNode::addFileByName(const QString &path) {
    QString name = lastName(path);
    if (name.isEmpty())
        throw KsError(ksFormat("addFileByName: %r has no last name", path));
    // A scan adds the names of a folder in order: the end is the place.
    m_files.insert(m_files.cend(), name, path);
}

void HgProjectTreeNode::addFileByPath(const QString &path) {
    if (lastName(path).isEmpty())
        throw KsError(ksFormat("addFileByPath: %r has no last name", path));
    // Here the whole path is the key, so files of the same name from different folders stay apart.
    m_files.insert(m_files.cend(), path, path);
    m_is_by_path = true;
}

std::optional<QString> HgProjectTreeNode::filePath(const QString &key) const {
    auto it = m_files.constFind(key);
    if (it == m_files.constEnd())
        return std::nullopt;
    return *it;
}

// Never null: an unknown key, a node without states and a path missing from the map all end in a
// new blank state.
KsHgFileStatePtr HgProjectTreeNode::getHgStatusEntry(const QString &key) const {
    if (std::optional<QString> path = filePath(key))
        if (m_states)
            if (auto it = m_states->constFind(*path); it != m_states->constEnd())
                return *it;
    return std::make_shared<KsHgFileState>(m_context, std::nullopt);
}

KsScmFileStatePtr HgProjectTreeNode::getStatusEntry(const QString &key) const { return getHgStatusEntry(key); }
