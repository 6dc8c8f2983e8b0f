#pragma once
// The letters of working-copy status kinds and the types of notify actions,
// and the compact status code of the file table's Status column.

#include "svn/ks_svn_client.h"

#include <QChar>
#include <QString>

#include <map>
#include <optional>

// Status kind to its one-character letter (a blank for none, normal and
// unversioned).
const std::map<KsSvnWcStatus, QChar> &wc_status_kind_map();
// Every notify action of the library by value: its name and its type letter
// (none: not logged, unless the action is logged in words). The library's
// name is for the table's readers, never the log's.
struct KsSvnNotifyType {
    const char *name;
    std::optional<QChar> type;
    // What the log says before the path, for an action with no letter.
    const char *words = nullptr;
};
const std::map<int, KsSvnNotifyType> &wc_notify_type_map();

// The action's type: a letter, none, or for an action outside the table
// of letters the words the log shows for it.
std::optional<QString> wcNotifyTypeLookup(int action);
// The action's name, as the library calls it ("update_update").
QString wcNotifyActionName(int action);
// The library's notify action value of a name; -1 when unknown.
int wcNotifyActionValue(const char *name);

// The compact status code of an entry; "" without one.
QString svnStatusFormat(const KsSvnStatusEntry *state);
