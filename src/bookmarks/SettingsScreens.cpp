/*
 * Builds two settings screens out of pages contributed by other components. GetWidget makes the
 * list on demand, OnShowing fills it, and OnHidden disposes of it, so the next visit starts with a
 * new list. Values are stored through StorePages, which OnHiding, OnHidden and the application's
 * aboutToQuit signal can reach; these paths share unstored_, so the pages of one visit are stored
 * once. The derived frames supply the captions and, in Initialize, register themselves and add a
 * menu entry.
 */
#include "bookmarks/SettingsScreens.h"

#include "System/ComponentBase.h"
#include "gui/Buttons/SimpleButton.h"

#include <QCoreApplication>
#include <QGraphicsWidget>

namespace SettingsScreens_cpp {

const Mine::SettingsScreenTraits kGeneral = {"general_settings", "general_settings_frame", false};
const Mine::SettingsScreenTraits kMapAndNavigation = {"map_and_navigation_settings",
                                                      "map_and_navigation_settings_frame", true};

} // namespace SettingsScreens_cpp

namespace Mine {

SettingsWidget::SettingsWidget(const std::string& memberName) : GraphicsListWidget(nullptr, Qt::Vertical, 0)
{
    SetOption(true);
    SetStyleName(QStringLiteral("Mine::SettingsWidget"));
    memberNames_.push_back(memberName);
}

SettingsWidget::~SettingsWidget()
{
    // The rows go with the list; the pages' pointers are only dropped.
    pages_.clear();
}

void SettingsWidget::Apply()
{
    for (const auto& page : pages_)
        page.second->Apply();
}

void SettingsWidget::Clear()
{
    GraphicsListWidget::Clear();
    pages_.clear();
}

// Clear has to come first: emplace refuses a key that is already in the map, so pages of an
// earlier fill would shut out the new ones. Rows are added in a second pass because the map sorts
// the pages by comparing strings, whatever order the contributions came in: keys "20", "9" and
// "10" are listed as "10", "20", "9". A page without a widget gets no row but stays in pages_, so
// Apply still reaches it.
void SettingsWidget::Fill()
{
    Clear();
    for (const std::string& name : memberNames_) {
        for (const auto& member : System::NVComponentBase::ResolveList<ISettingsMember>(name)) {
            ISettingsWidgetPtr page = member->CreateSettingsWidget(name);
            if (!page)
                continue;
            pages_.emplace(page->GetPriority(), page);
        }
    }
    for (const auto& page : pages_)
        if (QGraphicsWidget* widget = page.second->GetWidget())
            AddItem(widget);
}

SettingsFrameBase::SettingsFrameBase(const std::string& name, const SettingsScreenTraits& traits)
    : System::ScreenFrame(name)
    , traits_(traits)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SettingsFrameBase::OnProgramClosing);
}

QGraphicsWidget* SettingsFrameBase::GetWidget()
{
    if (!list_) {
        list_ = new SettingsWidget(traits_.memberName);
        SetWidget(list_.data());
    }
    return list_.data();
}

System::ScreenOptions SettingsFrameBase::GetScreenOptions() const
{
    System::ScreenOptions options;
    options[4] = 1;
    return options;
}

// Called from the derived Initialize and not from the base constructor, where the two caption
// methods would still be pure virtual.
void SettingsFrameBase::AddMenuEntry()
{
    System::ComponentEntryEx entry;
    entry.id = traits_.entryId;
    entry.key = traits_.entryId;
    entry.caption = EntryCaption();
    entry.shortCaption = EntryShortCaption();
    entry.contextNames = {"control_panel"};
    entry.screenId = GetId();
    AddComponent(new System::ScreenActivatorButton(entry));
}

void SettingsFrameBase::OnShowing(const System::SwitchFrameContextPtr&)
{
    if (list_) {
        list_->Fill();
        unstored_ = true;
    }
}

void SettingsFrameBase::OnHiding(const System::SwitchFrameContextPtr&)
{
    if (traits_.applyOnDisappearing)
        StorePages();
}

// Storing must precede the disposal, because StorePages returns at once when list_ is null.
// Clearing list_ makes GetWidget build a new list for the next visit.
void SettingsFrameBase::OnHidden(const System::SwitchFrameContextPtr&)
{
    if (!traits_.applyOnDisappearing)
        StorePages();
    unstored_ = false;
    DisposeWidget();
    list_.clear();
}

void SettingsFrameBase::OnProgramClosing()
{
    StorePages();
}

void SettingsFrameBase::StorePages()
{
    if (!list_ || !unstored_)
        return;
    // Reset before Apply, so a call that arrives while the pages are storing does nothing, and
    // neither does OnHidden after aboutToQuit has already stored them.
    unstored_ = false;
    list_->Apply();
}

GeneralSettingsFrame::GeneralSettingsFrame() : SettingsFrameBase("GeneralSettingsFrame", SettingsScreens_cpp::kGeneral)
{
}

void GeneralSettingsFrame::Initialize()
{
    System::ScreenFrame::Initialize();
    RegisterInterface<GeneralSettingsFrame>(this);
    AddMenuEntry();
}

MapAndNavigationSettingsFrame::MapAndNavigationSettingsFrame()
    : SettingsFrameBase("LocationSettingsFrame", SettingsScreens_cpp::kMapAndNavigation)
{
}

void MapAndNavigationSettingsFrame::Initialize()
{
    System::ScreenFrame::Initialize();
    RegisterInterface<MapAndNavigationSettingsFrame>(this);
    AddMenuEntry();
}

QString GeneralSettingsFrame::EntryCaption() const
{
    return QCoreApplication::translate("Mine::GeneralSettingsFrame", "General", "caption");
}

QString GeneralSettingsFrame::EntryShortCaption() const
{
    return QCoreApplication::translate("Mine::GeneralSettingsFrame", "GENERAL", "short caption");
}

QString GeneralSettingsFrame::GetCaption() const
{
    return QCoreApplication::translate("Mine::GeneralSettingsFrame", "General");
}

QString GeneralSettingsFrame::GetBackCaption() const
{
    return QCoreApplication::translate("Mine::GeneralSettingsFrame", "OK");
}

QString MapAndNavigationSettingsFrame::EntryCaption() const
{
    return QCoreApplication::translate("Mine::MapAndNavigationSettingsFrame", "Map and Navigation", "caption");
}

QString MapAndNavigationSettingsFrame::EntryShortCaption() const
{
    return QCoreApplication::translate("Mine::MapAndNavigationSettingsFrame", "MAP AND NAVIGATION", "short caption");
}

QString MapAndNavigationSettingsFrame::GetCaption() const
{
    return QCoreApplication::translate("Mine::MapAndNavigationSettingsFrame", "Map and Navigation");
}

QString MapAndNavigationSettingsFrame::GetBackCaption() const
{
    return QCoreApplication::translate("Mine::MapAndNavigationSettingsFrame", "OK");
}

} // namespace Mine
