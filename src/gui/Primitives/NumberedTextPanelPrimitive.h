#pragma once
// A row of a text that takes the free width and a short number beside it
// (a count of results, of branches, ...), hidden while the number is empty.
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"

class NumberedTextPanelPrimitive : public GraphicsPanelPrimitive {
    Q_OBJECT

public:
    // With numberInColumn the number is centred vertically in a column.
    explicit NumberedTextPanelPrimitive(QGraphicsItem* parent = nullptr, bool numberInColumn = false);

    void SetNumberText(const QString& number);
    void SetNumber(int number);
    void SetTexts(const QString& text, const QString& number);
    void SetTextAndNumber(const QString& text, int number);

    GraphicsTextPrimitive* TextItem() const { return text_; }
    GraphicsTextPrimitive* NumberItem() const { return number_; }
    QGraphicsTarnWidget* NumberHolder() const { return holder_; }

private:
    GraphicsTextPrimitive* text_;
    GraphicsTextPrimitive* number_;
    QGraphicsTarnWidget* holder_;
};
