#pragma once
// The annotate window of Subversion files.

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_annotate_view.h"

class KsScmApp;

// No menus and no tool bars; its actions never see Subversion active.
class SvnAnnotateWindowComponents : public KsMainWindowComponents {
public:
    explicit SvnAnnotateWindowComponents(KsScmFactoryABC *factory)
        : KsMainWindowComponents(QStringLiteral("svn"), factory) {}
};

class KsSvnAnnotateView : public KsScmAnnotateView {
    Q_OBJECT
public:
    KsSvnAnnotateView(KsScmApp *app, const QString &title);
};
