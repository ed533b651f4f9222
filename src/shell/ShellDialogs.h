#pragma once
// The shell's text box dialog: a caption, a word-wrapped centred text with a
// busy line under it while work runs, and up to two panel buttons. A panel
// button press asks to close the dialog when that button's close flag is set,
// then emits LeftBtn() or RightBtn(), then runs OnButton.
#include "System/ScreenInterfaces.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"

#include <QObject>
#include <QPointer>

namespace Shell {

class TextDialog : public QObject, public System::IModalDialog {
    Q_OBJECT

public:
    TextDialog(const QString& caption, const QString& text, const QString& busyText, const QString& leftText,
               const QString& rightText, bool closeOnLeft, bool closeOnRight);
    ~TextDialog() override;

    QString Caption() const override { return caption_; }
    QGraphicsWidget* ContentWidget() override { return content_.data(); }
    QString ButtonText(PanelButton button) const override { return button == RightButton ? right_ : left_; }
    bool IsButtonEnabled(PanelButton) const override { return true; }
    void EmitButtonClicked(PanelButton button) override { Q_EMIT SignalButtonClicked(this, button); }

    QString Text() const;
    bool IsBusy() const { return !busyText_.isEmpty(); }

    // Standard button texts, translated.
    static QString BackText();
    static QString CancelText();
    static QString ApplyText();
    static QString LoadingCaption() { return QStringLiteral("Loading"); }

Q_SIGNALS:
    void SignalButtonClicked(System::IModalDialog* dialog, System::IModalDialog::PanelButton button);
    void SignalWantClose(System::IModalDialog* dialog);
    void LeftBtn();
    void RightBtn();

public Q_SLOTS:
    void Close() { Q_EMIT SignalWantClose(this); }
    void OnBtnClicked(System::IModalDialog* dialog, System::IModalDialog::PanelButton button);

protected:
    virtual void OnButton(PanelButton button) { (void)button; }

private:
    QString caption_;
    QString busyText_;
    QString left_;
    QString right_;
    bool closeOnLeft_;
    bool closeOnRight_;
    QPointer<GraphicsTextPrimitive> content_;
};

} // namespace Shell
