#pragma once
// What the main window shows of a project, to hold against what the version
// control tool says: the folders of its tree and the file rows of its table
// with their letters.
#include "shell/ks_scm_table_model.h"

#include <QModelIndex>
#include <QSet>
#include <QStandardItemModel>
#include <QStringList>

#include <functional>

namespace ks_test {

// The folders below the project's row of the tree, as paths from the
// project's root, sorted.
inline QStringList shownFolders(const QStandardItemModel &tree, const QModelIndex &project_row) {
    QStringList out;
    std::function<void(const QModelIndex &, const QString &)> walk = [&](const QModelIndex &parent,
                                                                         const QString &prefix) {
        for (int row = 0; row < tree.rowCount(parent); ++row) {
            const QModelIndex child = tree.index(row, 0, parent);
            const QString path = prefix + child.data().toString();
            out << path;
            walk(child, path + u'/');
        }
    };
    walk(project_row, {});
    out.sort();
    return out;
}

// The file rows the table holds (folders left out), sorted, each as
// "<staged>|<other> <name>" with the letters the table shows, or as
// "? <name>" for a file that is not under version control.
inline QStringList shownFileRows(const KsScmTableModel &table) {
    QStringList out;
    for (int row = 0; row < table.rowCount(); ++row) {
        const KsScmTableEntry &entry = table.entryAt(row);
        if (entry.isDir())
            continue;
        const QString letters = entry.isUncontrolled() ? QStringLiteral("?")
                                                       : entry.stagedAsString() + u'|' + entry.statusAsString();
        out << letters + u' ' + entry.name;
    }
    out.sort();
    return out;
}

// Every folder that holds one of the paths (relative, '/'-separated), at
// every level, sorted.
inline QStringList foldersOf(const QStringList &paths) {
    QSet<QString> folders;
    for (const QString &path : paths)
        for (qsizetype slash = path.indexOf(u'/'); slash > 0; slash = path.indexOf(u'/', slash + 1))
            folders.insert(path.left(slash));
    QStringList out(folders.begin(), folders.end());
    out.sort();
    return out;
}

}  // namespace ks_test
