#pragma once
// The models of every backend's log-history window: the base whose content
// is swapped in one reset on the GUI thread while the worker only reads
// plain lists, the commit table and the changed-paths table. A backend gives
// its records and each cell's text.

#include "shell/ks_scm_app.h"

#include "foundation/ks_colour_contrast.h"
#include "foundation/ks_date.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QVariant>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// The columns, the header and the one way the content changes.
class KsScmLogHistoryModelBase : public QAbstractTableModel {
    Q_OBJECT
public:
    // Titles marked for translation; translated when a header is shown.
    KsScmLogHistoryModelBase(KsApp *app, std::vector<const char *> column_titles, QObject *parent = nullptr);

    KsApp *app;
    const std::vector<const char *> column_titles;

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    // Runs swap between the begin and the end of one reset. Views see only
    // the old or the new content: a call off the GUI thread is refused.
    void resetWith(const std::function<void()> &swap);
};

// The paths one commit changed, in the three columns every backend shows.
// A backend gives the record and each cell's text.
template <typename Change>
class KsScmChangedFilesModel : public KsScmLogHistoryModelBase {
public:
    static constexpr int col_action = 0;
    static constexpr int col_path = 1;
    static constexpr int col_copyfrom = 2;

    explicit KsScmChangedFilesModel(KsApp *app_, QObject *parent = nullptr)
        : KsScmLogHistoryModelBase(app_, {U_("Action"), U_("Filename"), U_("Copied from")}, parent) {}

    // GUI thread: one commit's changed paths in one reset.
    void loadChanges(std::vector<Change> changes) {
        resetWith([&] { all_changes = std::move(changes); });
    }
    const Change &changesNode(int row) const { return all_changes.at(std::size_t(row)); }

    int rowCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() ? 0 : int(all_changes.size());
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override {
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
            return {};
        const Change &change = changesNode(index.row());
        if (role == Qt::UserRole)
            return QVariant::fromValue(change);
        if (role != Qt::DisplayRole)
            return {};
        return cellText(change, index.column());
    }

    std::vector<Change> all_changes;

protected:
    virtual QString cellText(const Change &change, int column) const = 0;
};

// The commits of a history in the five columns every backend shows. The
// contents record holds the rows (all_commit_nodes, in the order shown) and
// whatever else one load reads, so that all of it changes in one reset. A
// backend gives each cell's text but the date's, a commit's moment and any
// look of its own.
template <typename Contents, typename Moment = QDateTime>
class KsScmCommitLogModel : public KsScmLogHistoryModelBase {
public:
    using Node = typename decltype(Contents::all_commit_nodes)::value_type;

    static constexpr int col_author = 0;
    static constexpr int col_date = 1;
    static constexpr int col_tag = 2;
    static constexpr int col_message = 3;
    static constexpr int col_commit_id = 4;

    // id_title: the last column's title, marked for translation.
    KsScmCommitLogModel(KsScmApp *app_, const char *id_title, QObject *parent = nullptr)
        : KsScmLogHistoryModelBase(app_, {U_("Author"), U_("Date"), U_("Tag"), U_("Message"), id_title}, parent),
          scm_app(app_) {
        const bool dark = app_ && app_->isDarkMode();
        m_tag_brush = QBrush(ksReadableOnRows(dark ? QColor(128, 128, 255) : QColor(0, 0, 255)));
    }

    // GUI thread: the whole content in one reset.
    void setContents(Contents contents) {
        resetWith([&] {
            m_contents = std::move(contents);
            m_local_zone.reset();
        });
        if (debugLog && debugLog->isEnabled())
            (*debugLog)(ksFormat("%s loaded %d commits", metaObject()->className(), rowCount()));
    }
    const Contents &contents() const { return m_contents; }
    const Node &commitNode(int row) const { return m_contents.all_commit_nodes.at(std::size_t(row)); }
    // The local zone is asked once per content: a table asks for many dates
    // at once (the Date column fitted to them, a page drawn).
    QString dateStringForRow(int row) const {
        if (!m_local_zone)
            m_local_zone = ks_date::localZone();
        return scm_app->formatDatetime(commitDate(commitNode(row)), *m_local_zone);
    }
    // The colour of tagged commits.
    const QBrush &tagBrush() const { return m_tag_brush; }

    int rowCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() ? 0 : int(m_contents.all_commit_nodes.size());
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override {
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
            return {};
        const Node &node = commitNode(index.row());
        if (role == Qt::UserRole)
            return QVariant::fromValue(node);
        if (role == Qt::DisplayRole)
            return index.column() == col_date ? dateStringForRow(index.row()) : cellText(node, index.column());
        return cellLook(node, index.column(), role);
    }

    // Set by a backend that traces its loads.
    KsDebugOption *debugLog = nullptr;

protected:
    virtual QString cellText(const Node &node, int column) const = 0;
    virtual Moment commitDate(const Node &node) const = 0;
    // Any role but the text and the record.
    virtual QVariant cellLook(const Node &node, int column, int role) const {
        (void)node;
        (void)column;
        (void)role;
        return {};
    }
    // The commit id right-aligned beside left-aligned text.
    static QVariant idColumnAlignment(int column) {
        return int((column == col_commit_id ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }

    KsScmApp *scm_app;
    Contents m_contents;

private:
    QBrush m_tag_brush;
    mutable std::optional<QTimeZone> m_local_zone;
};

// The log-history debug switch of the application, if it has one.
KsDebugOption *ksLogHistoryDebug(KsApp *app);
