/*
 * Builds the search box shown above the screens and passes on what the user does in it. The
 * component creates a panel on demand; the panel holds a text field and a switch that shows one of
 * two buttons or none. The current screen's options choose between them, and typing then hides or
 * brings back the rubrics button. Text and Enter go to the registered Core::ISearchHandler, while
 * focus and button clicks switch screens. The component must be registered before its panel is
 * first asked for, because the field creates its line edit only when it can resolve
 * ISearchEditBox.
 */
#include "search/SearchEditBox.h"

#include "System/Logger.h"
#include "core/InputDevices.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"

#include <QGraphicsScene>

#include <exception>

namespace Search {

namespace {

// Switches to the screen registered under the name unless it is shown;
// nothing without the screen or the screen manager.
void SwitchToNamedScreen(const char* name, const System::PropertyList& parameters, bool unlessCurrent)
{
    System::IScreenFramePtr frame = System::NVComponentBase::Resolve<System::IScreenFrame>(name);
    auto manager = System::NVComponentBase::Resolve<System::IScreenManager>();
    if (!frame || !manager)
        return;
    // Screens are compared by frame id, not by pointer. Callers that pass true leave an already
    // open screen as it is instead of entering it again with new parameters.
    if (unlessCurrent) {
        System::IScreenFramePtr current = manager->GetCurrentFrame();
        if (current && current->GetFrameId() == frame->GetFrameId())
            return;
    }
    manager->SwitchToFrame(frame, parameters, 1, QVariant());
}

// The parent item owns the returned button. It starts hidden, and RubricsSwitchButton::Place shows
// it once it has a size.
GraphicsAdvButtonPrimitive* MakeSwitchPart(const QString& styleName, QGraphicsItem* parent)
{
    GraphicsAdvButtonPrimitive* button = new GraphicsAdvButtonPrimitive(parent, Qt::Horizontal);
    button->AddItem(new GraphicsImagePrimitive, GraphicsPanelPrimitive::StretchExpanding);
    button->setFocusPolicy(Qt::ClickFocus);
    button->SetStyleName(styleName);
    button->hide();
    return button;
}

// Called from the catch blocks of the slots below: an exception must not leave a slot, since Qt
// does not support throwing through signal delivery.
void LogFailure(const char* where, const std::exception& e)
{
    NVLOG(System::LogError, where, QString::fromUtf8(e.what()));
}

} // namespace

// ---------------------------------------------------------------------------

SearchField::SearchField(QGraphicsItem* parent) : QGraphicsTarnWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
    // Without a registered search box the field stays without an edit, so callers of LineEdit()
    // have to check for null.
    if (System::NVComponentBase::Resolve<ISearchEditBox>()) {
        lineEdit_ = new GraphicsLineEdit(this);
        lineEdit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(lineEdit_.data(), &GraphicsLineEdit::SignalTextChanged, this, &SearchField::SignalTextChanged);
    }
    hide();
    ApplyTheme(this, false);
}

// Shows or hides only on a real change between 0 and 1. A call with the current mode does nothing,
// even if the field was hidden by other means such as OnAnimationFadeOut.
void SearchField::SetMode(int mode)
{
    if (mode == mode_)
        return;
    if (mode_ == 0 && mode == 1)
        show();
    else if (mode_ == 1 && mode == 0)
        hide();
    mode_ = mode;
    // A changed mode can change the room the field needs, so the enclosing layout is told to ask
    // again.
    updateGeometry();
}

void SearchField::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    if (lineEdit_)
        lineEdit_->setGeometry(QRectF(QPointF(0, 0), size()));
}

// ---------------------------------------------------------------------------

RubricsSwitchButton::RubricsSwitchButton(QGraphicsItem* parent) : QGraphicsTarnWidget(parent)
{
    searchButton_ = MakeSwitchPart(QStringLiteral("MainMenuSearchButton"), this);
    rubricsButton_ = MakeSwitchPart(QStringLiteral("MainMenuRubrcisButton"), this);
    connect(searchButton_.data(), &GraphicsButtonPrimitive::SignalClicked, this,
            &RubricsSwitchButton::OnFirstButtonClicked);
    connect(rubricsButton_.data(), &GraphicsButtonPrimitive::SignalClicked, this,
            &RubricsSwitchButton::OnSecondButtonClicked);
}

// Brings one button in or takes it out. placed_ names the button that follows the switch's size;
// it is cleared on the way out so that resizeEvent no longer moves a hidden button.
void RubricsSwitchButton::Place(GraphicsAdvButtonPrimitive* button, bool in)
{
    if (!button)
        return;
    if (!in) {
        if (placed_ == button)
            placed_.clear();
        button->hide();
        return;
    }
    placed_ = button;
    // The switch takes the size its one button asks for: its natural size,
    // asked across the row (offered any width, the row's expanding picture
    // would take it all).
    QSizeF hint = button->effectiveSizeHint(Qt::PreferredSize);
    // A button without a usable preferred size is measured by height instead, with MaxLength as
    // the height offered.
    if (hint.width() <= 0 || hint.height() <= 0)
        hint = button->SizeForHeight(MaxLength);
    resize(hint);
    // resize() sends no resize event when the size stays the same, so the button gets its geometry
    // here as well and does not depend on resizeEvent.
    button->setGeometry(QRectF(QPointF(0, 0), size()));
    button->show();
}

// Takes the old button out before the new one goes in. From StateSearch to StateRubrics, for
// example, the search button is hidden and placed_ cleared, then the rubrics button is measured
// and the switch resized to it. The switch's size may therefore change here, and the panel has to
// lay itself out afterwards.
void RubricsSwitchButton::SetState(RubricsSwitchButton::State state)
{
    if (state == state_)
        return;
    switch (state) {
    case StateRubrics:
        show();
        if (state_ == StateSearch)
            Place(searchButton_, false);
        Place(rubricsButton_, true);
        break;
    case StateSearch:
        show();
        if (state_ == StateRubrics)
            Place(rubricsButton_, false);
        Place(searchButton_, true);
        break;
    case StateNone:
        // state_ still holds the old state at this point, which tells which button is to go.
        Place(state_ == StateSearch ? searchButton_.data() : rubricsButton_.data(), false);
        break;
    }
    state_ = state;
    // There is no animation to wait for, so the final visibility is set at once. It is derived
    // from state_ and must follow the assignment above.
    OnAnimationFinished();
}

void RubricsSwitchButton::OnAnimationFinished()
{
    if (searchButton_)
        searchButton_->setVisible(state_ == StateSearch);
    if (rubricsButton_)
        rubricsButton_->setVisible(state_ == StateRubrics);
    setVisible(state_ != StateNone);
}

void RubricsSwitchButton::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    if (placed_)
        placed_->setGeometry(QRectF(QPointF(0, 0), size()));
}

// ---------------------------------------------------------------------------

SearchEditBoxPanel::SearchEditBoxPanel(QGraphicsItem* parent)
    : GraphicsPanelPrimitive(Qt::Horizontal, parent),
      field_(new SearchField(this)),
      switchButton_(new RubricsSwitchButton(this))
{
    switchButton_->hide();
    ApplyTheme(this, false);
    connect(field_, &SearchField::SignalTextChanged, this, &SearchEditBoxPanel::OnTextChanged);
    connect(switchButton_, &RubricsSwitchButton::SignalFirstClicked, this, &SearchEditBoxPanel::OnShowSearchFrame);
    connect(switchButton_, &RubricsSwitchButton::SignalSecondClicked, this, &SearchEditBoxPanel::OnShowRubricsFrame);
}

// Option 4 of the screen picks the content: 2 gives the field, 1 the button to the search screen,
// and anything else, or no screen, gives nothing. The buttons appear only with a hardware
// keyboard. On a mode 2 screen with a keyboard, an empty field shows the rubrics button and a
// field holding "cafe" shows none.
void SearchEditBoxPanel::UpdateForScreen(const System::IScreenFramePtr& screen)
{
    const int mode = screen ? screen->GetScreenOptions()[4] : 0;
    const bool keyboard = Core::InputDevices::HasKeyboard();
    if (mode == 2) {
        field_->SetMode(1);
        // SetMode returns early when the mode is already 1, so a field hidden by
        // OnAnimationFadeOut needs this explicit show.
        field_->show();
        const bool empty = !field_->LineEdit() || field_->LineEdit()->Text().isEmpty();
        switchButton_->SetState(keyboard && empty ? RubricsSwitchButton::StateRubrics
                                                  : RubricsSwitchButton::StateNone);
    } else if (mode == 1) {
        field_->SetMode(0);
        switchButton_->SetState(keyboard ? RubricsSwitchButton::StateSearch : RubricsSwitchButton::StateNone);
    } else {
        field_->SetMode(0);
        switchButton_->SetState(RubricsSwitchButton::StateNone);
    }
    // Comes last because SetState may have resized the switch, and DoLayout places it by its
    // current size.
    DoLayout();
}

// The field fills the area inside the margins, and the switch lies over its right end, centred
// vertically. With an inner area of 300 by 40 at (0, 0) and a switch of 30 by 30, the switch goes
// to x = 270, y = 5.
void SearchEditBoxPanel::DoLayout()
{
    const QMargins& m = Margins();
    const QRectF inner = QRectF(QPointF(0, 0), size()).adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    field_->setGeometry(inner);
    const QSizeF s = switchButton_->size();
    switchButton_->setGeometry(
        QRectF(inner.x() + inner.width() - s.width(), inner.y() + (inner.height() - s.height()) / 2, s.width(),
               s.height()));
}

void SearchEditBoxPanel::OnTextChanged(QString text)
{
    if (Core::InputDevices::HasKeyboard())
        switchButton_->SetState(text.isEmpty() ? RubricsSwitchButton::StateRubrics : RubricsSwitchButton::StateNone);
    DoLayout();
}

void SearchEditBoxPanel::OnShowSearchFrame()
{
    try {
        System::PropertyList parameters;
        // Read by SearchFrame::OnShown, which then gives the search box the focus.
        parameters.Set<bool>(kFocusSearchBoxKey, true);
        SwitchToNamedScreen(kSearchFrameId, parameters, true);
    } catch (const std::exception& e) {
        LogFailure("Search::SearchEditBoxPanel", e);
    }
}

void SearchEditBoxPanel::OnShowRubricsFrame()
{
    try {
        SwitchToNamedScreen("rubrics_frame", System::PropertyList(), false);
    } catch (const std::exception& e) {
        LogFailure("Search::SearchEditBoxPanel", e);
    }
}

// ---------------------------------------------------------------------------

SearchEditBox::SearchEditBox() : System::NVComponentBase("SearchEditBox")
{
    setObjectName(QStringLiteral("SearchEditBox"));
}

// The panel may already have been deleted along with its scene; the QPointer is then null and
// nothing is left to do. Otherwise the pointer is cleared first, so that LineEdit() gives null
// during the teardown, and the panel is taken out of the scene before it is deleted.
SearchEditBox::~SearchEditBox()
{
    if (SearchEditBoxPanel* panel = panel_.data()) {
        panel_.clear();
        if (panel->scene())
            panel->scene()->removeItem(panel);
        delete panel;
    }
}

void SearchEditBox::Initialize()
{
    RegisterComponent();
    RegisterInterface<ISearchEditBox>(this);
}

GraphicsLineEdit* SearchEditBox::LineEdit() const
{
    return panel_ ? panel_->Field()->LineEdit() : nullptr;
}

// Builds the panel on the first call, or again if the earlier one has been destroyed. The signals
// are connected only when a panel is created, so repeated calls do not deliver a text change
// twice.
QGraphicsWidget* SearchEditBox::Widget()
{
    if (!panel_) {
        panel_ = new SearchEditBoxPanel;
        if (GraphicsLineEdit* edit = LineEdit()) {
            connect(edit, &GraphicsLineEdit::SignalTextChanged, this, &SearchEditBox::OnTextChanged);
            connect(edit, &GraphicsLineEdit::SignalFocused, this, &SearchEditBox::OnFocused);
            connect(edit, &GraphicsLineEdit::SignalEnterPressed, this, &SearchEditBox::OnEnterPressed);
        }
    }
    return panel_.data();
}

void SearchEditBox::SetText(const QString& text)
{
    if (GraphicsLineEdit* edit = LineEdit())
        edit->SetText(text);
}

QString SearchEditBox::Text() const
{
    GraphicsLineEdit* edit = LineEdit();
    return edit ? edit->Text() : QString();
}

void SearchEditBox::UpdateForScreen(const System::IScreenFramePtr& screen)
{
    if (panel_)
        panel_->UpdateForScreen(screen);
}

void SearchEditBox::Clear()
{
    if (GraphicsLineEdit* edit = LineEdit())
        edit->Reset();
}

bool SearchEditBox::HasFocus() const
{
    GraphicsLineEdit* edit = LineEdit();
    return edit && edit->Wrapper()->hasFocus();
}

void SearchEditBox::SetFocus()
{
    if (GraphicsLineEdit* edit = LineEdit())
        edit->SetFocus();
}

void SearchEditBox::FinishInput()
{
    if (GraphicsLineEdit* edit = LineEdit())
        edit->ReleaseInput();
}

// Gives the part of the box that takes input: the whole panel while the field is shown, else the
// visible button grown by the panel's margins and mapped to the scene. With margins of 4, a button
// at (200, 4) sized 30 by 30 gives (196, 0) sized 38 by 38 before the mapping. Without a panel, or
// with neither part shown, the result is empty.
QRectF SearchEditBox::InputRect() const
{
    if (!panel_)
        return QRectF();
    if (panel_->Field()->Mode() == 1)
        return panel_->geometry();
    RubricsSwitchButton* button = panel_->SwitchButton();
    if (button->GetState() != RubricsSwitchButton::StateNone) {
        const QMargins& m = panel_->Margins();
        const QRectF r = button->geometry().adjusted(-m.left(), -m.top(), m.right(), m.bottom());
        return panel_->mapRectToScene(r);
    }
    return QRectF(0, 0, 0, 0);
}

bool SearchEditBox::IsFieldShown() const
{
    return panel_ && panel_->Field()->Mode() == 1;
}

// The handler is resolved on each change, so the box holds no pointer to the search screen and
// does nothing when no handler is registered.
void SearchEditBox::OnTextChanged(QString text)
{
    try {
        if (auto handler = Resolve<Core::ISearchHandler>())
            handler->TextChanged(text);
    } catch (const std::exception& e) {
        LogFailure("Search::SearchEditBox", e);
    }
}

void SearchEditBox::OnEnterPressed(QString text)
{
    try {
        if (auto handler = Resolve<Core::ISearchHandler>())
            handler->EnterPressed(text);
    } catch (const std::exception& e) {
        LogFailure("Search::SearchEditBox", e);
    }
}

// Focusing the field opens the search screen, unless that is already the current one.
void SearchEditBox::OnFocused()
{
    try {
        System::PropertyList parameters;
        parameters.Set<bool>("keep_focus", true);
        SwitchToNamedScreen(kSearchFrameId, parameters, true);
    } catch (const std::exception& e) {
        LogFailure("Search::SearchEditBox", e);
    }
}

} // namespace Search
