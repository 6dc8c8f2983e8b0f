#pragma once
// Records what reaches the application's log while it is alive. Lines
// logged from another thread arrive through the event loop.

#include "foundation/ks_logging.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class KsLogCapture {
public:
    KsLogCapture() : m_handler(std::make_shared<Handler>()) { ksLog().addHandler(m_handler); }
    ~KsLogCapture() { ksLog().removeHandler(m_handler.get()); }
    KsLogCapture(const KsLogCapture &) = delete;
    KsLogCapture &operator=(const KsLogCapture &) = delete;

    // The messages at exactly this level, in order.
    QStringList at(KsLogLevel level) const {
        QStringList out;
        std::lock_guard lock(m_handler->mutex);
        for (const auto &[l, message] : m_handler->records)
            if (l == int(level))
                out << message;
        return out;
    }
    QStringList all() const {
        QStringList out;
        std::lock_guard lock(m_handler->mutex);
        for (const auto &record : m_handler->records)
            out << record.second;
        return out;
    }
    bool contains(const QString &text) const { return all().join(u'\n').contains(text); }

private:
    struct Handler : KsLogHandler {
        mutable std::mutex mutex;
        std::vector<std::pair<int, QString>> records;
        void emitRecord(const KsLogRecord &record) override {
            std::lock_guard lock(mutex);
            records.emplace_back(record.level, record.message);
        }
    };
    std::shared_ptr<Handler> m_handler;
};
