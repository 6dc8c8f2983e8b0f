#pragma once
// The base of every table view: no grid, no word wrap, rows of a fixed
// height the user cannot drag, by default shaded alternately and 1.4 line
// spacings high.

#include <QTableView>

class KsTableView : public QTableView {
    Q_OBJECT
public:
    explicit KsTableView(QWidget *parent = nullptr, double spacing_scale = 1.4, bool alternate_row_shading = true);

    // The row height for the view's current font.
    int rowHeightForFont() const;

    // The width the column's header needs to show its whole title: the
    // header draws the titles of selected columns in bold, and keeps room
    // for the sort indicator. Measured whether or not the column is hidden.
    int columnTitleWidth(int column) const;
    // A starting width, widened where the title would not fit in it.
    void setColumnStartWidth(int column, int width);

private:
    double m_spacing_scale;
};
