#pragma once
// The side-by-side diff window: the old text on the left, the new one on the
// right, changed lines word by word, runs of equal lines folded, and change
// navigation by tool bar and keys with a counter in the status bar.

#include "foundation/ks_main_window.h"
#include "foundation/ks_tracked_modeless.h"
#include "textviews/ks_diff_engine.h"
#include "textviews/ks_diff_processor.h"
#include "textviews/ks_diff_side_by_side_panes.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QSplitter;
class QToolBar;

// Whether this build has the side-by-side window (it needs the editor
// widget); without it diffs are shown unified.
bool ksHaveSideBySide();

class DiffSideBySideView : public KsTrackedWindow<KsMainWindow> {
    Q_OBJECT
public:
    // Compares the texts while it is built; the caller shows the window.
    // Lines may still carry their line ends.
    DiffSideBySideView(const QString &title, const QStringList &file_left, const QString &header_left,
                       const QStringList &file_right, const QString &header_right, QWidget *parent = nullptr);
    ~DiffSideBySideView() override;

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
    std::unique_ptr<Difference> diff;
    // Each step of the construction after the window base and its time in
    // nanoseconds, in order: where the opening time goes.
    std::vector<std::pair<const char *, qint64>> build_split;

private:
    void alignPanes();

    DiffSideBySideColours m_colours;
};
