/*
 * Collects the actions for a map point, decides whether a pick counts as a building, and builds
 * the menu rows. PointActions resolves the registered buttons and puts them through
 * SortPointActions; FillPointMenu makes rows of such a list and returns pointers to them for later
 * updates. MenuItemList measures the rows visible at that moment, so after one is shown or hidden
 * the menu has to be measured again.
 */
#include "cartography/point_menu.h"

#include "System/ComponentBase.h"

#include <algorithm>
#include <cstring>

namespace Cartography {

const char* const kPointActionsName = "carto_context_point";

void SortPointActions(QList<System::ISimpleButtonPtr>& actions)
{
    // Repeats are dropped before the sort, by comparing with the last kept entry alone: A, A,
    // null, A, B becomes A, B, while A, B, A keeps all three.
    QList<System::ISimpleButtonPtr> unique;
    for (const System::ISimpleButtonPtr& action : actions)
        if (action && (unique.isEmpty() || unique.last() != action))
            unique.append(action);
    std::stable_sort(unique.begin(), unique.end(),
                     [](const System::ISimpleButtonPtr& a, const System::ISimpleButtonPtr& b) {
                         return a->OrderKey() < b->OrderKey();
                     });
    actions = unique;
}

QList<System::ISimpleButtonPtr> PointActions()
{
    QList<System::ISimpleButtonPtr> actions;
    for (const System::ISimpleButtonPtr& action :
         System::NVComponentBase::ResolveList<System::ISimpleButton>(kPointActionsName))
        actions.append(action);
    SortPointActions(actions);
    return actions;
}

std::string LayerCodeFromBuffer(const char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return std::string();
    // The search stops at size, so a buffer without a zero byte gives all its bytes.
    const void* zero = std::memchr(buffer, 0, size);
    const std::size_t length = zero ? std::size_t(static_cast<const char*>(zero) - buffer) : size;
    return std::string(buffer, length);
}

bool BuildingCentre(const PointPick& pick, const std::string& addressLayer,
                    const std::function<System::IActiveObjectPtr(const std::string&, int32_t)>& create,
                    System::SpatialPoint& centre)
{
    // create is not called unless the pick is on the address layer. centre is written only on
    // success, so after false the caller's value is unchanged.
    if (!pick.ok || pick.id == 0 || pick.layerCode.empty() || addressLayer.empty() ||
        pick.layerCode != addressLayer || !create)
        return false;
    System::IActiveObjectPtr object = create(pick.layerCode, pick.id);
    if (!object)
        return false;
    System::ISpatialObjectPtr spatial = object->SpatialObject();
    if (!spatial)
        return false;
    centre = System::SpatialCenter(spatial->GetRect());
    return true;
}

MenuItemList::MenuItemList(QGraphicsItem* parent) : GraphicsListWidget(parent, Qt::Vertical, 0)
{
    SetOptionFlag(8, true);
}

QSizeF MenuItemList::SizeForWidth(int width)
{
    qreal sum = 0;
    for (QGraphicsWidget* row : Items()) {
        if (!row || !row->isVisible())
            continue;
        // Each visible row brings its own spacing, the first included: with spacing 2, a row of 40
        // and a row of 30 whose minimum is 36 give 2 + 40 + 2 + 36 = 80.
        sum += Spacing();
        qreal height = row->effectiveSizeHint(Qt::PreferredSize).height();
        if (QGraphicsTarnWidget* tarn = qobject_cast<QGraphicsTarnWidget*>(row))
            height = tarn->SizeForWidth(width).height();
        sum += std::max(height, row->minimumHeight());
    }
    // The minimum is applied last, so it wins over a smaller maximum. The returned height drops
    // fractions: 80.7 gives 80.
    sum = std::min(sum, maximumHeight());
    sum = std::max(sum, minimumHeight());
    return QSizeF(width, int(sum));
}

ContextPointWhoIsHereItem::ContextPointWhoIsHereItem(QGraphicsItem* parent)
    : GraphicsButtonPrimitive(Qt::Horizontal, parent)
{
    label_ = new GraphicsTextPrimitive(tr("Who is here?"), GraphicsTextPrimitive::DefaultFlags, this);
    label_->SetStyleName(QStringLiteral("who_is_here_text"));
    AddItem(label_, StretchMinimal);
    number_ = new GraphicsTextPrimitive(QString(), GraphicsTextPrimitive::DefaultFlags, this);
    number_->SetStyleName(QStringLiteral("who_is_here_number"));
    AddItem(number_, StretchMinimal);
}

void ContextPointWhoIsHereItem::SetCount(int count)
{
    if (count >= 1) {
        number_->SetText(QString::number(count));
        number_->setVisible(true);
    } else {
        number_->setVisible(false);
    }
    DoLayout();
}

ContextPointMenuItem::ContextPointMenuItem(const System::ISimpleButtonPtr& button, QGraphicsItem* parent)
    : QSimpleButtonGraphicsItem(Qt::Horizontal, parent, button)
{
    // A null button or an empty caption still gives a row, just without text.
    const QString caption = button ? button->Caption() : QString();
    if (!caption.isEmpty()) {
        GraphicsTextPrimitive* text = new GraphicsTextPrimitive(caption, GraphicsTextPrimitive::DefaultFlags, this);
        AddItem(text, StretchExpanding);
    }
}

PointMenuRows FillPointMenu(MenuItemList* list, const QString& caption,
                            const QList<System::ISimpleButtonPtr>& actions)
{
    PointMenuRows rows;
    // The caption has to be the first row: CartoViewPointContext::OnShown skips row 0 when it
    // looks for a row to focus. The rows are children of list, so the returned pointers are good
    // no longer than list lives.
    rows.caption = new GraphicsTextPrimitive(caption, GraphicsTextPrimitive::DefaultFlags, list);
    rows.caption->SetStyleName(QStringLiteral("ContextPointMenuCaption"));
    rows.caption->SetOptionFlag(4, true);
    rows.caption->SetModeWord(actions.isEmpty() ? 0 : 1);
    list->AddItem(rows.caption);

    rows.whoIsHere = new ContextPointWhoIsHereItem(list);
    list->AddItem(rows.whoIsHere);

    for (int i = 0; i < actions.size(); ++i) {
        ContextPointMenuItem* row = new ContextPointMenuItem(actions[i], list);
        row->SetModeWord(i == actions.size() - 1 ? 2 : 0);
        list->AddItem(row);
        rows.actions.append(row);
    }
    return rows;
}

} // namespace Cartography
