#include "svn/ks_svn_annotate.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_error.h"

namespace {

std::unique_ptr<KsMainWindowComponents> svnAnnotateComponents(KsScmApp *app) {
    KsScmFactoryABC *factory = app->getScmFactory(QStringLiteral("svn"));
    if (!factory)
        throw KsError(QStringLiteral("The Subversion backend is not loaded"));
    return std::make_unique<SvnAnnotateWindowComponents>(factory);
}

}  // namespace

KsSvnAnnotateView::KsSvnAnnotateView(KsScmApp *app, const QString &title)
    : KsScmAnnotateView(app, svnAnnotateComponents(app), title) {}
