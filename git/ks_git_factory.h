#pragma once
// The git backend's entry into the shell: the factory, its registration
// with the backend registry, and the URL schemes of the git remotes.

#include "shell/ks_scm_backend_factory.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The URL schemes of clone URLs.
const QStringList &ksGitAllSupportedSchemes();
// The URL schemes of a project's remotes: those, and file:// for a
// repository on this machine (a remote may also be a path, or scp-like).
const QStringList &ksGitRemoteSchemes();

struct KsGitBackendParts;
extern template class KsScmBackendFactory<KsGitBackendParts>;

class KsGitFactory : public KsScmBackendFactory<KsGitBackendParts> {
public:
    // Added to the environment of every git command of the projects, inits
    // and clones the components make (tests isolate the configuration here).
    QMap<QString, QString> project_environment;

    QStringList extraLoggers() const override;
    bool optionParse(QStringList &args) override;
    bool extraDebugEnabled() const override { return m_debug; }
    void setupAppDebug() override;
    QString notAWorkingCopy(const QString &folder) const override;

private:
    bool m_debug = false;
};

// Registers the git factory with the shell's backend registry.
void ksRegisterGitBackend();
