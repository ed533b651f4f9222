/*
 * Turns active objects into list rows with a caption and a number field, and formats distances for
 * them. The base panel shows the caption; the derived ones call it first and then fill the number
 * with a group's count or with the distance to the current reference point. These values are read
 * when SetActiveObject runs, so it has to be called again to refresh them.
 */
#include "gui/ListWidget/ListPanels.h"

#include "core/Theme.h"
#include "System/ActiveObjectGroups.h"
#include "System/ComponentBase.h"
#include "System/NearbyInterfaces.h"

#include <QCoreApplication>
#include <QLocale>

#include <cstdlib>

// Takes hundredths of a metre. 3000 gives 30 metres and "near", 50000 gives "500m", 123456 gives
// 1234 metres and "1.2km" with a point as separator, and 1999900 gives "19km". The sign is
// dropped.
QString DistanceToText(int distance)
{
    // Metres, truncated toward zero, then without sign.
    long long metres = static_cast<long long>(distance * 0.01);
    metres = std::llabs(metres);
    if (metres <= 50)
        return QCoreApplication::translate("DistanceToText", "near");
    if (metres < 1000)
        return QStringLiteral("%1%2").arg(metres).arg(QCoreApplication::translate("DistanceToText", "m"));
    if (metres < 10000)
        // One truncated decimal, written with the user's decimal separator.
        return QStringLiteral("%1%2%3%4")
            .arg(metres / 1000)
            .arg(QLocale().decimalPoint())
            .arg((metres % 1000) / 100)
            .arg(QCoreApplication::translate("DistanceToText", "km"));
    return QStringLiteral("%1%2").arg(metres / 1000).arg(QCoreApplication::translate("DistanceToText", "km"));
}

GraphicsNumberedPanel::GraphicsNumberedPanel(QGraphicsItem* parent) : NumberedTextPanelPrimitive(parent)
{
    ApplyTheme(this, false);
}

void GraphicsNumberedPanel::SetActiveObject(const System::IActiveObjectPtr& object)
{
    // The same object again leaves the caption as it is, even if the object's caption has changed
    // since.
    if (object == object_)
        return;
    object_ = object;
    TextItem()->SetText(object ? object->Caption() : QString());
    DoLayout();
}

// Dropping the object as well as the texts matters: otherwise setting the same object after a
// reset would return early and leave the panel blank.
void GraphicsNumberedPanel::Reset()
{
    object_.reset();
    SetTexts(QString(), QString());
}

GraphicsGroupObjectPanel::GraphicsGroupObjectPanel(QGraphicsItem* parent) : GraphicsNumberedPanel(parent)
{
    ApplyTheme(this, false);
}

void GraphicsGroupObjectPanel::SetActiveObject(const System::IActiveObjectPtr& object)
{
    GraphicsNumberedPanel::SetActiveObject(object);
    // Runs even when the base returned early for the same object, so the count is refreshed. A
    // null object or one that is no group clears the number.
    if (auto group = boost::dynamic_pointer_cast<System::IActiveObjectGroup>(object))
        SetNumber(group->Count());
    else
        SetNumberText(QString());
}

GraphicsListPanelWithRange::GraphicsListPanelWithRange(QGraphicsItem* parent) : GraphicsNumberedPanel(parent)
{
    ApplyTheme(this, false);
    Core::Theme::GetValueFor(NumberItem(), this, false);
}

void GraphicsListPanelWithRange::SetActiveObject(const System::IActiveObjectPtr& object)
{
    GraphicsNumberedPanel::SetActiveObject(object);
    QString text;
    if (object) {
        // Resolved on each call, so the distance is taken from the reference point of the moment.
        // If the point, its object or either spatial object is missing, the text stays empty.
        auto point = System::NVComponentBase::Resolve<Cartography::IReferencePoint>();
        const System::IActiveObjectPtr reference = point ? point->GetObject() : System::IActiveObjectPtr();
        const auto from = reference ? reference->SpatialObject() : boost::shared_ptr<System::ISpatialObject>();
        const auto to = object->SpatialObject();
        if (from && to)
            text = DistanceToText(to->DistanceTo(from->GetCenter()));
    }
    SetNumberText(text);
}
