#pragma once
// Settings pages: a module that has something to set registers a member
// under the name of a settings group ("general_settings",
// "map_and_navigation_settings"); the group's settings screen asks each
// member for a page, orders the pages by their priority text and lets each
// page store its value when the screen is left.
#include <QGraphicsWidget>
#include <QPointer>
#include <QString>
#include <boost/shared_ptr.hpp>

#include "System/GraphicsItems.h"

#include <string>

class QGraphicsWidget;

namespace Mine {

// A page: a graphics widget that declares a QString property "priority"
// (empty at construction, the theme may set it). GetPriority answers it, or
// the page's own default letter when it is empty; the screens order their
// pages by it and never show it.
class ISettingsWidget {
public:
    virtual QGraphicsWidget* GetWidget() = 0;
    // Stores what the page shows into the settings.
    virtual void Apply() = 0;
    virtual QString GetPriority() const = 0;
    virtual ~ISettingsWidget() = default;
};
typedef boost::shared_ptr<ISettingsWidget> ISettingsWidgetPtr;

// Hands a new page over as the shared pointer a member returns. A page that a
// settings list took in (it has a parent item then) is the list's to dispose
// of, with its rows; a page nobody placed goes with the last pointer.
template <class Page>
ISettingsWidgetPtr MakeSettingsPage(Page* page)
{
    QPointer<Page> guard(page);
    return ISettingsWidgetPtr(page, [guard](ISettingsWidget*) {
        if (guard && !guard->parentItem())
            System::DeleteGraphicsItem(guard.data(), false);
    });
}

// A contribution, registered under the interface and the member name of its
// screen ("general_settings", "map_and_navigation_settings").
class ISettingsMember {
public:
    // A new page for the screen of memberName, owned by the caller; empty to
    // contribute nothing.
    virtual ISettingsWidgetPtr CreateSettingsWidget(const std::string& memberName) = 0;
    virtual ~ISettingsMember() = default;
};

} // namespace Mine

