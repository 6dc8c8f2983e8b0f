// Program entry: the SCM application handed to the main routine.
#include "foundation/ks_main.h"
#include "shell/ks_scm_app.h"
#if defined(KS_HAVE_GIT)
#include "git/ks_git_factory.h"
#endif
#if defined(KS_HAVE_HG)
#include "hg/ks_hg_factory.h"
#endif
#if defined(KS_HAVE_SVN)
#include "svn/ks_svn_factory.h"
#endif

int main(int argc, char **argv) {
    // Each backend library registers its factory maker here once it is part
    // of the build (ksRegisterScmBackend); the others report why they are
    // missing.
#if defined(KS_HAVE_GIT)
    ksRegisterGitBackend();
#endif
#if defined(KS_HAVE_HG)
    ksRegisterHgBackend();
#endif
#if defined(KS_HAVE_SVN)
    ksRegisterScmBackend(QStringLiteral("svn"), ksMakeSvnFactory);
#endif
    ks_main::main([](int &c, char **v, const QStringList &args) -> KsApp * { return new KsScmApp(c, v, args); }, argc,
                  argv);
}
