/*
 * Builds the text primitive once, and ContentWidget and Text then share it through a guarded
 * pointer. EmitButtonClicked only emits SignalButtonClicked, which the constructor's connection
 * brings back to OnBtnClicked.
 */
#include "shell/ShellDialogs.h"

#include <QCoreApplication>

namespace Shell {

TextDialog::TextDialog(const QString& caption, const QString& text, const QString& busyText, const QString& leftText,
                       const QString& rightText, bool closeOnLeft, bool closeOnRight)
    : caption_(caption)
    , busyText_(busyText)
    , left_(leftText)
    , right_(rightText)
    , closeOnLeft_(closeOnLeft)
    , closeOnRight_(closeOnRight)
{
    QString shown = text;
    // Only whether busyText is empty counts here: the text "Wait" gets a second line holding just
    // an ellipsis.
    if (!busyText.isEmpty())
        shown += QStringLiteral("\n\u2026");
    content_ = new GraphicsTextPrimitive(shown, GraphicsTextPrimitive::DefaultFlags);
    content_->setObjectName(QStringLiteral("TextDialog"));
    QGraphicsTarnWidget::ApplyTheme(content_, false);
    connect(this, &TextDialog::SignalButtonClicked, this, &TextDialog::OnBtnClicked);
}

TextDialog::~TextDialog()
{
    // The guarded pointer is null if a scene or parent item deleted the primitive first, so it is
    // not deleted twice.
    delete content_.data();
}

QString TextDialog::Text() const
{
    return content_ ? content_->Text() : QString();
}

QString TextDialog::BackText()
{
    return QCoreApplication::translate("ModalDialogBase", "Back");
}

QString TextDialog::CancelText()
{
    return QCoreApplication::translate("ModalDialogBase", "Cancel");
}

QString TextDialog::ApplyText()
{
    return QCoreApplication::translate("ModalDialogBase", "Apply");
}

void TextDialog::OnBtnClicked(System::IModalDialog*, System::IModalDialog::PanelButton button)
{
    if (button == LeftButton) {
        // Close only emits a signal and the handler goes on, so a directly connected listener must
        // not delete the dialog.
        if (closeOnLeft_)
            Close();
        Q_EMIT LeftBtn();
    } else {
        if (closeOnRight_)
            Close();
        Q_EMIT RightBtn();
    }
    OnButton(button);
}

} // namespace Shell
