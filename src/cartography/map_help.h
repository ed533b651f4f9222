#pragma once
// A short help picture shown over the bottom edge of the map for a limited
// time ("zoom_help", "callout_help"; the name is the picture's name in the
// theme). The map screen adds it to the map's indicators on devices without
// a touch screen; callers find it by its own type.
#include "System/ComponentBase.h"
#include "System/NotificationInterfaces.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"

#include <QString>
#include <QTimer>

namespace Cartography {

class CartoHelp : public System::NVComponentBase, public System::IIndicator {
    Q_OBJECT
    Q_PROPERTY(int showTimeout READ ShowTimeout WRITE SetShowTimeout)
public:
    CartoHelp();

    // IIndicator
    bool IsActive() const override { return shown_; }
    const char* Name() const override { return "CartoHelp"; }
    const System::IndicatorPlacement* Placement() const override { return &placement_; }
    QGraphicsWidget* CreateWidget(QGraphicsItem* parent) override;
    virtual void NotifyStatus() { emit SignalStatusChanged(); }

    // Shows the named help for showTimeout seconds; the help already shown
    // is not prolonged.
    virtual void ShowHelp(const QString& name);
    // Hides the named help, or whatever is shown for an empty name.
    virtual void HideHelp(const QString& name);

    int ShowTimeout() const { return showTimeout_; }
    void SetShowTimeout(int seconds) { showTimeout_ = seconds; }
    const QString& CurrentHelp() const { return current_; }
    const QTimer& Timer() const { return timer_; }

    void Initialize() override;
    void Activate() override;

signals:
    void SignalStatusChanged();
    void SignalChangeImage(QString name);

public slots:
    void OnTimeout();

private:
    System::IndicatorPlacement placement_;
    bool shown_ = false;
    QTimer timer_;
    QString current_;
    int showTimeout_ = 15;
};

// The indicator's widget: draws the theme picture it was last told.
class CartoHelpGraphicsWidget : public GraphicsImagePrimitive {
    Q_OBJECT
public:
    explicit CartoHelpGraphicsWidget(QGraphicsItem* parent);
    const QString& ImageName() const override { return imageName_; }

public slots:
    void OnSignalChangeImage(QString name);

private:
    QString imageName_;
};

} // namespace Cartography
