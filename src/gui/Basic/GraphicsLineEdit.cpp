/*
 * Puts a platform QLineEdit into a graphics scene and keeps keyboard, empty picture and clear
 * button in step with it. Events climb three layers: FilteredLineEdit sees keys, LineEditWrapper
 * turns focus changes and presses into keyboard requests and signals, and GraphicsLineEdit answers
 * those signals by showing or hiding its pictures and signalling its own users. Focus given with
 * Qt::OtherFocusReason is dropped at both inner layers, so code must go through SetFocus. The
 * wrapper lies outside the layout and is sized by hand.
 */
#include "gui/Basic/GraphicsLineEdit.h"

#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "System/ScreenInterfaces.h"
#include "core/InputDevices.h"

#include <QFocusEvent>
#include <QGraphicsLinearLayout>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPalette>

namespace {

void ShowKeyboard(bool show, QGraphicsItem* item)
{
    if (boost::shared_ptr<System::IScreenManager> manager = System::NVComponentBase::Resolve<System::IScreenManager>())
        manager->ShowKeyboard(show, item);
}

} // namespace

// A picture that emits SignalClicked when a press is released over it.
class GraphicsClickablePicture : public GraphicsImagePrimitive {
    Q_OBJECT
public:
    using GraphicsImagePrimitive::GraphicsImagePrimitive;

Q_SIGNALS:
    void SignalClicked();

protected:
    // Accepting the press makes this item the mouse grabber; without it the release would not
    // arrive here.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override
    {
        event->accept();
        // The grabber also gets releases made elsewhere, so dragging off the picture before
        // letting go cancels the click.
        if (rect().contains(event->pos()))
            Q_EMIT SignalClicked();
    }
};

void FilteredLineEdit::focusInEvent(QFocusEvent* event)
{
    if (event->reason() == Qt::OtherFocusReason)
        return;
    QLineEdit::focusInEvent(event);
}

void FilteredLineEdit::keyPressEvent(QKeyEvent* event)
{
    // The base class runs first, so the line edit has finished with the key before listeners read
    // its text.
    QLineEdit::keyPressEvent(event);
    if (event->type() == QEvent::KeyPress && (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return))
        Q_EMIT SignalEnterPressed();
}

// The edit is created without a parent because a proxy embeds top-level widgets; after setWidget,
// proxy and edit are destroyed together.
LineEditWrapper::LineEditWrapper(QGraphicsItem* parent) : QGraphicsProxyWidget(parent), edit_(new FilteredLineEdit)
{
    setFocusPolicy(Qt::StrongFocus);
    edit_->setFocusPolicy(Qt::StrongFocus);
    edit_->setFrame(false);
    edit_->setTextMargins(0, 0, 0, 0);
    edit_->setAttribute(Qt::WA_NoSystemBackground);
    connect(edit_, SIGNAL(SignalEnterPressed()), this, SLOT(OnEnterPressed()));
    QPalette palette = edit_->palette();
    // All three colour groups are set, so the background stays transparent and the text black when
    // the field is inactive or disabled too.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window})
            palette.setColor(group, role, QColor(255, 255, 255, 0));
        for (QPalette::ColorRole role :
             {QPalette::Text, QPalette::WindowText, QPalette::ToolTipText, QPalette::ButtonText, QPalette::BrightText})
            palette.setColor(group, role, Qt::black);
    }
    edit_->setPalette(palette);
    setWidget(edit_);
}

// Leaves the Qt focus where it is: the field can still hold the focus after its keyboard has gone.
void LineEditWrapper::ReleaseInput()
{
    ShowKeyboard(false, nullptr);
    Q_EMIT SignalFocusOut();
}

void LineEditWrapper::OnEnterPressed()
{
    Q_EMIT SignalEnterPressed();
}

void LineEditWrapper::focusInEvent(QFocusEvent* event)
{
    // A plain setFocus() carries this reason, so it opens no keyboard and sends no SignalFocusIn.
    if (event->reason() == Qt::OtherFocusReason)
        return;
    QGraphicsProxyWidget::focusInEvent(event);
    ShowKeyboard(true, this);
    Q_EMIT SignalFocusIn();
}

void LineEditWrapper::focusOutEvent(QFocusEvent* event)
{
    QGraphicsProxyWidget::focusOutEvent(event);
    ReleaseInput();
}

void LineEditWrapper::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // A field that already has the focus gets no focus-in event, so this request is what brings
    // back a keyboard hidden by ReleaseInput.
    ShowKeyboard(true, this);
    QGraphicsProxyWidget::mousePressEvent(event);
}

QVariant LineEditWrapper::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemVisibleHasChanged && !value.toBool()) {
        // Clearing the focus can reach ReleaseInput through focusOutEvent, so SignalFocusOut may
        // be sent twice; OnEditFocuseOut gives the same result each time.
        if (hasFocus() && scene())
            scene()->clearFocus();
        ReleaseInput();
    }
    return QGraphicsProxyWidget::itemChange(change, value);
}

GraphicsLineEdit::GraphicsLineEdit(QGraphicsItem* parent) : QGraphicsTarnWidget(parent)
{
    QGraphicsLinearLayout* layout = new QGraphicsLinearLayout(Qt::Horizontal);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setLayout(layout);

    emptyPicture_ = new GraphicsImagePrimitive(this);
    emptyPicture_->SetStyleName(QStringLiteral("graphicsLineEdit-emptyPicture"));
    emptyPicture_->setZValue(2.0);
    // The picture lies above the wrapper (z 2 over 1), so it must refuse mouse buttons for a press
    // to reach the edit.
    emptyPicture_->setAcceptedMouseButtons(Qt::NoButton);
    emptyPicture_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Takes up the free width, so the clear button stays at the right end.
    QGraphicsWidget* spacer = new QGraphicsWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (Core::InputDevices::HasTouchScreen()) {
        clearButton_ = new GraphicsClickablePicture(this);
        clearButton_->SetStyleName(QStringLiteral("graphicsLineEdit-deletePicture"));
        clearButton_->setZValue(2.0);
        clearButton_->hide();
        clearButton_->setFlag(ItemIsFocusable, false);
        clearButton_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        connect(clearButton_, SIGNAL(SignalClicked()), this, SLOT(OnClearButton()));
    }
    wrapper_ = new LineEditWrapper(this);
    wrapper_->setZValue(1.0);
    // LineEdit() goes through wrapper_, so the wrapper has to exist before this connection.
    connect(LineEdit(), SIGNAL(textChanged(const QString&)), this, SLOT(OnTextChanged(QString)));
    connect(wrapper_, SIGNAL(SignalFocusIn()), this, SLOT(OnEditFocuseIn()));
    // Connected after OnEditFocuseIn, so the empty picture is already hidden when SignalFocused
    // goes out.
    connect(wrapper_, SIGNAL(SignalFocusIn()), this, SIGNAL(SignalFocused()));
    connect(wrapper_, SIGNAL(SignalFocusOut()), this, SLOT(OnEditFocuseOut()));
    connect(wrapper_, SIGNAL(SignalEnterPressed()), this, SLOT(OnEnterPressed()));
    layout->addItem(emptyPicture_);
    layout->addItem(spacer);
    if (clearButton_)
        layout->addItem(clearButton_);
    // Comes last because the font setters and the lineEditMargins and emptyPicture properties use
    // wrapper_ and emptyPicture_.
    ApplyTheme(this, false);
}

QGraphicsTarnWidget* GraphicsLineEdit::ClearButton() const
{
    return clearButton_;
}

QString GraphicsLineEdit::Text() const
{
    return LineEdit()->text();
}

void GraphicsLineEdit::SetText(const QString& text)
{
    LineEdit()->setText(text);
}

void GraphicsLineEdit::SetFocus()
{
    // The mouse reason passes the filters in both focusInEvent methods, which drop
    // Qt::OtherFocusReason, the default.
    wrapper_->setFocus(Qt::MouseFocusReason);
}

void GraphicsLineEdit::ReleaseInput()
{
    wrapper_->ReleaseInput();
}

void GraphicsLineEdit::Reset()
{
    wrapper_->ReleaseInput();
    SetText(QString());
    // Needed because neither step above shows it: with "abc" in the field, ReleaseInput hides the
    // picture, and OnTextChanged only ever hides it.
    emptyPicture_->show();
}

QMargins GraphicsLineEdit::LineEditMargins() const
{
    return LineEdit()->textMargins();
}

void GraphicsLineEdit::SetLineEditMargins(const QMargins& margins)
{
    LineEdit()->setTextMargins(margins);
}

QString GraphicsLineEdit::EmptyPicture() const
{
    return emptyPicture_->ImageName();
}

void GraphicsLineEdit::SetEmptyPicture(const QString& name)
{
    emptyPicture_->SetImageName(name);
}

void GraphicsLineEdit::SetFontStyleName(const QString& name)
{
    QGraphicsTarnWidget::SetFontStyleName(name);
    // The embedded edit paints its own text, so it must be handed the font after the base class
    // has changed it.
    LineEdit()->setFont(FontSpec()->Font());
}

void GraphicsLineEdit::SetFontSpec(const GraphicsFontSpec& font)
{
    QGraphicsTarnWidget::SetFontSpec(font);
    LineEdit()->setFont(FontSpec()->Font());
}

void GraphicsLineEdit::OnTextChanged(QString text)
{
    if (clearButton_)
        clearButton_->setVisible(!text.isEmpty());
    // Emptying the text does not bring the picture back here, since the user may still be typing;
    // OnEditFocuseOut and Reset do that.
    if (!text.isEmpty())
        emptyPicture_->hide();
    Q_EMIT SignalTextChanged(text);
}

void GraphicsLineEdit::OnEditFocuseIn()
{
    emptyPicture_->hide();
}

void GraphicsLineEdit::OnEditFocuseOut()
{
    emptyPicture_->setVisible(Text().isEmpty());
}

void GraphicsLineEdit::OnClearButton()
{
    // Runs through textChanged, so the button hides itself and SignalTextChanged is sent with an
    // empty text.
    SetText(QString());
}

void GraphicsLineEdit::OnEnterPressed()
{
    Q_EMIT SignalEnterPressed(Text());
}

void GraphicsLineEdit::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    // Covers the whole widget, including the strip beneath the clear button.
    wrapper_->setGeometry(QRectF(QPointF(0, 0), size()));
}

QSizeF GraphicsLineEdit::sizeHint(Qt::SizeHint which, const QSizeF& constraint) const
{
    if (which != Qt::PreferredSize)
        return QGraphicsTarnWidget::sizeHint(which, constraint);
    // The preferred size is the edit's own plus the margins: an edit of 120x20 with margins of 5
    // left and right and 2 top and bottom gives 130x24.
    const QSize edit = LineEdit()->sizeHint();
    const QMargins& m = Margins();
    return QSizeF(edit.width() + m.left() + m.right(), edit.height() + m.top() + m.bottom());
}

#include "GraphicsLineEdit.moc"
