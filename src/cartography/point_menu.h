#pragma once
// The rows of the point context menu and the rules it follows: the actions
// that modules contribute for a map point ("carto_context_point") in the
// order of their button names, the "Who is here?" row with the number of
// branches at the building, and the point a press targets (the centre of
// the building pressed, else the pressed point itself).
#include "System/ActiveObject.h"
#include "System/ScreenInterfaces.h"
#include "System/SpatialObject.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/ListWidget/GraphicsListWidget.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Cartography {

// The registry name of the point actions.
extern const char* const kPointActionsName; // "carto_context_point"

// Drops empty entries and consecutive entries of the same component, then
// orders the actions by their button names, byte-wise and stably.
void SortPointActions(QList<System::ISimpleButtonPtr>& actions);
// The registered point actions in menu order.
QList<System::ISimpleButtonPtr> PointActions();

// A layer code that a picker wrote into a buffer of `size` bytes: the text
// up to its first zero byte, never past the buffer.
std::string LayerCodeFromBuffer(const char* buffer, std::size_t size);

// What the view's pick at a screen point reports.
struct PointPick {
    bool ok = false;
    int32_t id = 0;
    std::string layerCode;
};

// The centre of the building under a pick: only for a pick on the address
// layer with an id and an object that has a place. create makes the map
// object of a layer code and id.
bool BuildingCentre(const PointPick& pick, const std::string& addressLayer,
                    const std::function<System::IActiveObjectPtr(const std::string&, int32_t)>& create,
                    System::SpatialPoint& centre);

// The menu's list: vertical, sized by its visible rows.
class MenuItemList : public GraphicsListWidget {
    Q_OBJECT
public:
    explicit MenuItemList(QGraphicsItem* parent = nullptr);
    // The spacing and the taller of each visible row's height and its
    // minimum height, summed and kept within the list's minimum and
    // maximum heights.
    QSizeF SizeForWidth(int width) override;
};

class ContextPointWhoIsHereItem : public GraphicsButtonPrimitive {
    Q_OBJECT
public:
    explicit ContextPointWhoIsHereItem(QGraphicsItem* parent = nullptr);
    // A count of 1 or more is shown; otherwise the count is hidden.
    void SetCount(int count);
    GraphicsTextPrimitive* Label() const { return label_; }
    GraphicsTextPrimitive* Number() const { return number_; }

private:
    GraphicsTextPrimitive* label_;
    GraphicsTextPrimitive* number_;
};

class ContextPointMenuItem : public QSimpleButtonGraphicsItem {
    Q_OBJECT
public:
    ContextPointMenuItem(const System::ISimpleButtonPtr& button, QGraphicsItem* parent = nullptr);
};

// The rows of a point menu as built into a list.
struct PointMenuRows {
    GraphicsTextPrimitive* caption = nullptr;
    ContextPointWhoIsHereItem* whoIsHere = nullptr;
    QList<ContextPointMenuItem*> actions;
};

// Fills an empty list: the caption row (mode word 1 when there are
// actions, else 0), the "Who is here?" row, and one row per action in menu
// order (the last with mode word 2, the others 0).
PointMenuRows FillPointMenu(MenuItemList* list, const QString& caption,
                            const QList<System::ISimpleButtonPtr>& actions);

} // namespace Cartography
