#pragma once
// The annotate window: a file's lines with the commit that last changed each
// (id, author, date), and the full message of the selected line's commit.
// The backend's components fill its menus and tool bars through a small hook.

#include "textviews/ks_annotate_node.h"

#include "foundation/ks_main_window.h"
#include "foundation/ks_table_view.h"
#include "foundation/ks_tracked_modeless.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QItemSelection>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QSplitter;
class KsAnnotateView;

// What the window asks of the backend's components object. The window calls
// these in its constructor, in declaration order; the components may keep
// the window and the menu for its life.
class KsAnnotateComponents {
public:
    virtual ~KsAnnotateComponents() = default;
    // Binds to the application's top window (status texts and progress go
    // there) and to this window, which has no file table.
    virtual void bindWindow(KsAnnotateView &window) = 0;
    // Entries are added with the window's _addMenu, _addToolBar and _addTool.
    virtual void setupMenuBar(KsAnnotateView &window, QMenuBar *menu_bar) = 0;
    virtual void setupToolBarAtRight(KsAnnotateView &window) = 0;
    // The line table never asks for a context menu, so this one is not shown.
    virtual void setupTableContextMenu(KsAnnotateView &window, QMenu *menu) = 0;
};

// Local time, "%Y-%m-%d %H:%M:%S".
using KsAnnotateDateFormatter = std::function<QString(const QDateTime &)>;

class KsAnnotateModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int col_revision = 0;
    static constexpr int col_author = 1;
    static constexpr int col_date = 2;
    static constexpr int col_line_num = 3;
    static constexpr int col_line_text = 4;
    static constexpr std::array<const char *, 5> column_titles{"Revision", "Author", "Date", "Line", "Text"};

    // Without a formatter dates are shown through the platform's local zone.
    explicit KsAnnotateModel(KsApp *app, KsAnnotateDateFormatter format_datetime = {}, QObject *parent = nullptr);

    void loadAnnotationForFile(std::vector<KsAnnotateLine> all_annotation_nodes,
                               KsAnnotateCommitLogMap all_commit_log_nodes);
    const KsAnnotateLine &annotationNode(int row) const { return all_annotation_nodes.at(size_t(row)); }
    // Null when the map has no node for the id.
    KsAnnotateCommitLogPtr annotationLogNode(const QString &log_id) const { return all_commit_log_nodes.value(log_id); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    KsApp *app;
    std::vector<KsAnnotateLine> all_annotation_nodes;
    KsAnnotateCommitLogMap all_commit_log_nodes;
    QFont fixed_font;

private:
    QString cellText(const KsAnnotateLine &line, int column) const;
    KsAnnotateDateFormatter m_format_datetime;
};

class KsAnnotateTableView : public KsTableView {
    Q_OBJECT
public:
    explicit KsAnnotateTableView(KsAnnotateView *host);

protected:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    KsAnnotateView *m_host;
    KsDebugOption *m_debug_log;
};

class KsAnnotateView : public KsTrackedWindow<KsMainWindow> {
    Q_OBJECT
public:
    // ui_component may be null: a window without backend entries.
    KsAnnotateView(KsApp *app, std::unique_ptr<KsAnnotateComponents> ui_component, const QString &title,
                   KsAnnotateDateFormatter format_datetime = {});
    ~KsAnnotateView() override;

    KsTask<void> completeInit() override;

    // No backend's own type is active here, so their type-bound enablers
    // are off.
    bool isScmTypeActive(const QString &scm_type) const { return scm_type.isEmpty(); }
    void updateActionEnabledStates() { updateEnableStates(); }

    // Lines in file order; the map holds the commits by log id.
    void showAnnotationForFile(std::vector<KsAnnotateLine> all_annotation_nodes,
                               KsAnnotateCommitLogMap all_commit_log_nodes);
    // Called by the line table after every selection change.
    void selectionChangedAnnotation();

    std::unique_ptr<KsAnnotateComponents> ui_component;
    KsAnnotateModel *annotate_model;
    KsAnnotateTableView *annotate_table;
    QPlainTextEdit *commit_message;
    QSplitter *v_split;
    // Rows of the current selection's lines; none before the first change.
    std::optional<std::vector<int>> current_annotations;
    QMenu *table_context_menu;

private:
    bool m_built = false;
};
