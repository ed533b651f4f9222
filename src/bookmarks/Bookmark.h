#pragma once
// A bookmark: the user's saved reference to any active object, kept per city
// in the settings. It owns a key, a name, its creation time and the stable
// string of its target; the target itself is made from that string the first
// time something needs it.
#include "System/ActiveObject.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QString>

#include <atomic>

namespace System {

// Stands for an object that can no longer be made (for example one that the
// current city does not hold).
class UndefinedActiveObject : public ActiveObject<IActiveObject> {
public:
    static ActiveObjectType ClassId();
    ActiveObjectType Type() const override { return ClassId(); }
    ActiveObjectId Id() const override { return 1; }
    QString Kind() const override { return QStringLiteral("undefined"); }
};

// The object that a stable string names: the text before the first "|" is
// the type name whose factory makes it. Null for an empty text, one without
// "|" or beginning with it, an unknown type or a type without factory.
IActiveObjectPtr CreateObjectFromStableString(const QString& stableString);

// Marker of the name-edit screen, by which callers find it.
class IActiveObjectEditFrame {
public:
    virtual ~IActiveObjectEditFrame() = default;
};

} // namespace System

namespace Mine {

extern const QString BookmarkFieldSeparator;

class Bookmark : public System::ActiveObject<System::IEditableActiveObject> {
public:
    static System::ActiveObjectType ClassId();

    // A new bookmark of the object, named after it and made now.
    Bookmark(const QString& key, const System::IActiveObjectPtr& target);
    // A bookmark read from its stored text; a text that is not a bookmark's
    // leaves every field empty.
    explicit Bookmark(const QString& stableString);

    System::ActiveObjectType Type() const override { return ClassId(); }
    System::ActiveObjectId Id() const override { return System::ActiveObjectId(instance_); }
    QString Kind() const override;
    QString Caption() const override { return name_; }
    QStringList Aliases() const override;
    QString Description() const override;
    QString Key() const override; // the stable string
    boost::shared_ptr<System::ISpatialObject> SpatialObject() const override;
    System::IActiveObject* Target() override;
    void Activate() override;
    void ShowOnMap() override;

    void SetName(const QString& name) override;
    void Edit() override;
    void Save() override;
    void Delete() override;
    bool IsStored() const override { return !key_.isEmpty(); }
    void DiscardUnsaved() override;
    QString GetKey() const override { return key_; }
    QDateTime GetCreationTime() const override;
    // The creation time in milliseconds since the epoch (UTC); false when
    // the bookmark has none.
    bool CreationMsecs(qint64& msecs) const
    {
        msecs = createdMsecs_;
        return hasCreated_;
    }

    // The settled target (null for a bookmark that names none).
    System::IActiveObjectPtr GetTarget() const;
    // The target's stable string as stored.
    QString TargetStableString() const;
    // The key that a bookmark's stable string names, else empty.
    static QString KeyOfStableString(const QString& stableString);
    // Makes the target from its stable string (or the string from the target)
    // once; safe on any thread.
    void ResolveTarget() const;

private:
    uint32_t instance_;
    QString key_;
    QString name_;
    // Kept as a number: the list sorts on it without making dates.
    qint64 createdMsecs_ = 0;
    bool hasCreated_ = false;
    mutable QAtomicInt resolved_{0};
    mutable QString targetString_;
    mutable System::IActiveObjectPtr target_;
};

} // namespace Mine
