/*
 * Holds a dialog's texts and content widget and turns panel-button presses into signals. A press
 * enters at EmitButtonClicked and comes back through the dialog's own connection to OnBtnClicked,
 * which may ask for closing, reports the button and calls the OnButton hook. Changed button texts
 * are stored first and then announced to the screen manager through RequestUpdate, while the
 * concrete dialogs pass changes of their content on to the content widget. That widget is held by
 * a guarded pointer, so setters called after it is gone do nothing.
 */
#include "gui/Dialogs/ModalDialogs.h"

#include "core/Theme.h"
#include "gui/Primitives/GraphicsAnimationPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "System/ComponentBase.h"
#include "System/GraphicsItems.h"

#include <QCoreApplication>

void ApplyDialogTheme(QObject* dialog)
{
    Core::Theme::GetValueFor(dialog, nullptr, false);
}

ModalDialogBase::ModalDialogBase(const QString& caption, const QString& leftText, const QString& rightText,
                                 bool closeOnLeft, bool closeOnRight)
    : QObject(nullptr),
      caption_(caption),
      leftText_(leftText),
      rightText_(rightText),
      closeOnLeft_(closeOnLeft),
      closeOnRight_(closeOnRight)
{
    // Registered under the names that the signals spell out, so that both argument types can also
    // travel through queued connections.
    qRegisterMetaType<System::IModalDialog::PanelButton>("System::IModalDialog::PanelButton");
    qRegisterMetaType<System::IModalDialog*>("System::IModalDialog*");
    // Made in the constructor, hence first in line: with direct connections the dialog handles a
    // press before listeners that connect later.
    connect(this, &ModalDialogBase::SignalButtonClicked, this, &ModalDialogBase::OnBtnClicked);
}

ModalDialogBase::~ModalDialogBase()
{
    // A frame that showed the content made itself its parent: the content
    // still belongs to the dialog.
    delete content_.data();
}

void ModalDialogBase::SetContent(QGraphicsWidget* widget)
{
    content_ = widget;
    if (widget)
        widget->setParent(this);
}

QString ModalDialogBase::ButtonText(PanelButton button) const
{
    return button == RightButton ? rightText_ : leftText_;
}

bool ModalDialogBase::IsButtonEnabled(PanelButton) const
{
    return true;
}

void ModalDialogBase::EmitButtonClicked(PanelButton button)
{
    emit SignalButtonClicked(this, button);
}

void ModalDialogBase::SetLeftText(const QString& text)
{
    leftText_ = text;
    RequestUpdate(0xFFFF);
}

void ModalDialogBase::SetRightText(const QString& text)
{
    rightText_ = text;
    RequestUpdate(0xFFFF);
}

QString ModalDialogBase::BackgroundName() const
{
    if (QGraphicsTarnWidget* widget = qobject_cast<QGraphicsTarnWidget*>(content_.data()))
        return widget->BackgroundName();
    return QString();
}

void ModalDialogBase::SetBackgroundName(const QString& name)
{
    if (QGraphicsTarnWidget* widget = qobject_cast<QGraphicsTarnWidget*>(content_.data()))
        widget->SetBackgroundName(name);
}

QString ModalDialogBase::BackText()
{
    return QCoreApplication::translate("ModalDialogBase", "Back");
}

QString ModalDialogBase::CancelText()
{
    return QCoreApplication::translate("ModalDialogBase", "Cancel");
}

QString ModalDialogBase::ApplyText()
{
    return QCoreApplication::translate("ModalDialogBase", "Apply");
}

QString ModalDialogBase::OkText()
{
    return QCoreApplication::translate("ModalDialogBase", "OK");
}

void ModalDialogBase::Close()
{
    emit SignalWantClose(this);
}

// A listener of SignalWantClose must not delete the dialog at once, because the button signal and
// OnButton still run on it afterwards. Any button but LeftButton counts as the right one.
void ModalDialogBase::OnBtnClicked(System::IModalDialog*, System::IModalDialog::PanelButton btn)
{
    if (btn == LeftButton) {
        if (closeOnLeft_)
            Close();
        emit LeftBtn();
    } else {
        if (closeOnRight_)
            Close();
        emit RightBtn();
    }
    OnButton(btn);
}

void ModalDialogBase::RequestUpdate(int flags)
{
    if (boost::shared_ptr<System::IScreenManager> manager = System::NVComponentBase::Resolve<System::IScreenManager>())
        manager->UpdateModalDialog(this, flags);
}

// ---------------------------------------------------------------------------

GlassDlgWidget::GlassDlgWidget(const QString& text, const QString& animation) : QGraphicsTarnWidget(nullptr)
{
    if (!animation.isEmpty()) {
        animation_ = new GraphicsAnimationPrimitive(this);
        animation_->SetStyleName(animation);
    }
    text_ = new GraphicsTextPrimitive(text, Qt::TextWordWrap | Qt::AlignTop | Qt::AlignHCenter, this);
    // Applied last, as SetFontStyleName has nothing to write to until the text child exists.
    ApplyTheme(this, false);
}

QString GlassDlgWidget::FontStyleName() const
{
    return text_ ? text_->FontStyleName() : QString();
}

void GlassDlgWidget::SetFontStyleName(const QString& name)
{
    if (text_)
        text_->SetFontStyleName(name);
}

void GlassDlgWidget::SetText(const QString& text)
{
    text_->SetText(text);
    Layout();
}

void GlassDlgWidget::SetAnimation(const QString& name)
{
    // The two early returns cover the same name given again and the removal of an animation that
    // is not there; neither needs a new layout.
    if (animation_ && animation_->objectName() == name)
        return;
    if (!animation_ && name.isEmpty())
        return;
    if (name.isEmpty()) {
        // The member is cleared before the item is deleted, so that Layout below takes its branch
        // without an animation and centres the text.
        GraphicsAnimationPrimitive* old = animation_;
        animation_ = nullptr;
        System::DeleteGraphicsItem(old, false);
    } else {
        if (!animation_)
            animation_ = new GraphicsAnimationPrimitive(this);
        animation_->SetStyleName(name);
    }
    Layout();
}

void GlassDlgWidget::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    Layout();
}

// Centres the animation at its preferred size and puts the text below it, or centres the text
// alone. In a widget of 400 by 300 with text margins of 10, an animation of 60 by 40 lands at 170,
// 130; the text starts at 150 + 20 + 10 = 180 and gets 300 - 180 - 10 = 110 of height. Without the
// animation, a text 50 high starts at 150 - 25 = 125.
void GlassDlgWidget::Layout()
{
    const qreal width = size().width();
    const qreal height = size().height();
    const qreal middle = height * 0.5;
    const QMargins& m = text_->Margins();
    qreal top = 0;
    if (animation_) {
        const QSizeF preferred = animation_->effectiveSizeHint(Qt::PreferredSize);
        animation_->setGeometry(
            QRectF(width * 0.5 - preferred.width() * 0.5, middle - preferred.height() * 0.5, preferred.width(),
                   preferred.height()));
        top = middle + preferred.height() * 0.5 + m.top();
    } else {
        const qreal textHeight = text_->SizeForWidth(MaxLength).height();
        top = middle - textHeight * 0.5;
    }
    // The lower bound of 0 keeps width and height from turning negative when the widget is smaller
    // than the margins.
    text_->setGeometry(QRectF(m.left(), top, qMax<qreal>(0, width - m.left() - m.right()),
                              qMax<qreal>(0, height - top - m.bottom())));
}

GlassDlg::GlassDlg(const QString& caption, const QString& text, const QString& animation, const QString& leftText,
                   const QString& rightText, bool closeOnLeft, bool closeOnRight)
    : ModalDialogBase(caption, leftText, rightText, closeOnLeft, closeOnRight)
{
    // The content goes in before the theme: a background name set on the dialog is passed to the
    // content widget and would be lost without one.
    SetContent(new GlassDlgWidget(text, animation));
    ApplyDialogTheme(this);
}

void GlassDlg::SetText(const QString& text)
{
    if (GlassDlgWidget* widget = Widget())
        widget->SetText(text);
}

void GlassDlg::SetAnimation(const QString& name)
{
    if (GlassDlgWidget* widget = Widget())
        widget->SetAnimation(name);
}

void GlassDlg::OnTextChange(QString text)
{
    SetText(text);
}

void GlassDlg::OnChangeAnimation(QString anim)
{
    SetAnimation(anim);
}

// ---------------------------------------------------------------------------

MessageDlg::MessageDlg(const QString& caption, const QString& first, const QString& second, const QString& leftText,
                       const QString& rightText, bool closeOnLeft, bool closeOnRight)
    : ModalDialogBase(caption, leftText, rightText, closeOnLeft, closeOnRight)
{
    // Same order as in GlassDlg: the content must exist before the theme is applied.
    SetContent(new MessageDlgWidget(first, second));
    ApplyDialogTheme(this);
}

void MessageDlg::OnText1Change(QString text)
{
    if (MessageDlgWidget* widget = Widget())
        widget->SetText1(text);
}

void MessageDlg::OnText2Change(QString text)
{
    if (MessageDlgWidget* widget = Widget())
        widget->SetText2(text);
}
