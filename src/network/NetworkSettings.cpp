/*
 * Builds the settings page and the two dialogs through which the user sees and changes the
 * connection permission. The page reads the stored value when it is constructed and writes it back
 * in Apply(). The connection request passes its answer to the HTTP client through SetPermission()
 * and then signals that it is done. The forced-connect dialog changes nothing itself: it emits the
 * decision and leaves acting on it to the receiver.
 */
#include "network/NetworkSettings.h"

#include "System/ComponentBase.h"
#include "core/Settings.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "network/IHttpClient.h"

#include <QCoreApplication>

namespace Network {
namespace network_settings_detail {

const int kTextFlags = 0x1084;

// The result can be null, so callers test it before reading or writing.
Core::ISettingEntryPtr NetworkEntry()
{
    return Core::Settings::GetSettingEntry(QStringLiteral("Network"), Core::ISettings::EntryUser);
}

// Hands the answer to the HTTP client rather than writing the settings entry here; when no client
// resolves, the call does nothing.
void SetPermission(int value)
{
    if (boost::shared_ptr<IHttpClient> client = System::NVComponentBase::Resolve<IHttpClient>())
        client->SetConnectionPermission(value, false);
}

// The row is made without a parent; callers pass it straight to a list's AddItem.
GraphicsTextPrimitive* TextRow(const QString& text, const QString& style)
{
    GraphicsTextPrimitive* row = new GraphicsTextPrimitive(text, network_settings_detail::kTextFlags);
    row->SetStyleName(style);
    return row;
}

} // namespace network_settings_detail


NetworkSettingsWidget::NetworkSettingsWidget(QGraphicsItem* parent) : GraphicsPanelPrimitive(Qt::Vertical, parent)
{
    SetSpacing(0);
    ApplyTheme(this, false);
    const char* context = "Network::NetworkSettingsWidget";
    GraphicsTextPrimitive* heading =
        new GraphicsTextPrimitive(QCoreApplication::translate(context, "Internet Connection"), network_settings_detail::kTextFlags, this);
    heading->SetStyleName(QStringLiteral("network_settings_text"));
    AddItem(heading, StretchPreferred);
    autoRadio_ = new GraphicsRadioButton(QStringLiteral("network"), QCoreApplication::translate(context, "Automatically"),
                                         network_settings_detail::kTextFlags, this);
    autoRadio_->SetModeWord(1);
    AddItem(autoRadio_, StretchPreferred);
    forbiddenRadio_ = new GraphicsRadioButton(QStringLiteral("network"), QCoreApplication::translate(context, "Forbidden"),
                                              network_settings_detail::kTextFlags, this);
    forbiddenRadio_->SetModeWord(2);
    AddItem(forbiddenRadio_, StretchPreferred);

    // With no entry both buttons stay unchecked, and Apply() then has no choice to write.
    Core::ISettingEntryPtr entry = network_settings_detail::NetworkEntry();
    if (!entry)
        return;
    // A missing value counts as automatic. Any value other than the two tested below, such as
    // PermissionSession, checks neither button, which Apply() relies on to keep it unchanged.
    const int permission = entry->IntValue(QStringLiteral("ConnectionPermission"), PermissionAuto);
    if (permission == PermissionAuto)
        autoRadio_->SetChecked(true);
    else if (permission == PermissionNever)
        forbiddenRadio_->SetChecked(true);
}

// Fetches the entry anew instead of keeping the one the constructor read. Only the settings entry
// is written; the client is not called from here.
void NetworkSettingsWidget::Apply()
{
    Core::ISettingEntryPtr entry = network_settings_detail::NetworkEntry();
    if (!entry)
        return;
    if (forbiddenRadio_->IsChecked())
        entry->SetInt(QStringLiteral("ConnectionPermission"), PermissionNever);
    else if (autoRadio_->IsChecked())
        entry->SetInt(QStringLiteral("ConnectionPermission"), PermissionAuto);
    // Neither checked (a temporary or unknown value was shown as no
    // choice): the stored value stays as it is.
}

// Falls back to "c" while no priority is set; PriorityProperty() returns the raw text, empty
// included.
QString NetworkSettingsWidget::GetPriority() const
{
    return priority_.isEmpty() ? QStringLiteral("c") : priority_;
}

// ---------------------------------------------------------------------------

InternetConnectionRequest::InternetConnectionRequest(const QString& reason)
    : ModalDialogT<GraphicsListWidget>(
          QCoreApplication::translate("Network::InternetConnectionRequest", "Corvale message"), CancelText(),
          QCoreApplication::translate("Network::InternetConnectionRequest", "Connect"), true, false),
      reason_(reason)
{
    const char* context = "Network::InternetConnectionRequest";
    GraphicsListWidget* list = Widget();
    list->SetStyleName(QStringLiteral("InternetConnectionRequest_widget"));
    list->AddItem(network_settings_detail::TextRow(QCoreApplication::translate(context, "Connection to network is required."),
                          QStringLiteral("InternetConnectionRequest_TxtCaption")));
    // An empty reason gets no row, so the caption is followed directly by the automatic switch.
    if (!reason.isEmpty())
        list->AddItem(network_settings_detail::TextRow(reason, QStringLiteral("InternetConnectionRequest_TxtReason")));
    // Starts off, so pressing "Connect" without touching it grants PermissionSession, not the
    // lasting PermissionAuto.
    automaticSwitch_ = new GraphicsSwitchButton;
    automaticSwitch_->SetOn(false);
    GraphicsAdvButtonPrimitive* autoRow = new GraphicsAdvButtonPrimitive(
        nullptr, Qt::Horizontal,
        new GraphicsTextPrimitive(QCoreApplication::translate(context, "Autoconnect in feature"), network_settings_detail::kTextFlags),
        GraphicsPanelPrimitive::StretchExpanding, automaticSwitch_, GraphicsPanelPrimitive::StretchMinimal);
    autoRow->SetStyleName(QStringLiteral("InternetConnectionRequest_Auto"));
    // A click on the row only flips the switch; its state takes effect when OnSessionConnect()
    // reads it.
    connect(autoRow, &GraphicsButtonPrimitive::SignalClicked, this, &InternetConnectionRequest::OnAutoConnect);
    list->AddItem(autoRow);
    GraphicsTextButtonPrimitive* forbid =
        new GraphicsTextButtonPrimitive(QCoreApplication::translate(context, "Forbid connection at all"), network_settings_detail::kTextFlags);
    forbid->SetStyleName(QStringLiteral("InternetConnectionRequest_Button"));
    connect(forbid, &GraphicsButtonPrimitive::SignalClicked, this, &InternetConnectionRequest::OnForbid);
    list->AddItem(forbid);
}

// The right button is handled here in full and does not reach the base class, because
// OnSessionConnect() closes the dialog and emits RightBtn() itself. Other buttons take the base
// class's course.
void InternetConnectionRequest::EmitButtonClicked(PanelButton button)
{
    // The right panel button is the way to connect.
    if (button == RightButton) {
        OnSessionConnect();
        return;
    }
    ModalDialogT<GraphicsListWidget>::EmitButtonClicked(button);
}

void InternetConnectionRequest::OnAutoConnect()
{
    automaticSwitch_->SetOn(!automaticSwitch_->IsOn());
}

// The permission is set before RightBtn() is emitted, so directly connected receivers run after
// the client has been given the answer.
void InternetConnectionRequest::OnSessionConnect()
{
    // The switch is read and the signal emitted after this call, so the dialog object must outlive
    // Close().
    Close();
    network_settings_detail::SetPermission(automaticSwitch_->IsOn() ? PermissionAuto : PermissionSession);
    emit RightBtn();
}

// Emits RightBtn() just as connecting does: the signal means that an answer was given, not that
// connecting was allowed. Receivers that need to tell the two apart must look at the permission.
void InternetConnectionRequest::OnForbid()
{
    Close();
    network_settings_detail::SetPermission(PermissionNever);
    emit RightBtn();
}

// ---------------------------------------------------------------------------

ForcedConnectDlg::ForcedConnectDlg()
    : ModalDialogT<GraphicsListWidget>(QCoreApplication::translate("Network::ForcedConnectDlg", "Network connect"),
                                       CancelText(), OkText(), true, true)
{
    const char* context = "Network::ForcedConnectDlg";
    GraphicsListWidget* list = Widget();
    list->SetStyleName(QStringLiteral("ForcedConnectDlg_widget"));
    list->AddItem(network_settings_detail::TextRow(
        QCoreApplication::translate(context, "Your connection policy is set to \"Never\". Would you like to change it?"),
        QStringLiteral("ForcedConnectDlg_legend")));
    autoRadio_ = new GraphicsRadioButton(QStringLiteral("ForcedConnectDlg_choice"),
                                         QCoreApplication::translate(context, "Connect automatically"), network_settings_detail::kTextFlags);
    list->AddItem(autoRadio_);
    neverRadio_ = new GraphicsRadioButton(QStringLiteral("ForcedConnectDlg_choice"),
                                          QCoreApplication::translate(context, "Never connect"), network_settings_detail::kTextFlags);
    list->AddItem(neverRadio_);
    // Preselected so that confirming without a choice keeps the current policy.
    neverRadio_->SetChecked(true);
}

// Each call emits DecisionMade exactly once, whichever button was pressed, so a receiver waiting
// for the answer is not left without one. Nothing is stored and the client is not called here.
void ForcedConnectDlg::OnButton(PanelButton button)
{
    if (button == LeftButton) {
        // Cancelling counts as keeping "Never", even if the automatic choice was checked before.
        emit DecisionMade(PermissionNever);
        return;
    }
    if (autoRadio_->IsChecked())
        emit DecisionMade(PermissionAuto);
    else
        // "Never connect", or no choice at all: the policy stays and the
        // one waiting for the answer hears it.
        emit DecisionMade(PermissionNever);
}

} // namespace Network
