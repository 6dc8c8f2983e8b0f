#pragma once
// The makers of the fields a backend puts in its rows, shared by the
// project settings dialog and the wizard pages: each change of a field runs
// the owner's re-evaluation (OK, or the page's completeness).

#include "foundation/ks_dialog.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

class KsScmFieldMakers {
public:
    KsCheckBoxLineEdit *scmSpecificCheckBoxLineEdit(bool initial_enable, const QString &initial_value,
                                                    bool case_blind = false, bool strip = true,
                                                    std::unique_ptr<KsValidateLineEditValue> validator = nullptr);
    KsLineEdit *scmSpecificLineEdit(const QString &initial_value, bool case_blind = false, bool strip = true,
                                    std::unique_ptr<KsValidateLineEditValue> validator = nullptr);
    KsCheckBox *scmSpecificCheckBox(const QString &title, bool initial_value);

protected:
    // owner parents the fields and holds the connections; changed runs on
    // every change of any of them.
    KsScmFieldMakers(QWidget *owner, std::function<void()> changed);
    ~KsScmFieldMakers() = default;
    KsScmFieldMakers(const KsScmFieldMakers &) = delete;
    KsScmFieldMakers &operator=(const KsScmFieldMakers &) = delete;

private:
    QWidget *m_owner;
    std::function<void()> m_changed;
};
