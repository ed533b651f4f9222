#pragma once
// The point context menu: a small popup at a long-pressed point of the map
// that names the place (the building's address, or the point's geocoded
// description), offers "Who is here?" with the number of branches at the
// building and lists the actions modules contribute for a map point.
#include "cartography/carto_view_popup.h"
#include "cartography/point_menu.h"

namespace Cartography {

class CartoViewPointContext : public CartoViewPopupItem {
    Q_OBJECT
public:
    CartoViewPointContext(const QPointF& point, CartoViewWidget* owner);

    bool Prepare() override;
    bool HandleKey(QKeyEvent* event) override;
    void Relayout() override;
    void OnShown() override;

    QString MenuCaption() const;
    // The building of a geocoded point, or none.
    static System::IActiveObjectPtr AddressAtPoint(const System::IActiveObjectPtr& object);
    MenuItemList* Menu() const { return menu_; }
    const PointMenuRows& Rows() const { return rows_; }
    QPointF PressedPoint() const { return pressed_; }

public slots:
    void OnWhoIsHereClicked();

private:
    void BuildMenu();
    void SetPoint(const QPointF& point);
    // Where the menu of that height goes in the inner height: clear of the
    // pressed point.
    qreal MenuTop(qreal top, qreal ih, qreal hh) const;

    MenuItemList* menu_ = nullptr;
    PointMenuRows rows_;
    QPointF pressed_;
};

} // namespace Cartography
