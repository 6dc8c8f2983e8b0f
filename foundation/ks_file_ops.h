#pragma once
// File-system changes that must never lose what is already on disk.

#include <QString>

#include <optional>

// Renames from to to unless something of that name exists (a dangling link
// included); the test and the rename are one step where the system allows
// it, so a file made meanwhile is not overwritten either. Gives no value on
// success, else the reason.
std::optional<QString> ksRenameNoReplace(const QString &from, const QString &to);

// Why name cannot be a file's new name within its folder (empty, "." or
// "..", or holding a folder separator); no value when it can.
std::optional<QString> ksWhyNotANewName(const QString &name);

// The same for a rename of the folder-relative path to new_path, which
// must be a new name in path's own folder ("/" between folders).
std::optional<QString> ksWhyNotARenameInPlace(const QString &path, const QString &new_path);
