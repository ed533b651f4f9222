#pragma once
// The user's side of the connection permission: the network page of the
// general settings, the question whether a waiting request may connect,
// and the offer to change a "Never" policy when the user wants to connect.
#include "System/SettingsPages.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Buttons/GraphicsSwitchButton.h"
#include "gui/Dialogs/ModalDialogs.h"
#include "gui/ListWidget/GraphicsListWidget.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "network/HttpTypes.h"

namespace Network {

class NetworkSettingsWidget : public GraphicsPanelPrimitive, public Mine::ISettingsWidget {
    Q_OBJECT
    Q_PROPERTY(QString priority READ PriorityProperty WRITE SetPriorityProperty)

public:
    explicit NetworkSettingsWidget(QGraphicsItem* parent = nullptr);

    QGraphicsWidget* GetWidget() override { return this; }
    // Writes "ConnectionPermission": 1 for "Forbidden", 40 for
    // "Automatically"; with neither checked the stored value stays.
    void Apply() override;
    QString GetPriority() const override;

    QString PriorityProperty() const { return priority_; }
    void SetPriorityProperty(const QString& priority) { priority_ = priority; }
    GraphicsRadioButton* AutoRadio() const { return autoRadio_; }
    GraphicsRadioButton* ForbiddenRadio() const { return forbiddenRadio_; }

private:
    GraphicsRadioButton* autoRadio_;
    GraphicsRadioButton* forbiddenRadio_;
    QString priority_;
};

// Asks whether the waiting requests may connect. The right panel button
// ("Connect") connects for this session, or for good with the automatic
// switch on; "Forbid connection at all" stores "Never"; "Cancel" (left)
// leaves the answer to the HTTP client ("later").
class InternetConnectionRequest : public ModalDialogT<GraphicsListWidget> {
    Q_OBJECT

public:
    explicit InternetConnectionRequest(const QString& reason);

    QString Reason() const { return reason_; }
    GraphicsSwitchButton* AutomaticSwitch() const { return automaticSwitch_; }
    void EmitButtonClicked(PanelButton button) override;

public slots:
    void OnAutoConnect();
    void OnSessionConnect();
    void OnForbid();

private:
    QString reason_;
    GraphicsSwitchButton* automaticSwitch_;
};

// Offered when the user wants to connect while the policy is "Never".
class ForcedConnectDlg : public ModalDialogT<GraphicsListWidget> {
    Q_OBJECT

public:
    ForcedConnectDlg();

    GraphicsRadioButton* AutoRadio() const { return autoRadio_; }
    GraphicsRadioButton* NeverRadio() const { return neverRadio_; }

signals:
    void DecisionMade(Network::ConnectionPermission);

protected:
    void OnButton(PanelButton button) override;

private:
    GraphicsRadioButton* autoRadio_;
    GraphicsRadioButton* neverRadio_;
};

} // namespace Network
