#pragma once
// Factories of active objects: components registered under the interface
// IActiveObjectFactory and under "ActiveObjectFactory:" followed by each
// class id they serve.
#include "System/ActiveObject.h"
#include "System/ComponentBase.h"

#include <QList>
#include <QString>
#include <boost/shared_ptr.hpp>
#include <set>
#include <string>

namespace System {

class IActiveObjectFactory {
public:
    virtual ~IActiveObjectFactory() = default;
    virtual const std::set<ActiveObjectType>& Types() const = 0;
    virtual QList<IActiveObjectPtr> Query(intptr_t a, intptr_t b, const ActiveObjectType& type) = 0;
    virtual QList<IActiveObjectPtr> AllObjects(const ActiveObjectType& type) = 0;
    virtual IActiveObjectPtr Restore(const QString& key) = 0;
    virtual IActiveObjectPtr GetObject(const ActiveObjectType& type, const ActiveObjectId& id) = 0;
    virtual QList<IActiveObjectPtr> Group(QList<IActiveObjectPtr> objects) = 0;
};

typedef boost::shared_ptr<IActiveObjectFactory> IActiveObjectFactoryPtr;

// "ActiveObjectFactory:" followed by the class id in decimal.
const std::string& ActiveObjectFactoryPrefix();
std::string ActiveObjectFactoryName(ActiveObjectType type);

// Whether the component's registry record carries the name (any of the names).
bool IsRegisteredUnderAny(const QObject* component, const std::set<std::string>& names);
bool IsRegisteredUnder(const QObject* component, const std::string& name);

// Base of every factory component: registers it under IActiveObjectFactory
// and under the factory name of each class id of Types.
template <typename I>
class ActiveObjectFactory : public NVComponentBase, public I {
public:
    explicit ActiveObjectFactory(const std::string& name) : NVComponentBase(name) {}

    IActiveObjectPtr Restore(const QString&) override { return IActiveObjectPtr(); }
    QList<IActiveObjectPtr> Group(QList<IActiveObjectPtr>) override { return QList<IActiveObjectPtr>(); }

    void Initialize() override
    {
        std::set<std::string> names;
        for (ActiveObjectType type : this->Types())
            names.insert(ActiveObjectFactoryName(type));
        RegisterComponent();
        RegisterInterfaceAndNames<IActiveObjectFactory>(this, names);
    }
};

// Every factory registered for the class id, in registration order; with a
// non-empty filter only those also registered under that name.
QList<IActiveObjectFactoryPtr> GetActiveObjectFactories(ActiveObjectType type, const std::string& filter = std::string());
IActiveObjectFactoryPtr GetActiveObjectFactory(ActiveObjectType type, const std::string& filter = std::string());
// The factory's object, or empty when no factory serves the class id.
IActiveObjectPtr CreateActiveObject(ActiveObjectType type, ActiveObjectId id, const std::string& filter = std::string());

} // namespace System
