#pragma once
// What the files of the Subversion actions share inside svn/: the project
// behind a row, texts with named placeholders, and a client call whose
// failure is logged.

#include "svn/ks_svn_project.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_on_worker.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_format.h"
#include "foundation/ks_task.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <map>
#include <optional>
#include <utility>

namespace ks_svn_actions {

using Exec = KsScmTableView::ExecuteHandler;

inline SvnProjectPtr svnOf(const ScmProjectPtr &p) { return std::dynamic_pointer_cast<SvnProject>(p); }

inline QString named(const QString &format, std::initializer_list<std::pair<const char *, KsFmtValue>> values) {
    std::map<QString, KsFmtValue> map;
    for (const auto &[k, v] : values)
        map.emplace(QString::fromUtf8(k), v);
    return ksFormatNamed(format, map);
}

// Runs one client call: its failure is logged against the project, under
// msg when one is given, and ends only that call. False after a failure.
template <typename F>
bool logClientFailure(const SvnProject &project, F &&call, const std::optional<QString> &msg = std::nullopt) {
    try {
        call();
        return true;
    } catch (const KsSvnError &e) {
        project.logClientError(e, msg);
        return false;
    }
}

// Whether the window that hosts the actions is still open after a switch:
// the actions go with it. A host without a widget (a stand-in) stays.
class HostCheck {
public:
    explicit HostCheck(QWidget *host) : m_host(host), m_had_host(host != nullptr) {}
    bool alive() const { return !m_had_host || m_host; }

private:
    QPointer<QWidget> m_host;
    bool m_had_host;
};

inline KsTask<void> nothing() { co_return; }

}  // namespace ks_svn_actions
