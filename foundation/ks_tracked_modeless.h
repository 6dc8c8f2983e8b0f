#pragma once
// Modeless top-level windows without a parent stay in one registry while
// they are open, so that the main window can close them all when it closes.

#include <QCloseEvent>
#include <QPointer>
#include <QWidget>

#include <map>
#include <type_traits>
#include <utility>

class KsTrackedModeless {
public:
    KsTrackedModeless(const KsTrackedModeless &) = delete;
    KsTrackedModeless &operator=(const KsTrackedModeless &) = delete;

    // Closes every registered window, in the order they were registered.
    static void closeAllWindows();
    static std::map<int, QPointer<QWidget>> allWindows() { return all_windows; }
    int trackedUid() const { return m_uid; }

protected:
    // Run after the window's Qt base has been built. Tracked windows are made
    // with new: once closed and out of the registry they are deleted later.
    explicit KsTrackedModeless(QWidget *window);
    virtual ~KsTrackedModeless();
    // The last part of a tracked window's close handling.
    void trackedCloseEvent(QCloseEvent *event);

private:
    void untrack();

    static inline int uid = 0;
    static inline std::map<int, QPointer<QWidget>> all_windows;
    QWidget *m_window;
    int m_uid;
    bool m_tracked = true;
};

// A tracked window over any Qt window class: its own close handling runs
// first, then it leaves the registry.
template <typename QtBase>
class KsTrackedWindow : public QtBase, public KsTrackedModeless {
public:
    template <typename... A>
    requires std::is_constructible_v<QtBase, A...>
    explicit KsTrackedWindow(A &&...args) : QtBase(std::forward<A>(args)...), KsTrackedModeless(this) {}

protected:
    void closeEvent(QCloseEvent *event) override {
        QtBase::closeEvent(event);
        trackedCloseEvent(event);
    }
};

// A plain top-level widget window, tracked from construction on.
class KsTrackedModelessQWidget : public KsTrackedWindow<QWidget> {
    Q_OBJECT
public:
    KsTrackedModelessQWidget();
};

// Same as KsTrackedModeless::closeAllWindows(). Inside an application
// object call that one: QApplication has a static of this name.
void closeAllWindows();
