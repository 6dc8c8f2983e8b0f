#pragma once
// The side-by-side diff window: the old text on the left, the new one on the
// right, changed lines word by word, runs of equal lines folded, and change
// navigation by tool bar and keys with a counter in the status bar.

#include "foundation/ks_main_window.h"
#include "foundation/ks_tracked_modeless.h"
#include "textviews/ks_diff_processor.h"
#include "textviews/ks_diff_side_by_side_load.h"
#include "textviews/ks_diff_side_by_side_panes.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QSplitter;
class QTimer;
class QToolBar;

// Whether this build has the side-by-side window (it needs the editor
// widget); without it diffs are shown unified.
bool ksHaveSideBySide();

class DiffSideBySideView : public KsTrackedWindow<KsMainWindow> {
    Q_OBJECT
public:
    // Starts comparing the texts off the GUI thread; the caller shows the
    // window, which fills while it answers. Lines may still carry their
    // line ends.
    DiffSideBySideView(const QString &title, const QStringList &file_left, const QString &header_left,
                       const QStringList &file_right, const QString &header_right, QWidget *parent = nullptr);
    ~DiffSideBySideView() override;

    // Every line is in the panes, folded, with the first change shown.
    bool isLoaded() const { return m_loaded; }

    void actionDiffNext();
    void actionDiffPrev();
    void actionToggleWhiteSpace();
    void actionFoldsExpand();
    void actionFoldsCollapse();
    bool enablerAlways() const { return true; }
    bool enablerFoldsExpand() const { return true; }
    bool enablerFoldsCollapsed() const { return true; }
    bool enablerDiffPrev() const { return true; }
    bool enablerDiffNext() const { return true; }

    // The text of a key press: runs its command and answers true, or false
    // for a key the window has no command for.
    bool processKeyHandler(const QString &key);
    void setChangeCounts(std::optional<int> current_change_number, std::optional<int> total_change_number = {});
    void showAllFolds(bool show);

    void setupToolBar() override;
    void setupStatusBar(QStatusBar *status_bar) override;

    QToolBar *tool_bar_diff = nullptr;
    QLabel *status_message = nullptr;
    QLabel *status_bar_key_field = nullptr;
    int current_change_number = 0;
    int total_change_number = 0;
    QSplitter *splitter = nullptr;
    DiffWidget *panel_left = nullptr;
    DiffWidget *panel_right = nullptr;
    std::unique_ptr<DiffProcessor> processor;
    // The comparison, until it has ended or the window is closed.
    std::unique_ptr<DiffSideBySideLoad> diff;
    // Each step of the construction after the window base and its time in
    // nanoseconds, in order: where the opening time goes.
    std::vector<std::pair<const char *, qint64>> build_split;

signals:
    void loaded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void alignPanes();
    void receiveSlices(DiffSideBySideLoad::Slices &slices);
    void comparisonEnded();
    // Writes for a moment, then lets the event loop turn.
    void writeSlices();
    void endLoad();
    void stopLoad();
    void reserveRoom(const QStringList &file_left, const QStringList &file_right, int row_columns);
    int topDocLine() const;

    DiffSideBySideColours m_colours;
    // The texts until they are compared.
    std::optional<std::pair<QStringList, QStringList>> m_files;
    std::deque<DiffSideBySideLoad::Slices> m_slices;
    // Room the editors are still to take, the last first.
    std::vector<std::pair<KsScintilla *, qsizetype>> m_room;
    // The fold lines of the text written, of each side, and how many of
    // them the panes have.
    std::vector<std::pair<int, bool>> m_fold_lines[2];
    std::size_t m_folds_written = 0;
    QTimer *m_writer = nullptr;
    bool m_compared = false;
    bool m_loaded = false;
    // What the fold commands last asked for: the runs written later follow.
    bool m_folds_shown = false;
    // The doc line at the top where the window last scrolled the panes; a
    // view the user has not moved since shows the current change again once
    // every line is in and folded, as it would have been shown with all of
    // them there.
    std::optional<int> m_view_line;
};
