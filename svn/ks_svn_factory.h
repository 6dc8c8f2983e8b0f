#pragma once
// The Subversion backend's entry into the shell: the factory and its maker
// for the backend registry.

#include "svn/ks_svn_project.h"

#include "shell/ks_scm_backend_factory.h"

#include <memory>

struct KsSvnBackendParts;
extern template class KsScmBackendFactory<KsSvnBackendParts>;

class KsSvnFactory : public KsScmBackendFactory<KsSvnBackendParts> {
public:
    // How the projects of every window set up their clients; tests give a
    // private configuration folder.
    KsSvnProjectSetup project_setup;
};

// Makes the factory once the client library's module is found; the
// registry's maker for "svn".
std::shared_ptr<KsScmFactoryABC> ksMakeSvnFactory();
