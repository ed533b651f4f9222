/*
 * Builds a row whose text stretches and whose number keeps its minimal width, then keeps the row
 * laid out as either changes. The holder is the item shown or hidden: the number itself, or the
 * column centring it. The number setters all end in SetNumberText, which updates the number, the
 * holder's visibility and the layout.
 */
#include "gui/Primitives/NumberedTextPanelPrimitive.h"

NumberedTextPanelPrimitive::NumberedTextPanelPrimitive(QGraphicsItem* parent, bool numberInColumn)
    : GraphicsPanelPrimitive(Qt::Horizontal, parent)
{
    ApplyTheme(this, false);
    text_ = new GraphicsTextPrimitive(this);
    text_->SetStyleName(QStringLiteral("NumberedTextPanelPrimitive-text1"));
    number_ = new GraphicsTextPrimitive(this);
    number_->SetStyleName(QStringLiteral("NumberedTextPanelPrimitive-text2"));
    AddItem(text_, StretchExpanding);
    if (numberInColumn) {
        auto* column = new GraphicsPanelPrimitive(Qt::Vertical, this);
        column->AddItem(new GraphicsPlaceHolderPrimitive(column), StretchExpanding);
        column->AddItem(number_, StretchMinimal);
        column->AddItem(new GraphicsPlaceHolderPrimitive(column), StretchExpanding);
        AddItem(column, StretchMinimal);
        holder_ = column;
    } else {
        AddItem(number_, StretchMinimal);
        holder_ = number_;
    }
    // Both texts start empty, and SetNumberText returns early for an unchanged number, so the
    // holder must be hidden here.
    holder_->hide();
    DoLayout();
}

void NumberedTextPanelPrimitive::SetNumberText(const QString& number)
{
    if (number_->Text() == number)
        return;
    number_->SetText(number);
    holder_->setVisible(!number.isEmpty());
    DoLayout();
}

void NumberedTextPanelPrimitive::SetNumber(int number)
{
    SetNumberText(QString::number(number));
}

void NumberedTextPanelPrimitive::SetTexts(const QString& text, const QString& number)
{
    text_->SetText(text);
    // Needed because SetNumberText skips its own layout when the number is unchanged.
    DoLayout();
    SetNumberText(number);
}

void NumberedTextPanelPrimitive::SetTextAndNumber(const QString& text, int number)
{
    text_->SetText(text);
    DoLayout();
    SetNumber(number);
}
