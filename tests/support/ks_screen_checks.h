#pragma once
// Checks of what a user sees on the screen, shared by the window tests.

#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStringList>
#include <QTableView>

#include <string>

namespace ks_test {

// The titles of the shown columns whose header section is too narrow for
// the title: narrower than the header's own size hint (bold title, margins,
// sort indicator), or than the bold title's advance by itself; joined
// with ", ", empty when every title fits.
inline std::string clippedColumnTitles(QTableView *view) {
    QStringList clipped;
    QHeaderView *header = view->horizontalHeader();
    const QAbstractItemModel *model = view->model();
    if (!model)
        return "no model";
    QFont bold = header->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    for (int col = 0; col < model->columnCount(); ++col) {
        if (header->isSectionHidden(col))
            continue;
        const QString title = model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
        const int width = header->sectionSize(col);
        if (width < header->sectionSizeHint(col) || width <= metrics.horizontalAdvance(title))
            clipped.append(title);
    }
    return clipped.join(QStringLiteral(", ")).toStdString();
}

}  // namespace ks_test
