/*
 * Rows are inserted ahead of a stretching filler that stays the last item, which packs them at the
 * top and is why the row count leaves one item out.
 */
#include "shell/RowList.h"

namespace Shell {

RowList::RowList(QGraphicsItem* parent)
    : GraphicsPanelPrimitive(Qt::Vertical, parent)
{
    filler_ = new GraphicsPlaceHolderPrimitive(this);
    AddItem(filler_, StretchExpanding);
}

void RowList::AddRow(QGraphicsTarnWidget* row)
{
    if (!row)
        return;
    InsertItem(RowCount(), row, StretchMinimal);
    // The row that was last until now must lose its 2; three rows end up with 1, 0, 2.
    MarkRowPositions();
    DoLayout();
}

int RowList::RowCount() const
{
    return filler_ ? Count() - 1 : Count();
}

QGraphicsTarnWidget* RowList::RowAt(int index) const
{
    return index >= 0 && index < RowCount() ? ItemAt(index) : nullptr;
}

void RowList::ClearRows()
{
    while (RowCount() > 0)
        DeleteItem(ItemAt(0));
    DoLayout();
}

void RowList::MarkRowPositions()
{
    const int n = RowCount();
    for (int i = 0; i < n; ++i)
        RowAt(i)->SetModeWord((i == 0 ? 1 : 0) | (i == n - 1 ? 2 : 0));
}

} // namespace Shell
