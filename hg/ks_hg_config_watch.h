#pragma once
// Tells when the configuration files a command server read may have
// changed, so that their stamps are looked at only then and not before
// every command: a change notification on each file and on the folder that
// holds it (for a file that is not there, on the nearest folder that is,
// for the name that would lead to it). Where no notification can be had,
// the answer is always "may have changed".

#include "hg/ks_hg_config_files.h"

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <vector>

class KsHgConfigWatch {
public:
    explicit KsHgConfigWatch(const std::vector<KsHgConfigStamp> &files);
    ~KsHgConfigWatch();
    KsHgConfigWatch(const KsHgConfigWatch &) = delete;
    KsHgConfigWatch &operator=(const KsHgConfigWatch &) = delete;

    // Whether a file of the set may have changed since the watch was made;
    // once true it stays true. Any thread.
    bool mayHaveChanged() const;

private:
    std::shared_ptr<std::atomic<bool>> m_changed;
    std::vector<quint64> m_interests;
};

// When a client looks at its configuration's stamps: when they may have
// changed (the program's way), before every command, or never; the
// benchmark compares the three.
enum class KsHgConfigLook { on_change, every_command, never };
void ksHgSetConfigLook(KsHgConfigLook look);
KsHgConfigLook ksHgConfigLook();
