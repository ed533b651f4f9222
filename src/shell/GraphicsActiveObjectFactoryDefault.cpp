/*
 * Makes the stock panels for active objects and hands them out by panel family. GetServedKinds
 * lists the families the factory can be asked for, and CreatePanel builds the widget for one of
 * them and binds the object to it. CreateListPanel goes the other way, out through the factories;
 * CreatePanel calls it for a search panel, so making one panel can start a second lookup.
 */
#include "shell/GraphicsActiveObjectFactoryDefault.h"

#include "System/ActiveObjectGroups.h"
#include "gui/Buttons/ActiveObjectButton.h"
#include "gui/ListWidget/ListPanels.h"
#include "gui/Primitives/PanelWrappers.h"
#include "shell/GraphicsDefaultLisPanel.h"
#include "shell/GraphicsDefaultSearchPanel.h"

GraphicsActiveObjectFactoryDefault::GraphicsActiveObjectFactoryDefault()
    : GraphicsActiveObjectFactoryBase("GraphicsActiveObjectFactoryDefault")
{
}

const IGraphicsActiveObject::ClassId& GraphicsActiveObjectFactoryDefault::ClassId1()
{
    return PanelFamily::Row();
}

const IGraphicsActiveObject::ClassId& GraphicsActiveObjectFactoryDefault::ClassId2()
{
    return PanelFamily::FavIcon();
}

const IGraphicsActiveObject::ClassId& GraphicsActiveObjectFactoryDefault::ClassId3()
{
    return PanelFamily::ListPanel();
}

const IGraphicsActiveObject::ClassId& GraphicsActiveObjectFactoryDefault::ClassId4()
{
    return PanelFamily::Callout();
}

const IGraphicsActiveObject::ClassId& GraphicsActiveObjectFactoryDefault::ClassId5()
{
    return PanelFamily::SearchPanel();
}

void GraphicsActiveObjectFactoryDefault::GetServedKinds(ServedKinds& kinds)
{
    kinds.emplace_back(ClassId1(), -1);
    kinds.emplace_back(ClassId2(), -1);
    kinds.emplace_back(ClassId3(), -1);
    kinds.emplace_back(ClassId4(), -1);
    kinds.emplace_back(ClassId5(), -1);
    // Group objects also get an entry of their own in the list family, so that a list panel
    // request with exactOnly set can still find one for them.
    kinds.emplace_back(ClassId3(), int(System::UntypedObjectsGroup::GetClassIdRef()));
}

IGraphicsListPanel* GraphicsActiveObjectFactoryDefault::CreateListPanel(const System::IActiveObjectPtr& object,
                                                                        const QString& styleKey, bool exactOnly)
{
    IGraphicsActiveObject* panel = CreateGraphicsObject(ClassId3(), object, exactOnly);
    if (!panel)
        return nullptr;
    auto* listPanel = dynamic_cast<IGraphicsListPanel*>(panel);
    if (!listPanel) {
        // Not ours to keep: back to the factory that made it.
        IGraphicsActiveObject::ReleaseToFactory(panel, false);
        return nullptr;
    }
    // The style reaches only widgets derived from QGraphicsTarnWidget; another kind of widget is
    // returned unstyled.
    if (auto* widget = qobject_cast<QGraphicsTarnWidget*>(panel->GetWidget()))
        widget->SetStyleName(styleKey);
    return listPanel;
}

IGraphicsActiveObject* GraphicsActiveObjectFactoryDefault::CreatePanel(const IGraphicsActiveObject::ClassId& kind,
                                                                       const System::IActiveObjectPtr& object)
{
    IGraphicsActiveObject* panel = nullptr;
    if (kind == ClassId1()) {
        panel = new ActiveObjectButton(nullptr, ActiveObjectButton::ClickActionActivate,
                                       ActiveObjectButton::ClickActionNoAction);
    } else if (kind == ClassId3() || kind == ClassId4()) {
        // A null object has no type to compare and gets the plain panel.
        if (object && object->Type() == System::UntypedObjectsGroup::GetClassIdRef())
            panel = new GraphicsGroupObjectPanel();
        else
            panel = new GraphicsDefaultLisPanel();
    } else if (kind == ClassId5()) {
        // exactOnly keeps this from wrapping the any-class panel. GraphicsDefaultSearchPanel
        // ignores SetSearchMatch, while the bare GraphicsDefaultLisPanel shows the match on its
        // second line.
        if (IGraphicsListPanel* wrapped = CreateListPanel(object, QString(), true))
            panel = new GraphicsDefaultSearchPanel(wrapped);
        else
            panel = new GraphicsDefaultLisPanel();
    } else if (kind == ClassId2()) {
        panel = new GraphicsFavIconBase(nullptr);
    }
    // An unknown kind leaves the panel null. For a search wrapper the binding runs BindWrapped,
    // which gives the wrapped panel back if the object is null.
    if (panel)
        panel->SetActiveObject(object);
    return panel;
}
