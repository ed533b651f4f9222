#pragma once
// The layers screen: one checkable row per map layer that the user may
// switch ("Map object layers"). The choices take effect when the screen is
// left; the map is then redrawn. The rows are built afresh each time the
// screen is opened, so they show the layers registered at that moment.
#include "System/MapInterfaces.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/ListWidget/GraphicsListWidget.h"

#include <boost/shared_ptr.hpp>

namespace Cartography {

class LayerButton : public GraphicsCheckedButtonPrimitive {
    Q_OBJECT
public:
    LayerButton(const boost::shared_ptr<IUserLayer>& layer, QGraphicsItem* parent);
    ~LayerButton() override;
    boost::shared_ptr<IUserLayer> Layer() const { return layer_; }

private:
    boost::shared_ptr<IUserLayer> layer_;
};

class LayersWidget : public GraphicsListWidget {
    Q_OBJECT
public:
    explicit LayersWidget(QGraphicsItem* parent = nullptr);
    // Shows or hides each row's layer as its row is checked.
    void ApplyChoices();
};

class LayersFrame : public System::ScreenFrame {
    Q_OBJECT
public:
    LayersFrame();

    QString GetCaption() const override;
    QString GetBackCaption() const override;
    // Builds the rows on the first request after the screen was hidden.
    QGraphicsWidget* GetWidget() override;
    System::ScreenOptions GetScreenOptions() const override;
    void SetState(int state, const System::SwitchFrameContextPtr& context) override;

protected:
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

private:
    bool hiding_ = false;
};

} // namespace Cartography
