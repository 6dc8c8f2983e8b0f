#pragma once
// The walk of a working copy's folder tree for the status scans.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

struct KsTreeWalkOptions {
    // The root's entry of this name is neither listed nor walked ("" for
    // none); with only_as_folder, only when it is a folder and not a link.
    QByteArray skip_top_name;
    bool skip_top_only_as_folder = false;
    // A link to a folder is walked only when it leads to a folder inside
    // the root; one that leads out is listed and not walked.
    bool stay_inside = false;
    // Every link is listed as a file and never walked, as a tool that
    // tracks the link itself sees it.
    bool links_as_files = false;
    // Only the links to folders this says yes to (given the link's path
    // relative to the root) are listed as files and not walked: those the
    // tool tracks. Asked once per such link, in the walk's order.
    std::function<bool(QByteArrayView path)> link_as_file;
    // A folder below the root that cannot be listed is skipped rather
    // than failing the walk.
    bool skip_unlistable = false;
};

// Walks every entry below root, hidden ones included. Symbolic links to
// folders are followed; a link back to a folder already on the way down is
// listed but not walked again, so a loop ends. on_entry gets the path of
// the entry's folder (empty for the root; the same text for every entry of
// one folder) and the entry's path, both relative to root as the file
// system's bytes and valid during the call only, and whether the entry is a
// folder (a link counts as what it leads to; a broken one is a file).
// Throws KsError when the root, or with the options' leave any folder,
// cannot be listed.
using KsTreeWalkCallback = std::function<void(QByteArrayView folder, QByteArrayView path, bool is_folder)>;
void ksWalkTree(const QString &root, const KsTreeWalkOptions &options, const KsTreeWalkCallback &on_entry);
