/*
 * Makes, pools and recycles the widgets that show active objects. CreateGraphicsObject finds a
 * factory through the registry and calls AcquirePanel, which reuses a pooled panel or creates one
 * and stamps its widget with the factory's id, the kind and the object's type. ReleaseToFactory
 * reads the id to find that factory again, and ReleasePanel uses the other two stamps to choose
 * the pool list. Before pooling, a panel is cut off from its scene, parents and outside
 * connections, so the pool owns it until it is acquired again or trimmed.
 */
#include "gui/Basic/GraphicsActiveObject.h"

#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QtCore/private/qobject_p.h>

#include <atomic>
#include <set>

namespace {

const char* const kFactoryId = "GAOF::FactoryId";
const char* const kClassId = "GAOF::ClassId";
const char* const kObjectType = "GAOF::ActiveObjectType";

int RegisterClassIdType()
{
    static const int id = qRegisterMetaType<IGraphicsActiveObject::ClassId>("IGraphicsActiveObject::ClassId");
    return id;
}

// Whether the object is one of the widget's own parts: the widget, an
// object it owns or an item inside it.
bool PartOf(QObject* object, QGraphicsWidget* widget)
{
    for (QObject* o = object; o; o = o->parent())
        if (o == widget)
            return true;
    // Catches items that lie inside the widget by item parentage without being in its QObject
    // tree.
    auto* item = qobject_cast<QGraphicsObject*>(object);
    return item && widget->isAncestorOf(item);
}

// Cuts every connection that objects outside the widget made to its slots.
// The wiring among its own parts (a row's secondary button to the row) stays:
// the panel is used again as it is.
void DisconnectIncoming(QGraphicsWidget* widget)
{
    // Senders are collected first and disconnected afterwards, because disconnecting changes the
    // list being walked. Qt's private header is needed since the public API cannot list the
    // senders of a receiver.
    std::set<QObject*> senders;
    {
        QObjectPrivate* d = QObjectPrivate::get(widget);
        QObjectPrivate::ConnectionData* data = d->connections.loadRelaxed();
        for (QObjectPrivate::Connection* c = data ? data->senders : nullptr; c; c = c->next) {
            if (c->sender && !PartOf(c->sender, widget))
                senders.insert(c->sender);
        }
    }
    for (QObject* sender : senders)
        QObject::disconnect(sender, nullptr, widget, nullptr);
}

} // namespace

// The atomic counter keeps ids unique across threads. The first call gives ClassId(1), the next
// ClassId(2); the numbers follow call order, so they must not be stored between runs.
IGraphicsActiveObject::ClassId IGraphicsActiveObject::ClassId::Create()
{
    RegisterClassIdType();
    static std::atomic<int> next{1};
    return ClassId(QStringLiteral("ClassId(%1)").arg(next.fetch_add(1)));
}

namespace PanelFamily {

#define KELO_PANEL_FAMILY(name)                                                 \
    const IGraphicsActiveObject::ClassId& name()                                \
    {                                                                           \
        static const IGraphicsActiveObject::ClassId id = IGraphicsActiveObject::ClassId::Create(); \
        return id;                                                              \
    }

KELO_PANEL_FAMILY(Row)
KELO_PANEL_FAMILY(FavIcon)
KELO_PANEL_FAMILY(ListPanel)
KELO_PANEL_FAMILY(Callout)
KELO_PANEL_FAMILY(SearchPanel)

#undef KELO_PANEL_FAMILY

} // namespace PanelFamily

void IGraphicsActiveObject::ReleaseToFactory(IGraphicsActiveObject* panel, bool force)
{
    if (!panel)
        return;
    QGraphicsWidget* widget = panel->GetWidget();
    if (!force && widget) {
        // toInt() reports failure on a widget without the stamp, and the type test turns away a
        // value that merely converts to a number. Such a panel ends at deleteLater() below.
        bool ok = false;
        const int factoryId = widget->property(kFactoryId).toInt(&ok);
        if (ok && widget->property(kFactoryId).type() == QVariant::Int) {
            // The stamp is a number, not a pointer, so a factory that is gone is simply not found.
            // The shared pointer keeps a found one alive during ReleasePanel.
            boost::shared_ptr<IGraphicsActiveObjectFactory> factory =
                System::NVComponentBase::ResolveFirst<IGraphicsActiveObjectFactory>(factoryId);
            if (factory) {
                factory->ReleasePanel(panel);
                return;
            }
        }
    }
    if (widget)
        widget->deleteLater();
}

GraphicsActiveObjectFactoryBase::GraphicsActiveObjectFactoryBase(const std::string& name) : NVComponentBase(name)
{
    RegisterClassIdType();
}

// Unregisters here too, in case Deactivate() never ran, and does so before the pool is emptied.
GraphicsActiveObjectFactoryBase::~GraphicsActiveObjectFactoryBase()
{
    System::IMemoryManagment::UnregisterHandler(this, 2);
    System::IMemoryManagment::UnregisterHandler(this, 5);
    TrimPool(0);
}

// Type 3 and kind ClassId(2) give "GAOF:3:ClassId(2)". Initialize and FindFactory both build their
// names here, so registration and lookup agree.
std::string GraphicsActiveObjectFactoryBase::RegistryName(int type, const IGraphicsActiveObject::ClassId& kind)
{
    return "GAOF:" + std::to_string(type) + ":" + kind.Text().toStdString();
}

void GraphicsActiveObjectFactoryBase::Initialize()
{
    RegisterComponent();
    // GetServedKinds is pure virtual in this class, so its constructor could not call it;
    // registration waits until now. The set merges pairs listed twice.
    ServedKinds kinds;
    GetServedKinds(kinds);
    std::set<std::string> names;
    for (const auto& served : kinds)
        names.insert(RegistryName(served.second, served.first));
    RegisterInterfaceAndNames<IGraphicsActiveObjectFactory>(this, names);
}

void GraphicsActiveObjectFactoryBase::Activate()
{
    System::IMemoryManagment::RegisterHandler(this, 2);
    System::IMemoryManagment::RegisterHandler(this, 5);
}

void GraphicsActiveObjectFactoryBase::Deactivate()
{
    System::IMemoryManagment::UnregisterHandler(this, 2);
    System::IMemoryManagment::UnregisterHandler(this, 5);
}

// Pool lists are keyed by the object's own type, even if the factory was found under -1: a panel
// made for type 7 is reused only for type 7. The panel that has waited longest goes out first. A
// reused panel gets its object through SetActiveObject, a new one through CreatePanel, which may
// also yield null.
IGraphicsActiveObject* GraphicsActiveObjectFactoryBase::AcquirePanel(const IGraphicsActiveObject::ClassId& kind,
                                                                     const System::IActiveObjectPtr& object)
{
    const int type = object ? object->Type() : -1;
    auto byType = pool_.find(type);
    if (byType != pool_.end()) {
        auto byKind = byType->second.find(kind);
        if (byKind != byType->second.end() && !byKind->second.empty()) {
            IGraphicsActiveObject* panel = byKind->second.front();
            byKind->second.pop_front();
            panel->SetActiveObject(object);
            return panel;
        }
    }
    IGraphicsActiveObject* panel = CreatePanel(kind, object);
    if (panel) {
        if (QGraphicsWidget* widget = panel->GetWidget()) {
            widget->setProperty(kFactoryId, GetId());
            widget->setProperty(kClassId, QVariant::fromValue(kind));
            widget->setProperty(kObjectType, type);
        }
    }
    return panel;
}

// Prepares a panel for reuse and puts it at the end of its list. The caller must drop its pointer,
// as a later AcquirePanel may hand the panel to someone else.
void GraphicsActiveObjectFactoryBase::ReleasePanel(IGraphicsActiveObject* panel)
{
    if (!panel)
        return;
    QGraphicsWidget* widget = panel->GetWidget();
    if (!widget)
        return;
    const QVariant kind = widget->property(kClassId);
    const QVariant type = widget->property(kObjectType);
    if (!kind.isValid() || !type.isValid() || !kind.canConvert<IGraphicsActiveObject::ClassId>()) {
        widget->deleteLater();
        return;
    }
    // A scene or parent deletes its items along with itself, which would leave a dangling pointer
    // in the pool. So the widget leaves its scene, its parent item and, below, its QObject parent.
    if (QGraphicsScene* scene = widget->scene())
        scene->removeItem(widget);
    widget->setCacheMode(QGraphicsItem::NoCache);
    widget->setParentItem(nullptr);
    QObject::disconnect(widget, nullptr, nullptr, nullptr);
    DisconnectIncoming(widget);
    widget->setParent(nullptr);
    // The object is cleared after the connections are cut, so signals the widget sends meanwhile
    // do not reach former listeners.
    panel->SetActiveObject(System::IActiveObjectPtr());
    panel->Reset();
    pool_[type.toInt()][kind.value<IGraphicsActiveObject::ClassId>()].push_back(panel);
}

// Deletes panels directly, since DeferredDelete() would send them back to this pool. With n = 50,
// a list of 53 keeps the 50 released earliest and loses the last three.
bool GraphicsActiveObjectFactoryBase::TrimPool(int n)
{
    bool deleted = false;
    for (auto& byType : pool_) {
        for (auto& byKind : byType.second) {
            std::list<IGraphicsActiveObject*>& list = byKind.second;
            if (int(list.size()) <= n)
                continue;
            auto first = std::next(list.begin(), n);
            for (auto it = first; it != list.end(); ++it) {
                delete *it;
                deleted = true;
            }
            list.erase(first, list.end());
        }
    }
    if (n == 0)
        pool_.clear();
    return deleted;
}

int GraphicsActiveObjectFactoryBase::PoolSize(int type, const IGraphicsActiveObject::ClassId& kind) const
{
    auto byType = pool_.find(type);
    if (byType == pool_.end())
        return 0;
    auto byKind = byType->second.find(kind);
    return byKind == byType->second.end() ? 0 : int(byKind->second.size());
}

bool GraphicsActiveObjectFactoryBase::OnLowMemory(int level)
{
    // The limit applies to each list of one type and kind, not to the pool as a whole.
    if (level == 2)
        return TrimPool(50);
    if (level == 5)
        return TrimPool(0);
    return false;
}

boost::shared_ptr<IGraphicsActiveObjectFactory>
GraphicsActiveObjectFactoryBase::FindFactory(const IGraphicsActiveObject::ClassId& kind, int type, bool exactOnly)
{
    boost::shared_ptr<IGraphicsActiveObjectFactory> factory =
        Resolve<IGraphicsActiveObjectFactory>(RegistryName(type, kind));
    // The exact type has priority; the entry for any type is tried only when that lookup finds
    // nothing.
    if (!factory && !exactOnly)
        factory = Resolve<IGraphicsActiveObjectFactory>(RegistryName(-1, kind));
    return factory;
}

IGraphicsActiveObject* GraphicsActiveObjectFactoryBase::CreateGraphicsObject(const IGraphicsActiveObject::ClassId& kind,
                                                                             const System::IActiveObjectPtr& object,
                                                                             bool exactOnly)
{
    const int type = object ? object->Type() : -1;
    boost::shared_ptr<IGraphicsActiveObjectFactory> factory = FindFactory(kind, type, exactOnly);
    return factory ? factory->AcquirePanel(kind, object) : nullptr;
}
