/*
 * Computes a centred grid of equal buttons for an area. Compute() asks FitCounts() once per axis
 * for the feasible counts and their spacings, then stores the pair whose product suits the button
 * count best. ButtonRect() works from that stored layout, so Compute() must run again after the
 * size, spacing or count changes.
 */
#include "shell/ButtonsGrid.h"

#include <algorithm>

namespace Shell {

// With 320 pixels, items of 50, spacing 10 and factor 0.25, spacings run from 2 to 40 and 322.5 /
// 52.5 allows up to 6 items: six get 20 / 5 = 4 between them, two get 40 instead of 220.
std::map<int, int> ButtonsGrid::FitCounts(int length, double itemSize, int spacing, double factor)
{
    std::map<int, int> counts;
    const double fitted = (length + spacing * factor) / (itemSize + spacing * factor);
    const int n = fitted > 0 && fitted < 1e6 ? int(fitted) : 0;
    if (n >= 1) {
        const int smallest = int(spacing * factor);
        const int largest = int(spacing / factor);
        for (int k = 1; k <= n; ++k) {
            int s = k == 1 ? 0 : int((length - k * int(itemSize)) / (k - 1));
            s = std::min(s, largest);
            if (s <= smallest)
                s = smallest;
            counts[k] = s;
        }
    }
    // Even a length too short for one item yields a count, so that Compute() finds an entry to
    // look up.
    if (counts.empty())
        counts[1] = 1;
    return counts;
}

void ButtonsGrid::Compute(double width, double height, const QMarginsF& margins)
{
    if (width < 1.0 || height < 1.0) {
        visibleCount_ = 0;
        return;
    }
    content_ = QRectF(0, 0, width, height).marginsRemoved(margins);
    buttonWidth_ = buttonSize_.width();
    buttonHeight_ = buttonSize_.height();
    const std::map<int, int> columns = FitCounts(int(content_.width()), buttonWidth_, buttonSpace_);
    const std::map<int, int> rows = FitCounts(int(content_.height()), buttonHeight_, buttonSpace_);
    bool first = true;
    int bestColumns = 1, bestRows = 1, best = 0;
    for (const auto& row : rows) {
        for (const auto& column : columns) {
            const int d = column.first * row.first - buttonCount_;
            bool take = first;
            if (!first) {
                const int b = best;
                // An exact fit wins, then the smallest surplus, then the smallest shortage; ties
                // keep the earlier pair, the one with fewer rows.
                take = (b < 0 && d < 0 && d > b) || (d > 0 && (b < 0 || (b > 0 && d < b))) || (d == 0 && b != 0);
            }
            if (take) {
                first = false;
                best = d;
                bestColumns = column.first;
                bestRows = row.first;
            }
        }
    }
    columns_ = bestColumns;
    rows_ = bestRows;
    columnSpacing_ = columns.at(bestColumns);
    rowSpacing_ = rows.at(bestRows);
    visibleCount_ = std::min(buttonCount_, columns_ * rows_);
}

QRectF ButtonsGrid::ButtonRect(int index) const
{
    if (index < 0 || index >= visibleCount_ || columns_ <= 0)
        return QRectF();
    const int row = index / columns_;
    const int column = index % columns_;
    int inRow = columns_;
    // The chosen surplus is less than a row, or one row fewer would have won, so the remainder is
    // what the last row holds.
    if (row + 1 >= rows_ && columns_ * rows_ > buttonCount_)
        inRow = buttonCount_ % columns_;
    const double rowWidth = (buttonWidth_ + columnSpacing_) * inRow - columnSpacing_;
    const double x = content_.x() + (content_.width() - rowWidth) * 0.5 + column * (columnSpacing_ + buttonWidth_);
    const int rowsUsed = std::min(rows_, (buttonCount_ + columns_ - 1) / columns_);
    const double blockHeight = (buttonHeight_ + rowSpacing_) * rowsUsed - rowSpacing_;
    const double y = content_.y() + (content_.height() - blockHeight) * 0.5 + row * (rowSpacing_ + buttonHeight_);
    return QRectF(x, y, buttonWidth_, buttonHeight_);
}

} // namespace Shell
