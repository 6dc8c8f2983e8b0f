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

private:
    double m_spacing_scale;
};
