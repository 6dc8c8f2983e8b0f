/*
 * Builds input fields parented to one owner and routes their change signals to a single callback.
 */
#include "shell/ks_scm_field_makers.h"

#include <QCheckBox>
#include <QLineEdit>

// The callback must not be empty, as the first change of a field calls it unchecked.
KsScmFieldMakers::KsScmFieldMakers(QWidget *owner, std::function<void()> changed)
    : m_owner(owner), m_changed(std::move(changed)) {}

KsCheckBoxLineEdit *KsScmFieldMakers::scmSpecificCheckBoxLineEdit(bool initial_enable, const QString &initial_value,
                                                                  bool case_blind, bool strip,
                                                                  std::unique_ptr<KsValidateLineEditValue> validator) {
    auto *ctrl =
        new KsCheckBoxLineEdit(initial_enable, initial_value, case_blind, strip, std::move(validator), m_owner);
    // The lambda holds this, not a copy of the callback, so this object must exist whenever a
    // field can still report a change.
    ctrl->changedConnect([this] { m_changed(); });
    return ctrl;
}

KsLineEdit *KsScmFieldMakers::scmSpecificLineEdit(const QString &initial_value, bool case_blind, bool strip,
                                                  std::unique_ptr<KsValidateLineEditValue> validator) {
    auto *ctrl = new KsLineEdit(initial_value, case_blind, strip, std::move(validator), m_owner);
    // Connected after construction, so the initial value does not run the callback. With m_owner
    // as context, the connection ends when the owner is destroyed.
    QObject::connect(ctrl, &QLineEdit::textChanged, m_owner, [this] { m_changed(); });
    return ctrl;
}

KsCheckBox *KsScmFieldMakers::scmSpecificCheckBox(const QString &title, bool initial_value) {
    auto *ctrl = new KsCheckBox(title, initial_value, m_owner);
    QObject::connect(ctrl, &QCheckBox::stateChanged, m_owner, [this] { m_changed(); });
    return ctrl;
}
