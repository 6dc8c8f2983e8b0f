#pragma once
// A backend whose only preference is its tool's program: the record that
// holds it, the record's place in the scheme and in the application's
// preferences, and the tab that edits it. Each backend keeps its own record
// class (so that child<T> tells the backends apart), element name and texts.

#include "shell/ks_scm_program_tab.h"

#include "foundation/ks_xmlscheme.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>

class KsApp;

class KsScmProgramRecord : public PreferencesNode {
public:
    KsScmProgramRecord() = default;
    explicit KsScmProgramRecord(std::optional<QString> program_) : program(std::move(program_)) {}

    std::optional<QString> program;  // a path; none: the tool on the search path
    KS_PREF_NODE(KsScmProgramRecord)
};

// The program as a path; empty when it is not found. A name with a folder
// part is looked for at that place only, a plain name on the search path.
QString ksScmFoundProgram(const QString &program);

// The element `name` under the preferences root, made by Record.
template <class Record>
void ksScmAddProgramRecord(SchemeNode &scheme_root, const QString &name) {
    scheme_root.addSchemeChild(SchemeNode::make(ksFactory<Record>(), name));
}

// The record of the application's preferences; made there when missing.
template <class Record>
std::shared_ptr<Record> ksScmProgramRecordOf(PreferencesNode &prefs, const QString &name) {
    auto record = prefs.child<Record>(name);
    if (!record) {
        record = std::make_shared<Record>();
        prefs.setChildNode(name, record);
    }
    return record;
}

// The tab over a backend's record; it edits the record it was made with.
template <class Record>
class KsScmProgramRecordTab : public KsScmProgramTab {
public:
    KsScmProgramRecordTab(KsApp *app, std::shared_ptr<Record> record, const QString &tab_name, const QString &row_label,
                          const QString &shown_default)
        : KsScmProgramTab(app, tab_name, row_label, record->program, shown_default), prefs(std::move(record)) {}

    std::shared_ptr<Record> prefs;
};
