#include "hg/ks_hg_scan.h"

#include "foundation/ks_tree_walk.h"

void ksHgWalkWorkingCopy(const QString &root,
                         const std::function<void(const QByteArray &path, bool is_folder)> &on_entry) {
    KsTreeWalkOptions options;
    options.skip_top_name = QByteArrayLiteral(".hg");
    options.stay_inside = true;
    options.links_as_files = true;
    options.skip_unlistable = true;
    ksWalkTree(root, options, [&](QByteArrayView, QByteArrayView path, bool is_folder) {
        on_entry(path.toByteArray(), is_folder);
    });
}
