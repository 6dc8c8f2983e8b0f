/*
 * Creates a side operation while leaving the caller's current cancel token in force.
 */
#include "shell/ks_scm_side_operation.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_task.h"

std::shared_ptr<KsScmOperation> ksScmSideOperation(const KsScmUiWiring &wiring, QString what) {
    // Read before construction, so that whatever the constructor makes current can be undone.
    const KsCancelTokenPtr routine_token = ksCurrentCancelToken();
    auto operation = std::make_shared<KsScmOperation>(KsScmOperation::Side{}, wiring, std::move(what));
    // Outside a routine this does nothing.
    ksSetRunCancelToken(routine_token);
    return operation;
}
