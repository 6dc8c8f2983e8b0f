/*
 * Sets up a table's fixed row height from its font and measures header titles, so that a column's
 * starting width can be raised to fit its title.
 */
#include "foundation/ks_table_view.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>

KsTableView::KsTableView(QWidget *parent, double spacing_scale, bool alternate_row_shading)
    : QTableView(parent), m_spacing_scale(spacing_scale) {
    setAlternatingRowColors(alternate_row_shading);
    setShowGrid(false);
    setWordWrap(false);
    QHeaderView *rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    const int height = rowHeightForFont();
    // The style's minimum would otherwise win over small scales.
    rows->setMinimumSectionSize(height);
    rows->setDefaultSectionSize(height);
}

// The fraction is cut off: a line spacing of 17 at scale 1.4 gives 23.8, so 23.
int KsTableView::rowHeightForFont() const { return int(fontMetrics().lineSpacing() * m_spacing_scale); }

int KsTableView::columnTitleWidth(int column) const {
    const QAbstractItemModel *shown = model();
    // With 0 here, setColumnStartWidth keeps the caller's width unwidened, so the model has to be
    // set before it is called.
    if (!shown || column < 0 || column >= shown->columnCount())
        return 0;
    QHeaderView *header = horizontalHeader();
    // A style sheet's font reaches the header only when it is polished.
    header->ensurePolished();
    QStyleOptionHeader opt;
    opt.initFrom(header);
    opt.orientation = Qt::Horizontal;
    opt.section = column;
    opt.text = shown->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const QVariant font_value = shown->headerData(column, Qt::Horizontal, Qt::FontRole);
    QFont font = font_value.canConvert<QFont>() ? font_value.value<QFont>() : header->font();
    // Bold even while unselected, so a later selection does not outgrow the width.
    font.setBold(true);
    opt.fontMetrics = QFontMetrics(font);
    QSize size = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header);
    // Adds the title's height as the indicator's width, plus a margin: 80 by 20 with margin 4
    // becomes 104 wide.
    if (header->isSortIndicatorShown())
        size.rwidth() += size.height() + header->style()->pixelMetric(QStyle::PM_HeaderMargin, &opt, header);
    return size.width();
}

void KsTableView::setColumnStartWidth(int column, int width) {
    setColumnWidth(column, std::max(width, columnTitleWidth(column)));
}
