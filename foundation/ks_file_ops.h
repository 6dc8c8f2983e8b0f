#pragma once
// File-system changes that must never lose what is already on disk.

#include <QString>

#include <optional>

// Renames from to to unless something of that name exists (a dangling link
// included); the test and the rename are one step where the system allows
// it, so a file made meanwhile is not overwritten either. Gives no value on
// success, else the reason.
std::optional<QString> ksRenameNoReplace(const QString &from, const QString &to);
