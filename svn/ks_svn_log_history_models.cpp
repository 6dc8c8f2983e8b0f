/*
 * Turns Subversion log entries and their changed paths into table text. A finished list of entries
 * is moved into the log model in one step; the base models then get the text of a cell from
 * cellText and its look from cellLook. An empty result means there is nothing to show for that
 * cell or role.
 */
#include "svn/ks_svn_log_history_models.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_colour_contrast.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

namespace {

QString firstLine(const QString &message) {
    const qsizetype end = message.indexOf(u'\n');
    QString line = end < 0 ? message : message.left(end);
    // With CRLF line ends the cut leaves the carriage return behind: "Fix\r\nMore" is cut at index
    // 4 to "Fix\r", then chopped to "Fix".
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

}  // namespace

KsSvnLogHistoryModel::KsSvnLogHistoryModel(KsScmApp *app, QObject *parent)
    : KsScmCommitLogModel(app, U_("Revision"), parent) {}

void KsSvnLogHistoryModel::loadCommitLogForFile(std::vector<KsSvnLogEntry> all_commit_nodes) {
    setContents({std::move(all_commit_nodes)});
}

QString KsSvnLogHistoryModel::cellText(const KsSvnLogEntry &entry, int column) const {
    switch (column) {
    case col_author:
        return entry.author;
    case col_tag:
        return entry.is_tag ? entry.tag_name : QString();
    case col_message:
        return firstLine(entry.message);
    case col_revision:
        return QString::number(entry.revision);
    default:
        return {};
    }
}

QVariant KsSvnLogHistoryModel::cellLook(const KsSvnLogEntry &entry, int column, int role) const {
    if (role == Qt::TextAlignmentRole)
        return idColumnAlignment(column);
    if (role == Qt::ForegroundRole && entry.is_tag)
        return tagBrush();
    return {};
}

QString KsSvnChangedFilesModel::cellText(const KsSvnChangedPath &change, int column) const {
    switch (column) {
    case col_action:
        return QString(change.action);
    case col_path:
        return change.path;
    case col_copyfrom:
        if (!change.copyfrom_path)
            return QString();
        // A copy of /trunk/a.c at revision 12 reads /trunk/a.c@12; a copy path without a revision
        // shows -1.
        return ksFormat("%s@%d", *change.copyfrom_path, change.copyfrom_revision.value_or(-1));
    default:
        return {};
    }
}
