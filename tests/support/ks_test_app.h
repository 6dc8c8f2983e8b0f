#pragma once
// An SCM application with no backends and a hidden plain window, for test
// programs and benchmarks that need a real application object.

#include "shell/ks_scm_app.h"

#include <QStringList>
#include <QWidget>

class KsHeadlessScmApp : public KsScmApp {
public:
    KsHeadlessScmApp(int &argc, char **argv, const QStringList &args) : KsScmApp(argc, argv, {}, DeferStartUp{}) {
        startScmApp(args);
    }
    QWidget *createMainWindow() override {
        setAppStyles();
        auto *window = new QWidget;
        top_window = window;
        return window;
    }
};
