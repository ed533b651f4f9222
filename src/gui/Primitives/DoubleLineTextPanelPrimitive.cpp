/*
 * Builds both composites from text primitives stacked in a vertical panel. The lines are held by
 * guarded pointers that become null if a line is destroyed elsewhere, so the setters test them
 * before use.
 */
#include "gui/Primitives/DoubleLineTextPanelPrimitive.h"

namespace {

// The style name is set before the line joins a panel; the caller hands the line over with
// AddItem.
GraphicsTextPrimitive* MakeLine(const QString& styleKey, const QString& text)
{
    GraphicsTextPrimitive* line = new GraphicsTextPrimitive;
    line->SetStyleName(styleKey);
    line->SetText(text);
    return line;
}

} // namespace

DoubleLineTextPanelPrimitive::DoubleLineTextPanelPrimitive(QGraphicsItem* parent)
    : GraphicsPanelPrimitive(Qt::Vertical, parent)
{
    ApplyTheme(this, false);
    text1_ = MakeLine(QStringLiteral("text1"), QString());
    text2_ = MakeLine(QStringLiteral("text2"), QString());
    AddItem(text1_, StretchMinimal);
    AddItem(text2_, StretchMinimal);
}

DoubleLineTextPanelPrimitive::~DoubleLineTextPanelPrimitive() = default;

void DoubleLineTextPanelPrimitive::SetTexts(const QString& first, const QString& second)
{
    if (text1_)
        text1_->SetText(first);
    if (text2_) {
        // An empty second text hides the line, which changes what the panel has to arrange, so
        // DoLayout follows once both lines are up to date.
        text2_->setVisible(!second.isEmpty());
        text2_->SetText(second);
    }
    DoLayout();
}

QString DoubleLineTextPanelPrimitive::SecondText() const
{
    return text2_ ? text2_->Text() : QString();
}

MessageDlgWidget::MessageDlgWidget(const QString& first, const QString& second)
    : GraphicsPanelPrimitive(Qt::Vertical, nullptr)
{
    text1_ = MakeLine(QStringLiteral("text1"), first);
    AddItem(text1_, StretchFixed);
    text2_ = MakeLine(QStringLiteral("text2"), second);
    AddItem(text2_, StretchFixed);
    ApplyTheme(this, false);
}

// Replaces the text only; unlike SetTexts above it changes no visibility and asks for no layout
// itself.
void MessageDlgWidget::SetText1(const QString& text)
{
    if (text1_)
        text1_->SetText(text);
}

void MessageDlgWidget::SetText2(const QString& text)
{
    if (text2_)
        text2_->SetText(text);
}
