#pragma once
// Settings pages: a module that has something to set registers a member
// under the name of a settings group ("general_settings",
// "map_and_navigation_settings"); the group's settings screen asks each
// member for a page, orders the pages by their priority text and lets each
// page store its value when the screen is left.
#include <QString>
#include <boost/shared_ptr.hpp>

class QGraphicsWidget;

namespace Mine {

class ISettingsWidget {
public:
    virtual ~ISettingsWidget() = default;
    virtual QGraphicsWidget* Widget() = 0;
    // Stores what the page shows into the settings.
    virtual void Apply() = 0;
    virtual QString Priority() const = 0;
};
typedef boost::shared_ptr<ISettingsWidget> ISettingsWidgetPtr;

class ISettingsMember {
public:
    virtual ~ISettingsMember() = default;
    // A new page; empty when the member has none.
    virtual ISettingsWidgetPtr CreateWidget() = 0;
};

} // namespace Mine

