#pragma once
// The steps every backend's project takes the same way around its own scan:
// the scan context, the empty first scan, the rescan of a folder that may be
// gone, and the project's debug switch.

#include "shell/ks_scm_tree_node.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

#include <QFileInfo>

#include <memory>
#include <utility>

// A line of a debug switch, when it is on.
inline void ksScmDebugLine(const KsDebugOption *option, const QString &msg) {
    if (option && option->isEnabled())
        (*option)(msg);
}

// Project is the backend's project class, Scan its scan and Node the node
// of its trees.
template <typename Project, typename Scan, typename Node>
class KsScmProjectBase : public ScmProject {
public:
    using Context = KsScmScanContext<Project>;
    using ContextPtr = std::shared_ptr<const Context>;

    using ScmProject::ScmProject;

    void debug(const QString &msg) const { ksScmDebugLine(debugOption(), msg); }

protected:
    // The project's own switch (its PROJECT one), or null.
    virtual const KsDebugOption *debugOption() const = 0;
    // Roots named as the project and nothing in them.
    virtual std::shared_ptr<Scan> emptyScan() const = 0;

    // The context is made once the project is shared; every scan's nodes
    // hold it.
    ScmProjectScanPtr initialScan() final {
        auto context = std::make_shared<Context>();
        context->project = shared_from_this();
        context->project_path = projectPath();
        context->project_name = projectName();
        m_context = std::move(context);
        return emptyScan();
    }

    // A root of a new scan; storage is what the backend's nodes take
    // between the context and the name.
    template <typename... Storage>
    std::shared_ptr<Node> newRoot(const Storage &...storage) const {
        return std::make_shared<Node>(m_context, storage..., projectName(), QStringLiteral("."));
    }
    // The scan's roots, in its typed fields and in the shell's.
    static void setRoots(ScmProjectScan &scan, std::shared_ptr<const Node> &typed_tree, std::shared_ptr<Node> tree) {
        typed_tree = tree;
        scan.tree = std::move(tree);
    }
    static void setRoots(ScmProjectScan &scan, std::shared_ptr<const Node> &typed_tree, std::shared_ptr<Node> tree,
                         std::shared_ptr<const Node> &typed_flat, std::shared_ptr<Node> flat) {
        setRoots(scan, typed_tree, std::move(tree));
        typed_flat = flat;
        scan.flat_tree = std::move(flat);
    }

    // The start of a rescan: calculate's scan, or, when the project folder
    // is gone, an empty one after saying so, which keep fills with what
    // the backend keeps of the last scan. The caller publishes it. A
    // failure of the tool marks the project before it leaves; a cancel or
    // a fault of the code does not.
    template <typename Calculate, typename Keep>
    std::shared_ptr<Scan> rescan(const QString &tree_leaf, Calculate &&calculate, Keep &&keep) {
        debug(ksFormat("updateState( %r ) repo=%s", tree_leaf, projectPath()));
        if (QFileInfo(projectPath()).isDir()) {
            try {
                std::shared_ptr<Scan> scan = calculate();
                setLastScanFailed(false);
                return scan;
            } catch (const KsCancelledError &) {
                throw;
            } catch (const KsAssertionError &) {
                throw;
            } catch (const KsError &) {
                setLastScanFailed(true);
                throw;
            }
        }
        ksLog().error(ksFormatNamed(T_("Project %(name)s folder %(folder)s has been deleted"),
                                    {{QStringLiteral("name"), ksFmtValue(projectName())},
                                     {QStringLiteral("folder"), ksFmtValue(projectPath())}}));
        std::shared_ptr<Scan> scan = emptyScan();
        keep(*scan);
        return scan;
    }
    template <typename Calculate>
    std::shared_ptr<Scan> rescan(const QString &tree_leaf, Calculate &&calculate) {
        return rescan(tree_leaf, std::forward<Calculate>(calculate), [](Scan &) {});
    }

    ContextPtr m_context;
};
