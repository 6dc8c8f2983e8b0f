/*
 * Compares folder nodes and answers path and tree queries from the scan published last. Each query
 * loads that scan once and holds it, so a rescan published meanwhile cannot change the answer
 * halfway.
 */
#include "shell/ks_scm_project.h"

bool ScmProjectTreeNode::isNotEqual(const ScmProjectTreeNode &other) const {
    if (relativePath() != other.relativePath())
        return true;
    auto mine = project();
    auto theirs = other.project();
    if (mine == theirs)
        return false;
    // A node whose project is gone equals nothing but itself.
    if (!mine || !theirs)
        return true;
    return mine->isNotEqual(*theirs);
}

bool ScmProject::hasFileState(const QString &path) const {
    auto current = scan();
    return current && current->all_file_states.contains(path);
}

KsScmFileStatePtr ScmProject::getFileState(const QString &path) const {
    auto current = scan();
    if (!current)
        return {};
    return current->all_file_states.value(path);
}

ScmProjectTreeNodePtr ScmProject::tree() const {
    auto current = scan();
    return current ? current->tree : nullptr;
}

ScmProjectTreeNodePtr ScmProject::flat_tree() const {
    auto current = scan();
    return current ? current->flat_tree : nullptr;
}

void ScmProject::publishScan(ScmProjectScanPtr scan) {
    // Stored before counting, so whoever sees the new count also finds this scan or a later one.
    m_scan.store(std::move(scan));
    ++m_scans_published;
}

QString ksScmJoinRelative(const QString &folder, const QString &name) {
    // Folder "." with a.txt gives a.txt, and src gives src/a.txt.
    if (folder.isEmpty() || folder == u".")
        return name;
    return folder + u'/' + name;
}
