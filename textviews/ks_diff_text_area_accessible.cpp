// The area offers its text to a screen reader as a read-only text edit does.
#include "textviews/ks_diff_text_area.h"

#include <QAccessibleWidget>

#include <algorithm>
#include <climits>

namespace {

// The area counts in qsizetype, the accessible interface in int. A value out of range goes to the
// nearer bound, so 3000000000 becomes 2147483647 rather than a negative offset.
int clampInt(qsizetype v) { return int(std::clamp<qsizetype>(v, 0, INT_MAX)); }

class KsDiffTextAreaAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit KsDiffTextAreaAccessible(KsDiffTextArea *area) : QAccessibleWidget(area, QAccessible::EditableText) {}

    // The cast holds because the constructor accepts only a KsDiffTextArea.
    KsDiffTextArea *area() const { return static_cast<KsDiffTextArea *>(widget()); }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.focusable = true;
        s.selectableText = true;
        return s;
    }
    // Qt asks for the text interface through this call. The cast to the second base comes before
    // the pointer turns into void *, since that base sits at another address than the first.
    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // There is at most one selection, at index 0. With another index or nothing selected, both
    // ends stay 0.
    void selection(int index, int *start, int *end) const override {
        *start = *end = 0;
        if (index == 0 && area()->selectionStart() < area()->selectionEnd()) {
            *start = clampInt(area()->selectionStart());
            *end = clampInt(area()->selectionEnd());
        }
    }
    int selectionCount() const override { return area()->selectionStart() < area()->selectionEnd() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Collapses the selection onto the cursor offset.
    void removeSelection(int index) override {
        if (index == 0)
            area()->setSelection(area()->cursorOffset(), area()->cursorOffset());
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0)
            area()->setSelection(start, end);
    }
    int cursorPosition() const override { return clampInt(area()->cursorOffset()); }
    void setCursorPosition(int position) override { area()->setSelection(position, position); }
    QString text(int start, int end) const override { return area()->textBetween(start, end); }
    int characterCount() const override { return clampInt(area()->characterCount()); }
    // The area's rectangle is relative to its viewport, while a screen reader needs screen
    // coordinates; offsetAtPoint maps the other way.
    QRect characterRect(int offset) const override {
        const QRectF rect = area()->characterRect(offset);
        return QRect(area()->viewport()->mapToGlobal(rect.topLeft().toPoint()), rect.size().toSize());
    }
    int offsetAtPoint(const QPoint &point) const override {
        return clampInt(area()->offsetAtPoint(area()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int end) override {
        Q_UNUSED(end);
        area()->scrollToOffset(start);
    }
    QString attributes(int offset, int *start, int *end) const override {
        *start = *end = offset;
        return {};
    }
};

}  // namespace

// Qt tries class names from the object's own up through its bases, so an object of a derived class
// gets here too. Another name yields null, which leaves the object to other factories.
QAccessibleInterface *ksAccessibleDiffTextArea(const QString &class_name, QObject *object) {
    if (class_name == QLatin1StringView(KsDiffTextArea::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new KsDiffTextAreaAccessible(static_cast<KsDiffTextArea *>(object));
    return nullptr;
}
