#pragma once
// An operation of no project (a read of a tool's version) that runs beside
// whatever routine starts it.

#include "shell/ks_scm_operation.h"

#include <QString>

#include <memory>

// Shown with Cancel and Esc like the others, while the routine that starts
// it keeps its own token. GUI thread; the read on the worker holds it and
// makes its token current.
std::shared_ptr<KsScmOperation> ksScmSideOperation(const KsScmUiWiring &wiring, QString what);
