/*
 * Shows an active object as two lines of text; a new object and a new search match both end in
 * UpdateTexts.
 */
#include "shell/GraphicsDefaultLisPanel.h"

GraphicsDefaultLisPanel::GraphicsDefaultLisPanel(QGraphicsItem* parent) : DoubleLineTextPanelPrimitive(parent)
{
    ApplyTheme(this, false);
}

GraphicsDefaultLisPanel::~GraphicsDefaultLisPanel() = default;

void GraphicsDefaultLisPanel::SetActiveObject(const System::IActiveObjectPtr& object)
{
    if (object == object_)
        return;
    object_ = object;
    UpdateTexts();
}

void GraphicsDefaultLisPanel::SetSearchMatch(const System::IActiveObjectPtr& match)
{
    secondObject_ = match;
    UpdateTexts();
}

void GraphicsDefaultLisPanel::UpdateTexts()
{
    QString first = object_ ? object_->Caption() : QString();
    QString second;
    if (secondObject_)
        second = secondObject_->Caption();
    else if (object_)
        second = object_->Description();
    // Keeps the first line filled when there is no caption: an empty caption with the description
    // "Bus stop" gives "Bus stop" above an empty line.
    if (first.isEmpty()) {
        first = second;
        second.clear();
    }
    SetTexts(first, second);
}
