#pragma once
// The arrangement of the menu screens' picture buttons: how many columns and
// rows of buttons fit into an area, with spacings that may grow (up to four
// times the nominal spacing) or shrink (down to a quarter of it), every row
// and the block of rows centred, the buttons that do not fit left out.
#include <QMarginsF>
#include <QRectF>
#include <QSize>

#include <map>

namespace Shell {

class ButtonsGrid {
public:
    // The counts that fit along a length, each with its spacing.
    static std::map<int, int> FitCounts(int length, double itemSize, int spacing, double factor = 0.25);

    void SetButtonSize(const QSize& size) { buttonSize_ = size; }
    void SetButtonSpace(int space) { buttonSpace_ = space; }
    // Stores max(count, 1).
    void SetButtonCount(int count) { buttonCount_ = count < 1 ? 1 : count; }

    // Chooses columns, rows and spacings for an area of width x height less
    // the margins. An area below one pixel shows nothing.
    void Compute(double width, double height, const QMarginsF& margins = QMarginsF());
    // The place of the button with that index; empty beyond the visible count.
    QRectF ButtonRect(int index) const;

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    int VisibleCount() const { return visibleCount_; }
    int ColumnSpacing() const { return columnSpacing_; }
    int RowSpacing() const { return rowSpacing_; }
    int ButtonCount() const { return buttonCount_; }

private:
    QSize buttonSize_ = QSize(50, 50);
    int buttonSpace_ = 10;
    int buttonCount_ = 1;
    QRectF content_;
    int columns_ = 0;
    int rows_ = 0;
    int visibleCount_ = 0;
    int columnSpacing_ = -1;
    int rowSpacing_ = -1;
    double buttonWidth_ = -1.0;
    double buttonHeight_ = -1.0;
};

} // namespace Shell
