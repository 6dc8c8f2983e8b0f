#include "foundation/ks_table_view.h"

#include <QHeaderView>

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

int KsTableView::rowHeightForFont() const { return int(fontMetrics().lineSpacing() * m_spacing_scale); }
