#pragma once
// The Mercurial backend's entry into the shell: the factory and its
// registration with the backend registry.

#include "shell/ks_scm_backend_factory.h"

#include <QMap>
#include <QString>

struct KsHgBackendParts;
extern template class KsScmBackendFactory<KsHgBackendParts>;

class KsHgFactory : public KsScmBackendFactory<KsHgBackendParts> {
public:
    // Added to the environment of every hg server of the projects, inits and
    // clones the components make (tests isolate the configuration here).
    QMap<QString, QString> project_environment;
};

// Registers the Mercurial factory with the shell's backend registry.
void ksRegisterHgBackend();
