/*
 * Builds a list of checkable rows from the registered user layers and writes the check marks back
 * to the layers when the screen is hidden. GetWidget creates the list on demand, SetState
 * suppresses that creation while the screen is being hidden, and OnHidden applies the choices,
 * asks the map view to redraw and disposes of the list.
 */
#include "cartography/layers_screen.h"

#include "System/ComponentBase.h"

namespace Cartography {

LayerButton::LayerButton(const boost::shared_ptr<IUserLayer>& layer, QGraphicsItem* parent)
    : GraphicsCheckedButtonPrimitive(layer ? layer->LayerName() : QString(),
                                     Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, parent),
      layer_(layer)
{
}

LayerButton::~LayerButton() = default;

LayersWidget::LayersWidget(QGraphicsItem* parent) : GraphicsListWidget(parent, Qt::Vertical, 0)
{
    QGraphicsTarnWidget::ApplyTheme(this, false);
    SetOption(true);
    for (const boost::shared_ptr<IUserLayer>& layer : System::NVComponentBase::ResolveList<IUserLayer>()) {
        LayerButton* row = new LayerButton(layer, this);
        row->SetStyleName(QStringLiteral("layers_button"));
        // The row starts from the layer's present state, so leaving the screen without touching it
        // writes the same state back.
        row->SetChecked(layer->IsLayerEnabled());
        AddItem(row);
    }
}

void LayersWidget::ApplyChoices()
{
    for (QGraphicsWidget* item : Items())
        if (LayerButton* row = qobject_cast<LayerButton*>(item))
            if (boost::shared_ptr<IUserLayer> layer = row->Layer())
                layer->SetLayerEnabled(row->IsChecked());
}

LayersFrame::LayersFrame() : System::ScreenFrame("LayersFrame") {}

QString LayersFrame::GetCaption() const
{
    return tr("Map object layers");
}

QString LayersFrame::GetBackCaption() const
{
    return tr("OK");
}

QGraphicsWidget* LayersFrame::GetWidget()
{
    QGraphicsWidget* widget = System::ScreenFrame::GetWidget();
    if (!widget && !hiding_) {
        widget = new LayersWidget();
        SetWidget(widget);
    }
    return widget;
}

System::ScreenOptions LayersFrame::GetScreenOptions() const
{
    System::ScreenOptions options;
    options[3] = 2;
    return options;
}

void LayersFrame::SetState(int state, const System::SwitchFrameContextPtr& context)
{
    // Hiding a screen that was never built touches no layer.
    hiding_ = state == StateHidden;
    System::ScreenFrame::SetState(state, context);
    hiding_ = false;
}

void LayersFrame::OnHidden(const System::SwitchFrameContextPtr& context)
{
    (void)context;
    // The base class getter is called on purpose: the override could build a new list just to have
    // it disposed of.
    LayersWidget* widget = qobject_cast<LayersWidget*>(System::ScreenFrame::GetWidget());
    if (!widget)
        return;
    widget->ApplyChoices();
    if (boost::shared_ptr<ICartoView> view = Resolve<ICartoView>())
        view->Redraw(0xFFFF);
    // The rows hold the choices, so they may go only after ApplyChoices has read them.
    DisposeWidget();
}

} // namespace Cartography
