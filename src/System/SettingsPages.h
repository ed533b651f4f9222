#pragma once
// Settings pages: a module that has something to set registers a member
// under the name of a settings group ("general_settings",
// "map_and_navigation_settings"); the group's settings screen asks each
// member for a page, orders the pages by their priority text and lets each
// page store its value when the screen is left.
#include <QString>
#include <boost/shared_ptr.hpp>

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

