/*
 * Builds the main menu screen: a city button on top, a notification strip below it when there is
 * something to show, and a grid of buttons in the remaining space. The free functions fill a grid
 * from the button components registered under a panel name, keep its focused index in a property
 * list and tie its layout animation to a screen switch. On a switch, OnShowing refreshes the
 * content and starts the animation, OnShown restores the focus and OnHiding stores it.
 * MainMenuWidget places its parts by hand in Relayout, which has to run after a change of size,
 * margins or content.
 */
#include "shell/MainMenuFrame.h"

#include "System/LocationInterfaces.h"
#include "System/NearbyInterfaces.h"
#include "core/IDataFile.h"
#include "core/InputDevices.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "shell/CityChoiceFrame.h"

#include <QCoreApplication>
#include <QGraphicsSceneResizeEvent>
#include <QParallelAnimationGroup>

#include <algorithm>

namespace Shell {

using System::NVComponentBase;

std::vector<System::ISimpleButtonPtr> SortedEntries(const std::string& panel)
{
    const std::list<System::ISimpleButtonPtr> found = NVComponentBase::ResolveAll<System::ISimpleButton>(panel);
    std::vector<System::ISimpleButtonPtr> entries;
    // Null entries are dropped here because the comparison below dereferences both sides.
    for (const System::ISimpleButtonPtr& button : found)
        if (button)
            entries.push_back(button);
    // The stable sort keeps entries with equal keys in the order they were resolved: keys 20, 10,
    // 10 become the second, the third, then the first entry.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const System::ISimpleButtonPtr& a, const System::ISimpleButtonPtr& b) {
                         return a->OrderKey() < b->OrderKey();
                     });
    return entries;
}

bool FillButtonGrid(ScreenButtonsGraphicsWidget* grid, const std::string& panel,
                    ScreenButtonsGraphicsWidget::Button** first)
{
    // The buttons are child items of the grid, so a grid that has children counts as filled and is
    // left alone. A panel without entries leaves the grid empty, and a later call tries again.
    if (!grid || !grid->childItems().isEmpty())
        return false;
    const std::vector<System::ISimpleButtonPtr> entries = SortedEntries(panel);
    if (entries.empty())
        return false;
    grid->SetButtonCount(int(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        ScreenButtonsGraphicsWidget::Button* button = new ScreenButtonsGraphicsWidget::Button(grid, int(i), entries[i]);
        button->resize(grid->ButtonSize());
        // Only a null pointer is filled in, so the caller must set it to null beforehand to
        // receive the first button.
        if (first && !*first)
            *first = button;
    }
    return true;
}

void StoreFocusedButton(ScreenButtonsGraphicsWidget* grid, System::PropertyList& state)
{
    if (grid)
        state.Set<int>("focused_button", grid->FocusedIndex());
}

void RestoreFocusedButton(ScreenButtonsGraphicsWidget* grid, const System::PropertyList& state)
{
    // Without a stored index, as on the first showing, the focus stays as it is.
    if (grid && state.Has<int>("focused_button"))
        grid->SetFocusedIndex(state.Get<int>("focused_button"));
}

void AnimateGridWithSwitch(ScreenButtonsGraphicsWidget* grid, const System::SwitchFrameContextPtr& context)
{
    if (!grid)
        return;
    // The grid moves for as long as the switch lasts; without a switch animation the duration is
    // 0.
    const int duration = context && context->animation ? context->animation->duration() : 0;
    if (QParallelAnimationGroup* group = grid->AnimateLayout(duration, true)) {
        if (context && context->animation) {
            // The switch animation takes ownership of the group it is given, so the group is first
            // detached from its parent. In the other branch nobody else owns the run, and
            // DeleteWhenStopped frees the group.
            group->setParent(nullptr);
            context->animation->addAnimation(group);
        } else {
            group->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
}

// ---------------------------------------------------------------------------

MainMenuCityButton::MainMenuCityButton(QGraphicsItem* parent)
    : GraphicsButtonPrimitive(Qt::Horizontal, parent)
{
    text_ = new GraphicsTextPrimitive(this);
    picture_ = new GraphicsImagePrimitive(this);
    // The picture is stacked above the text where the two overlap.
    picture_->setZValue(2.0);
    AddItem(text_, StretchExpanding);
    AddItem(picture_, StretchMinimal);
    ApplyTheme(this, false);
}

void MainMenuCityButton::SetCityName(const QString& name)
{
    if (text_)
        text_->SetText(name);
}

QString MainMenuCityButton::CityName() const
{
    return text_ ? text_->Text() : QString();
}

MainMenuWidget::MainMenuWidget()
    : cityButton_(new MainMenuCityButton(this))
    , notifications_(new NotificationPanel(Qt::Horizontal, "notifications_panel", this))
    , grid_(new ScreenButtonsGraphicsWidget(this))
{
    grid_->SetStyleName(QStringLiteral("MainMenuWidget"));
    connect(cityButton_, &GraphicsButtonPrimitive::SignalClicked, this, &MainMenuWidget::OnCityClicked);
    connect(notifications_, &NotificationPanel::SignalCountChanged, this, &MainMenuWidget::OnNotificationCountChanged);
    ApplyTheme(this, false);
}

void MainMenuWidget::Refresh()
{
    // Without a data file nothing is refreshed, and an empty grid stays empty until the next call.
    boost::shared_ptr<Core::IDataFile> dataFile = NVComponentBase::Resolve<Core::IDataFile>();
    if (!dataFile)
        return;
    cityButton_->SetCityName(dataFile->GetCityName());
    notifications_->Refresh();
    // The grid is filled once and then reused; the old first button is forgotten before a new one
    // is looked for.
    if (grid_->childItems().isEmpty()) {
        firstButton_.clear();
        ScreenButtonsGraphicsWidget::Button* first = nullptr;
        FillButtonGrid(grid_, "main_menu", &first);
        firstButton_ = first;
    }
    // The city's name and the notifications may need other heights.
    Relayout();
}

void MainMenuWidget::Relayout()
{
    // Stacks the parts from top to bottom. With a size of 320 by 480, margins of 10, a city button
    // 50 high and notifications preferring 200 by 40, the inner width is 300, the city button
    // starts at y 10, the notifications at 60 and the grid at 100 with a height of 370.
    const QMargins& m = Margins();
    const qreal inner = qMax<qreal>(0, size().width() - m.left() - m.right());
    const qreal cityHeight = cityButton_->SizeForWidth(int(inner)).height();
    cityButton_->setGeometry(QRectF(m.left(), m.top(), inner, cityHeight));
    // Reads the height back from the button, since setGeometry may have adjusted it to the
    // button's size limits.
    qreal y = m.top() + cityButton_->size().height();
    if (!notifications_->HasItems()) {
        notifications_->hide();
    } else {
        notifications_->show();
        const QSizeF preferred = notifications_->PreferredSize();
        notifications_->setGeometry(QRectF(m.left(), y, qBound<qreal>(0, preferred.width(), inner), preferred.height()));
        y += preferred.height();
    }
    // The lower bound of 0 keeps the grid from getting a negative height when the parts above use
    // up the space.
    grid_->setGeometry(QRectF(m.left(), y, inner, qMax<qreal>(0, size().height() - m.bottom() - y)));
    grid_->update();
}

void MainMenuWidget::SetMargins(const QMargins& margins)
{
    QGraphicsTarnWidget::SetMargins(margins);
    // New margins do not change the widget's size, so no resize event would move the children.
    Relayout();
}

void MainMenuWidget::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    Relayout();
}

void MainMenuWidget::OnCityClicked()
{
    boost::shared_ptr<CityChoiceFrame> choice = NVComponentBase::Resolve<CityChoiceFrame>();
    boost::shared_ptr<System::IScreenManager> manager = NVComponentBase::Resolve<System::IScreenManager>();
    if (choice && manager)
        manager->SwitchToFrame(choice, System::PropertyList(), 1, QVariant());
}

void MainMenuWidget::OnNotificationCountChanged()
{
    // The strip may have become empty or gained its first item, which moves the top of the grid.
    Relayout();
}

// ---------------------------------------------------------------------------

MainMenuFrame::MainMenuFrame()
    : ScreenFrame("MainMenuFrame")
{
}

void MainMenuFrame::Initialize()
{
    ScreenFrame::Initialize();
    RegisterNames(this, {"main_menu_frame"});
}

void MainMenuFrame::Activate()
{
    // Both entries are registered under the context panel's name, which makes them the screen's
    // context menu. SLOT() matches by text at run time, so renaming a handler without changing it
    // here still compiles but breaks the connection.
    System::ComponentEntry minimize;
    minimize.caption = QCoreApplication::translate("MainMenuFrame", "Minimize", "caption");
    minimize.shortCaption = QCoreApplication::translate("MainMenuFrame", "MINIMIZE", "short caption");
    minimize.contextNames = {GetContextPanelName()};
    AddComponent(new System::SimpleButton(this, SLOT(OnAppMinimize()), minimize));
    System::ComponentEntry close;
    close.caption = QCoreApplication::translate("MainMenuFrame", "Close", "caption");
    close.shortCaption = QCoreApplication::translate("MainMenuFrame", "CLOSE", "short caption");
    close.contextNames = {GetContextPanelName()};
    AddComponent(new System::SimpleButton(this, SLOT(OnAppExit()), close));
}

QString MainMenuFrame::GetCaption() const
{
    return QCoreApplication::translate("ProgramVersion", "KeloMobile");
}

QString MainMenuFrame::GetBackCaption() const
{
    return QCoreApplication::translate("MainMenuFrame", "EXIT");
}

QGraphicsWidget* MainMenuFrame::GetWidget()
{
    // The widget is built on the first request and then kept, so the frame can exist without one;
    // the other methods therefore test widget_ or go through this one.
    if (!widget_) {
        widget_ = new MainMenuWidget;
        SetWidget(widget_);
    }
    return widget_.data();
}

System::ScreenOptions MainMenuFrame::GetScreenOptions() const
{
    System::ScreenOptions options;
    options[0] = 2;
    options[3] = 2;
    options[4] = 2;
    return options;
}

QGraphicsWidget* MainMenuFrame::GetFocusWidget()
{
    return widget_ ? widget_->FirstButton() : nullptr;
}

void MainMenuFrame::OnAppExit()
{
    Core::InputDevices::SetSystemKeyboardSuppressed(true);
    // This only tells the event loop to finish; the call returns and the caller's code still runs.
    QCoreApplication::exit(0);
}

void MainMenuFrame::OnAppMinimize()
{
    if (boost::shared_ptr<System::IScreenManager> manager = GetScreenManager())
        manager->MinimizeApplication();
}

void MainMenuFrame::OnShowing(const System::SwitchFrameContextPtr& context)
{
    MainMenuWidget* widget = static_cast<MainMenuWidget*>(GetWidget());
    // Refresh comes first so that the grid has its buttons before their layout is animated. The
    // grid's own animation stays suppressed until OnShown lifts it.
    widget->Refresh();
    widget->Grid()->SetAnimationSuppressed(true);
    AnimateGridWithSwitch(widget->Grid(), context);
    // Entering the main menu clears the reference point by setting an empty object.
    if (boost::shared_ptr<Cartography::IReferencePoint> point = Resolve<Cartography::IReferencePoint>())
        point->Set(System::IActiveObjectPtr());
}

void MainMenuFrame::OnShown(const System::SwitchFrameContextPtr&)
{
    if (widget_) {
        widget_->Grid()->SetAnimationSuppressed(false);
        // The index comes from the last OnHiding; the buttons it refers to were put in place by
        // Refresh in OnShowing.
        RestoreFocusedButton(widget_->Grid(), state_);
        widget_->update();
    }
    // Positioning runs whenever the main menu is on screen.
    if (boost::shared_ptr<Location::ILocationService> location = Resolve<Location::ILocationService>())
        if (!location->IsAnySourceRunning())
            location->Start();
}

void MainMenuFrame::OnHiding(const System::SwitchFrameContextPtr&)
{
    if (!widget_)
        return;
    StoreFocusedButton(widget_->Grid(), state_);
    widget_->update();
}

} // namespace Shell
