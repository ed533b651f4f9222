/*
 * Builds the page of one stopping platform and the frame that shows it. The frame keeps the
 * property list given to RestoreState; on showing it reads "rout_index" from it and hands the
 * number to the page, and on hiding it disposes of the page. The page turns the number into an
 * active object, makes its rows from it and holds it for the "Show on map" button.
 */
#include "cartography/platform_screen.h"

#include <QCoreApplication>

#include <cstring>

#include "System/ActiveObjectFactory.h"
#include "cartography/carto_objects.h"
#include "directory/objects/TarnDataActiveObject.h"
#include "gui/Buttons/ActiveObjectButton.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"

namespace Cartography {

namespace {

template <class Row>
Row* platformStyledRow(Row* row, const char* style)
{
    row->SetStyleName(QString::fromLatin1(style));
    return row;
}

} // namespace

PublicTransportPlatformWidget::PublicTransportPlatformWidget() : GraphicsListWidget(nullptr, Qt::Vertical)
{
    SetOption(true);
    ApplyTheme(this, false);
}

QString PublicTransportPlatformWidget::RouteCountText(int n)
{
    // A negative n takes the plural form of 0, since a plain cast to unsigned would turn -1 into
    // 4294967295; the text still prints n as given.
    const char* form = PluralComment(uint32_t(n < 0 ? 0 : n));
    QString word;
    // Both plural branches translate the same source word "routes"; the third argument tells them
    // apart, so a translation can use a different word for each form.
    if (std::strcmp(form, "1") == 0)
        word = QCoreApplication::translate("Cartography::PublicTransportPlatformWidget", "route", "1");
    else if (std::strcmp(form, "1<&&<5") == 0)
        word = QCoreApplication::translate("Cartography::PublicTransportPlatformWidget", "routes", "1<&&<5");
    else
        word = QCoreApplication::translate("Cartography::PublicTransportPlatformWidget", "routes", ">9");
    return QCoreApplication::translate("Cartography::PublicTransportPlatformWidget", "%1 %2 public transports")
        .arg(n)
        .arg(word);
}

void PublicTransportPlatformWidget::Empty()
{
    Clear();
    platformId_ = 0;
    platform_.reset();
}

void PublicTransportPlatformWidget::Fill(int platformId)
{
    // A repeat of the shown id keeps the rows. After a failed creation platform_ is null, so the
    // same id is tried again.
    if (platform_ && platformId == platformId_)
        return;
    // Empty sets platformId_ to 0, so the new id is stored after it.
    Empty();
    platformId_ = platformId;
    platform_ = System::CreateActiveObject(Core::InfoTypeId<TarnData::tbl_geo_umlrostp>(), platformId);
    if (!platform_)
        return;
    // An object of another type gives an empty route list: the page then has its caption, a count
    // of 0 and the button, but no route rows.
    auto* stop = dynamic_cast<CartoObjectStoppingPlatform*>(platform_.get());
    const QList<System::IActiveObjectPtr> routes = stop ? stop->Routes() : QList<System::IActiveObjectPtr>();
    AddItem(platformStyledRow(new GraphicsTextPrimitive(platform_->Caption(), GraphicsTextPrimitive::DefaultFlags),
                      "PublicTransportPlatformCaption"));
    AddItem(new GraphicsTextPrimitive(RouteCountText(routes.size()), GraphicsTextPrimitive::DefaultFlags));
    auto* showOnMap = platformStyledRow(
        new GraphicsTextButtonPrimitive(
            QCoreApplication::translate("Cartography::PublicTransportPlatformWidget", "Show on map"),
            GraphicsTextPrimitive::DefaultFlags),
        "PublicTransportPlatformShowOnMap");
    connect(showOnMap, &GraphicsButtonPrimitive::SignalClicked, this, &PublicTransportPlatformWidget::OnShowOnMap);
    AddItem(showOnMap);
    AddItem(platformStyledRow(new GraphicsPlaceHolderPrimitive(), "PublicTransportPlatformPlaceHolder"));
    for (const System::IActiveObjectPtr& route : routes) {
        IGraphicsActiveObject* panel =
            GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelFamily::Row(), route, false);
        auto* row = panel ? qobject_cast<QGraphicsTarnWidget*>(panel->GetWidget()) : nullptr;
        if (!row) {
            // A panel without a usable widget does not enter the list, so it goes back to the
            // factory here. The count row still includes its route, as it uses routes.size().
            if (panel)
                IGraphicsActiveObject::ReleaseToFactory(panel, false);
            continue;
        }
        row->SetStyleName(QStringLiteral("PublicTransportPlatformWidget-rout_panel"));
        AddItem(row);
    }
}

void PublicTransportPlatformWidget::OnShowOnMap()
{
    if (platform_)
        platform_->ShowOnMap();
}

PublicTransportPlatformFrame::PublicTransportPlatformFrame() : WidgetFrame("StationFrame", 1) {}

void PublicTransportPlatformFrame::Initialize()
{
    ScreenFrame::Initialize();
    RegisterInterface<PublicTransportPlatformFrame>(this);
    RegisterInterface<IPublicTransportPlatformFrame>(this);
}

QString PublicTransportPlatformFrame::GetCaption() const
{
    return QCoreApplication::translate("Cartography::PublicTransportPlatformFrame", "Station");
}

void PublicTransportPlatformFrame::OnShowing(const System::SwitchFrameContextPtr&)
{
    GetWidget();
    if (!widget_)
        return;
    // A state without a platform shows an empty screen.
    if (state_.Has<int>("rout_index"))
        widget_->Fill(state_.Get<int>("rout_index"));
    else
        widget_->Empty();
}

void PublicTransportPlatformFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    // state_ is left alone, so the next showing can fill a page from the same platform id.
    DisposeWidget();
    widget_.clear();
}

} // namespace Cartography
