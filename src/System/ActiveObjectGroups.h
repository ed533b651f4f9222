#pragma once
// Groups of active objects: a group is an active object that holds others;
// activating it opens the screen "complex_group_frame" with its members.
#include "System/ActiveObject.h"
#include "System/ScreenInterfaces.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <boost/function.hpp>

namespace System {

class IActiveObjectGroup : public IActiveObject {
public:
    virtual QList<IActiveObjectPtr> Objects() const = 0;
    virtual int Count() const = 0;
};

typedef boost::function<bool(const IActiveObjectPtr&, const IActiveObjectPtr&)> ActiveObjectLess;

class IActiveObjectComplexGroup : public IActiveObjectGroup {
public:
    virtual QString Subject() const = 0;
    virtual void SetSubject(const QString& subject) = 0;
    virtual void Sort(ActiveObjectLess less) = 0;
    virtual void AddObject(IActiveObjectPtr object) = 0;
    virtual IScreenFramePtr Frame() const = 0;
};

// Base of groups that keep their members their own way.
template <typename I>
class ActiveObjectGroup : public ActiveObject<I> {
};

// The screen id of the group screen.
extern const char* const kComplexGroupFrameId;

class ActiveObjectComplexGroup : public ActiveObject<IActiveObjectComplexGroup> {
public:
    // -2 draws the next group id from the process-wide counter (from 1);
    // any other value is used as it is.
    explicit ActiveObjectComplexGroup(int id = -2);
    ActiveObjectComplexGroup(const ActiveObjectComplexGroup& other) = default;
    ActiveObjectComplexGroup& operator=(const ActiveObjectComplexGroup& other) = default;
    ~ActiveObjectComplexGroup() override;

    ActiveObjectId Id() const override { return id_; }
    QList<IActiveObjectPtr> Objects() const override { return objects_; }
    int Count() const override { return objects_.size(); }
    QString Subject() const override { return subject_; }
    void SetSubject(const QString& subject) override { subject_ = subject; }
    void Sort(ActiveObjectLess less) override;
    void AddObject(IActiveObjectPtr object) override { objects_.append(object); }
    IScreenFramePtr Frame() const override;
    void Activate() override;

private:
    int id_;
    QString subject_;
    QList<IActiveObjectPtr> objects_;
};

// The group of objects that fit no typed group.
class UntypedObjectsGroup : public ActiveObjectComplexGroup {
public:
    UntypedObjectsGroup();
    UntypedObjectsGroup(const UntypedObjectsGroup& other) = default;

    ActiveObjectType Type() const override { return GetClassIdRef(); }
    QString Kind() const override;
    QString Caption() const override;

    // The class id of "UntypedObjectsGroup", fetched at start-up.
    static const ActiveObjectType& GetClassIdRef();
};

} // namespace System

Q_DECLARE_METATYPE(System::UntypedObjectsGroup)
