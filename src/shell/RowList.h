#pragma once
// A column of rows from the top of the widget down (the rest stays empty),
// as the shell's list screens lay out their buttons. After every change
// each row gets its position word (bit 0 first, bit 1 last of its run) from
// MarkRowPositions.
#include "gui/Primitives/GraphicsPanelPrimitive.h"

#include <QPointer>

namespace Shell {

class RowList : public GraphicsPanelPrimitive {
    Q_OBJECT

public:
    explicit RowList(QGraphicsItem* parent = nullptr);

    void AddRow(QGraphicsTarnWidget* row);
    int RowCount() const;
    QGraphicsTarnWidget* RowAt(int index) const;
    // Removes and disposes of every row.
    void ClearRows();

protected:
    // One run over all rows: first 1, last 2, a single row 3.
    virtual void MarkRowPositions();

private:
    QPointer<GraphicsPlaceHolderPrimitive> filler_;
};

} // namespace Shell
