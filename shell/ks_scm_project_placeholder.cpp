/*
 * Answers for a configured project without reading its folder or running a tool. The create
 * functions gather a name, SCM type and path, and initialScan turns them into a scan with a single
 * root node that has no folders or files. Queries about file state get a blank state object
 * instead of null, while a request for a folder gets null. Project and node each hold their own
 * copies of the strings, so the node can still give its paths after the project is gone.
 */
#include "shell/ks_scm_project_placeholder.h"

#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QDir>

ScmProjectPlaceholder::ScmProjectPlaceholder(KsApp *app, std::shared_ptr<Project> prefs_project, QString name,
                                             QString scm_type, QString path)
    : ScmProject(std::move(prefs_project)),
      app(app),
      m_name(std::move(name)),
      m_scm_type(std::move(scm_type)),
      m_path(std::move(path)) {}

std::shared_ptr<ScmProjectPlaceholder> ScmProjectPlaceholder::create(KsApp *app, std::shared_ptr<Project> prefs_project,
                                                                     QString name, QString scm_type, QString path) {
    return ksMakeScmProject<ScmProjectPlaceholder>(app, std::move(prefs_project), std::move(name), std::move(scm_type),
                                                   std::move(path));
}

std::shared_ptr<ScmProjectPlaceholder> ScmProjectPlaceholder::create(KsApp *app,
                                                                     const std::shared_ptr<Project> &prefs_project) {
    Q_ASSERT(prefs_project);
    // An unset SCM type or path becomes an empty string.
    return create(app, prefs_project, prefs_project->name, prefs_project->scm_type.value_or(QString()),
                  prefs_project->path.value_or(QString()));
}

QString ScmProjectPlaceholder::getBranchName() { return T_("-unknown-"); }

KsScmFileStatePtr ScmProjectPlaceholder::getFileState(const QString &path) const {
    // Callers ask only after hasFileState; answer a blank state rather than fail.
    ksLog().warning(ksFormat("Placeholder project %s has no state for %r", m_name, path));
    return std::make_shared<KsScmBlankFileState>();
}

std::shared_ptr<ScmProject> ScmProjectPlaceholder::newInstance() {
    // Passes on the strings stored at construction, so later edits to the record do not show in
    // the new instance.
    return create(app, prefs_project, m_name, m_scm_type, m_path);
}

ScmProjectScanPtr ScmProjectPlaceholder::initialScan() {
    auto scan = std::make_shared<ScmProjectScan>();
    // weak_from_this gives an empty pointer until a shared_ptr owns the project, so this must not
    // run from the constructor. The weak link also keeps the node from prolonging the project's
    // life.
    scan->tree = std::make_shared<ScmProjectPlaceholderTreeNode>(weak_from_this(), m_name, QStringLiteral("."), m_path);
    return scan;
}

ScmProjectPlaceholderTreeNode::ScmProjectPlaceholderTreeNode(std::weak_ptr<ScmProject> project, QString name,
                                                             QString relative_path, QString project_path)
    : m_project(std::move(project)),
      m_name(std::move(name)),
      m_relative_path(std::move(relative_path)),
      m_project_path(std::move(project_path)) {}

QString ScmProjectPlaceholderTreeNode::absolutePath() const {
    // The root's "." would otherwise end up in the path: for /w/p, "." gives /w/p and "a" gives
    // /w/p/a.
    if (m_relative_path == u".")
        return m_project_path;
    return QDir(m_project_path).filePath(m_relative_path);
}

ScmProjectTreeNodePtr ScmProjectPlaceholderTreeNode::getFolder(const QString &name) const {
    ksLog().warning(ksFormat("Placeholder project %s has no folder %r", m_name, name));
    return {};
}

KsScmFileStatePtr ScmProjectPlaceholderTreeNode::getStatusEntry(const QString &name) const {
    (void)name;
    return std::make_shared<KsScmBlankFileState>();
}
