#include "svn/ks_svn_log_history_models.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_colour_contrast.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

namespace {

const std::vector<const char *> kLogTitles{U_("Author"), U_("Date"), U_("Tag"), U_("Message"), U_("Revision")};

QString firstLine(const QString &message) {
    const qsizetype end = message.indexOf(u'\n');
    QString line = end < 0 ? message : message.left(end);
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

}  // namespace

KsSvnLogHistoryModel::KsSvnLogHistoryModel(KsScmApp *app, QObject *parent)
    : KsScmLogHistoryModelBase(app, kLogTitles, parent), m_app(app) {
    const bool dark = app && app->isDarkMode();
    m_tag_brush = QBrush(ksReadableOnRows(dark ? QColor(128, 128, 255) : QColor(0, 0, 255)));
}

void KsSvnLogHistoryModel::loadCommitLogForFile(std::vector<KsSvnLogEntry> all_commit_nodes) {
    resetWith([&] { m_entries = std::move(all_commit_nodes); });
}

QString KsSvnLogHistoryModel::dateStringForRow(int row) const { return m_app->formatDatetime(commitNode(row).date); }

int KsSvnLogHistoryModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant KsSvnLogHistoryModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const KsSvnLogEntry &entry = commitNode(index.row());
    switch (role) {
    case Qt::UserRole:
        return QVariant::fromValue(entry);
    case Qt::DisplayRole:
        switch (index.column()) {
        case col_author:
            return entry.author;
        case col_date:
            return dateStringForRow(index.row());
        case col_tag:
            return entry.is_tag ? entry.tag_name : QString();
        case col_message:
            return firstLine(entry.message);
        case col_revision:
            return QString::number(entry.revision);
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        return int((index.column() == col_revision ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (entry.is_tag)
            return m_tag_brush;
        return {};
    default:
        return {};
    }
}

KsSvnChangedFilesModel::KsSvnChangedFilesModel(KsScmApp *app, QObject *parent)
    : KsScmChangedFilesModel(app, parent) {}

QString KsSvnChangedFilesModel::cellText(const KsSvnChangedPath &change, int column) const {
    switch (column) {
    case col_action:
        return QString(change.action);
    case col_path:
        return change.path;
    case col_copyfrom:
        if (!change.copyfrom_path)
            return QString();
        return ksFormat("%s@%d", *change.copyfrom_path, change.copyfrom_revision.value_or(-1));
    default:
        return {};
    }
}
