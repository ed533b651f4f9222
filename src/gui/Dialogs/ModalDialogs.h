#pragma once
// Modal dialogs: what the screen manager shows over the current screen in a
// dialog frame (a caption, a content widget and the texts of the two panel
// buttons). The frame reports a panel-button press with EmitButtonClicked;
// the dialog asks to be closed with SignalWantClose.
//
// ModalDialogBase keeps the texts and runs the button protocol: a press
// first asks to close (when that button closes the dialog), then emits
// LeftBtn() or RightBtn(), then calls OnButton. The dialog owns its content
// widget and deletes it with itself, also after a frame has shown it.
#include "gui/Basic/QGraphicsTarnWidget.h"
#include "gui/Primitives/DoubleLineTextPanelPrimitive.h"
#include "gui/Primitives/GraphicsAnimationPrimitive.h"
#include "System/ScreenInterfaces.h"

#include <QObject>
#include <QPointer>

class GraphicsTextPrimitive;

// Applies the theme to a dialog object (not a widget).
void ApplyDialogTheme(QObject* dialog);

class ModalDialogBase : public QObject, public System::IModalDialog {
    Q_OBJECT
    Q_PROPERTY(QString backgroundName READ BackgroundName WRITE SetBackgroundName)

public:
    ModalDialogBase(const QString& caption, const QString& leftText, const QString& rightText, bool closeOnLeft,
                    bool closeOnRight);
    ~ModalDialogBase() override;

    QString Caption() const override { return caption_; }
    QGraphicsWidget* ContentWidget() override { return content_; }
    // The right text for the right button, the left text otherwise.
    QString ButtonText(PanelButton button) const override;
    bool IsButtonEnabled(PanelButton button) const override;
    void EmitButtonClicked(PanelButton button) override;

    virtual void SetLeftText(const QString& text);
    virtual void SetRightText(const QString& text);
    // The content widget's background (empty without one).
    virtual QString BackgroundName() const;
    virtual void SetBackgroundName(const QString& name);

    bool ClosesOnLeft() const { return closeOnLeft_; }
    bool ClosesOnRight() const { return closeOnRight_; }

    static QString BackText();
    static QString CancelText();
    static QString ApplyText();
    static QString OkText();

signals:
    void SignalButtonClicked(System::IModalDialog* dlg, System::IModalDialog::PanelButton btn);
    void SignalWantClose(System::IModalDialog* dlg);
    void LeftBtn();
    void RightBtn();

public slots:
    virtual void Close();
    void OnBtnClicked(System::IModalDialog* dlg, System::IModalDialog::PanelButton btn);

protected:
    virtual void OnButton(PanelButton button) { (void)button; }
    // Asks the screen manager to refresh this dialog's frame (0xFFFF: all,
    // 2: the buttons).
    virtual void RequestUpdate(int flags);
    // Makes widget the content widget that the dialog owns.
    void SetContent(QGraphicsWidget* widget);

private:
    QString caption_;
    QString leftText_;
    QString rightText_;
    bool closeOnLeft_;
    bool closeOnRight_;
    QPointer<QGraphicsWidget> content_;
};

// A dialog whose content widget is a W made without a parent item.
template <class W>
class ModalDialogT : public ModalDialogBase {
public:
    ModalDialogT(const QString& caption, const QString& leftText, const QString& rightText, bool closeOnLeft,
                 bool closeOnRight)
        : ModalDialogBase(caption, leftText, rightText, closeOnLeft, closeOnRight)
    {
        SetContent(new W(nullptr));
        ApplyTheme();
    }
    W* Widget() const { return qobject_cast<W*>(const_cast<ModalDialogT*>(this)->ContentWidget()); }

private:
    void ApplyTheme();
};

// A dialog whose content widget is a W made with the owner P.
template <class W, class P>
class ModalDialogTP : public ModalDialogBase {
public:
    ModalDialogTP(P owner, const QString& caption, const QString& leftText, const QString& rightText,
                  bool closeOnLeft, bool closeOnRight)
        : ModalDialogBase(caption, leftText, rightText, closeOnLeft, closeOnRight)
    {
        SetContent(new W(owner));
        ApplyDialogTheme(this);
    }
    W* Widget() const { return qobject_cast<W*>(const_cast<ModalDialogTP*>(this)->ContentWidget()); }
};

template <class W>
void ModalDialogT<W>::ApplyTheme()
{
    ApplyDialogTheme(this);
}

// The content of a glass box: an optional busy animation in the middle and
// a word-wrapped text under it (or centred, without an animation).
class GlassDlgWidget : public QGraphicsTarnWidget {
    Q_OBJECT

public:
    GlassDlgWidget(const QString& text, const QString& animation);

    GraphicsTextPrimitive* TextPrimitive() const { return text_; }
    GraphicsAnimationPrimitive* Animation() const { return animation_; }
    void SetText(const QString& text);
    // Empty removes the animation; the same name changes nothing.
    void SetAnimation(const QString& name);

    // The font of the text.
    QString FontStyleName() const override;
    void SetFontStyleName(const QString& name) override;

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    void Layout();

    GraphicsTextPrimitive* text_ = nullptr;
    QPointer<GraphicsAnimationPrimitive> animation_;
};

class GlassDlg : public ModalDialogBase {
    Q_OBJECT

public:
    GlassDlg(const QString& caption, const QString& text, const QString& animation, const QString& leftText,
             const QString& rightText, bool closeOnLeft, bool closeOnRight);

    GlassDlgWidget* Widget() const { return qobject_cast<GlassDlgWidget*>(const_cast<GlassDlg*>(this)->ContentWidget()); }
    void SetText(const QString& text);
    void SetAnimation(const QString& name);

    static QString LoadingCaption() { return QStringLiteral("Loading"); }
    static QString ErrorCaption() { return QStringLiteral("Error"); }

public slots:
    void OnTextChange(QString text);
    void OnChangeAnimation(QString anim);
};

// A dialog of two lines of text; either line can change while it is shown.
class MessageDlg : public ModalDialogBase {
    Q_OBJECT

public:
    MessageDlg(const QString& caption, const QString& first, const QString& second, const QString& leftText,
               const QString& rightText, bool closeOnLeft, bool closeOnRight);

    MessageDlgWidget* Widget() const
    {
        return qobject_cast<MessageDlgWidget*>(const_cast<MessageDlg*>(this)->ContentWidget());
    }

public slots:
    void OnText1Change(QString text);
    void OnText2Change(QString text);
};
