#pragma once
// The comparison behind a side-by-side window, on a thread of its own: the
// worker may be held by an operation for minutes, and a large comparison
// would hold the worker in turn. The pane lines come to the GUI thread slice
// by slice through the GUI runner; once stopped, the thread ends at its next
// step and nothing more arrives.

#include "textviews/ks_diff_processor.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

class DiffSideBySideLoad {
public:
    using Slices = std::pair<DiffPaneSlice, DiffPaneSlice>;
    // Both called on the GUI thread, in order: slices, then ended once.
    struct Receiver {
        std::function<void(Slices &)> slices;
        std::function<void()> ended;
    };

    // A slice is taken when this many pane lines or bytes of text are
    // gathered: small enough to write between two turns of the event loop.
    static constexpr int slice_lines = 500;
    static constexpr long slice_bytes = 32 * 1024;

    // Starts at once, a long line in rows of row_columns columns. Without
    // the GUI runner (no application) it compares before it returns,
    // handing the slices over as they come.
    DiffSideBySideLoad(QStringList left, QStringList right, int row_columns, Receiver receiver);
    ~DiffSideBySideLoad();
    DiffSideBySideLoad(const DiffSideBySideLoad &) = delete;
    DiffSideBySideLoad &operator=(const DiffSideBySideLoad &) = delete;

    // From the GUI thread: nothing reaches the receiver any more.
    void stop();

    // Lets tests hold a comparison: called on its thread after each slice
    // it hands over.
    static inline std::function<void()> slice_hook;
    // Comparisons whose thread has not ended yet.
    static int running();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
