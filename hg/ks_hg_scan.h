#pragma once
// The walk of a Mercurial working copy for the status scan.

#include <QByteArray>
#include <QString>

#include <functional>

// Walks every entry below root, hidden ones included, except the root's own
// ".hg". A symbolic link to a folder is walked like a folder when it leads
// to a folder inside the working copy that is not already on the way down
// (so a loop ends); a link that leads out of the working copy is listed and
// not walked. on_entry gets the entry's path relative to root as the file
// system's bytes, and whether it is walked as a folder. Throws KsError when the root cannot be listed; a folder
// below it that vanishes or cannot be read is skipped.
void ksHgWalkWorkingCopy(const QString &root, const std::function<void(const QByteArray &path, bool is_folder)> &on_entry);
