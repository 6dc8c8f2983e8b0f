#pragma once
// The walk of a Mercurial working copy for the status scan.

#include <QByteArray>
#include <QString>

#include <functional>

// Walks every entry below root, hidden ones included, except the root's own
// ".hg". A symbolic link is listed as a file and never walked, whatever it
// leads to: Mercurial tracks the link itself. on_entry gets the entry's
// path relative to root as the file system's bytes, and whether it is a
// folder. Throws KsError when the root cannot be listed; a folder below it
// that vanishes or cannot be read is skipped.
void ksHgWalkWorkingCopy(const QString &root,
                         const std::function<void(const QByteArray &path, bool is_folder)> &on_entry);
