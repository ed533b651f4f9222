/*
 * Implements bookmarks as one-line text records and as live objects that forward most calls to
 * their target. The text constructor splits a record into fields but keeps the target as a string;
 * ResolveTarget later turns that string into an object, and Key() joins the fields into a record
 * again. Editing, saving and deleting go out through the screen manager and BookmarkManager, which
 * finds a bookmark by its key. Bookmarks share an instance counter and one mutex that guards
 * target resolution.
 */
#include "bookmarks/Bookmark.h"

#include "bookmarks/BookmarkManager.h"
#include "gui/Basic/ScreenFrame.h"
#include "System/ActiveObjectFactory.h"
#include "System/ComponentBase.h"
#include "System/PropertyList.h"
#include "System/ScreenInterfaces.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

namespace Bookmark_cpp {

// Starts at 1 and gives each bookmark object its Id(). The number is not part of the record, so it
// identifies an object only within the current run.
std::atomic<uint32_t>& Counter()
{
    static std::atomic<uint32_t> counter{1};
    return counter;
}

QMutex& TargetMutex()
{
    // Recursive because resolving can re-enter: a target that is itself a bookmark runs
    // ResolveTarget from its Key() while this thread already holds the mutex.
    static QMutex mutex(QMutex::Recursive);
    return mutex;
}

const char kClassName[] = "bookmark";

// The fields of a stored record, read in one pass over the text: each field
// is the text before the next "|", trimmed; a field past the end is empty;
// the target is everything after the fourth "|", untouched.
struct RecordFields {
    QStringRef type;
    QStringRef key;
    QStringRef name;
    QStringRef seconds;
    QStringRef target;
};

// Moves pos past the separator, or to the end of the text. In "bookmark| 12 |Home" with pos 9, the
// scan stops at 13, trimming leaves "12", and pos becomes 14. The result points into text, which
// must outlive it.
QStringRef NextField(const QString& text, int& pos)
{
    const int n = text.size();
    if (pos >= n)
        return QStringRef();
    const QChar* c = text.constData();
    int end = pos;
    while (end < n && c[end] != QLatin1Char('|'))
        ++end;
    int from = pos;
    int to = end;
    while (from < to && c[from].isSpace())
        ++from;
    while (to > from && c[to - 1].isSpace())
        --to;
    pos = end < n ? end + 1 : n;
    return QStringRef(&text, from, to - from);
}

// False when the text's first field names another class than a bookmark's.
bool ReadRecord(const QString& text, RecordFields& fields, bool whole)
{
    int pos = 0;
    fields.type = NextField(text, pos);
    if (fields.type != QLatin1String(kClassName))
        return false;
    // With whole false, reading stops after the key, so the remaining fields stay null;
    // KeyOfStableString needs no more.
    fields.key = NextField(text, pos);
    if (!whole)
        return true;
    fields.name = NextField(text, pos);
    fields.seconds = NextField(text, pos);
    fields.target = text.midRef(pos);
    return true;
}

// A creation time field as an unsigned 32-bit decimal number. Digits
// alone are read here; anything else takes the general conversion, so both
// accept and refuse the same texts.
bool ReadSeconds(const QStringRef& field, uint& seconds)
{
    const int n = field.size();
    // Up to ten digits cannot overflow the 64-bit sum. Longer texts may still be valid through
    // leading zeros, so the general conversion decides.
    if (n == 0 || n > 10) {
        bool ok = false;
        seconds = field.toUInt(&ok, 10);
        return ok;
    }
    quint64 value = 0;
    const QChar* c = field.unicode();
    for (int i = 0; i < n; ++i) {
        const ushort u = c[i].unicode();
        if (u < '0' || u > '9') {
            bool ok = false;
            seconds = field.toUInt(&ok, 10);
            return ok;
        }
        value = value * 10 + (u - '0');
    }
    // Ten digits can exceed 32 bits: 4294967295 passes, 4294967296 is refused.
    if (value > 0xffffffffULL)
        return false;
    seconds = uint(value);
    return true;
}

// Set during static initialization, so ClassRegistry must already be usable at that stage.
const System::ActiveObjectType g_bookmarkClassId = System::ClassRegistry::GetClassId(kClassName);

} // namespace Bookmark_cpp

namespace System {

ActiveObjectType UndefinedActiveObject::ClassId()
{
    static const ActiveObjectType id = ClassRegistry::GetClassId("undefined_obj");
    return id;
}

IActiveObjectPtr CreateObjectFromStableString(const QString& stableString)
{
    const int bar = stableString.indexOf(QLatin1Char('|'));
    // Covers both a missing separator (-1) and an empty type name (0).
    if (bar <= 0)
        return IActiveObjectPtr();
    const ActiveObjectType type = ClassRegistry::GetClassId(stableString.left(bar).toStdString(), true);
    if (type == kNoActiveObjectType)
        return IActiveObjectPtr();
    IActiveObjectFactoryPtr factory = GetActiveObjectFactory(type);
    // The factory gets the whole string, type name included; BookmarkManager::Restore relies on
    // that, since it checks the first field again.
    return factory ? factory->Restore(stableString) : IActiveObjectPtr();
}

} // namespace System

namespace Mine {

const QString BookmarkFieldSeparator = QStringLiteral("|");

System::ActiveObjectType Bookmark::ClassId()
{
    return Bookmark_cpp::g_bookmarkClassId;
}

Bookmark::Bookmark(const QString& key, const System::IActiveObjectPtr& target)
    : instance_(Bookmark_cpp::Counter().fetch_add(1))
    , key_(key)
    , name_(target ? target->Caption() : QString())
    , createdMsecs_(QDateTime::currentMSecsSinceEpoch())
    , hasCreated_(true)
    , targetString_(target ? target->Key() : QString())
    , target_(target)
{
}

Bookmark::Bookmark(const QString& stableString)
    : instance_(Bookmark_cpp::Counter().fetch_add(1))
{
    Bookmark_cpp::RecordFields fields;
    if (!Bookmark_cpp::ReadRecord(stableString, fields, true))
        return;
    key_ = fields.key.toString();
    name_ = fields.name.toString();
    uint seconds = 0;
    if (Bookmark_cpp::ReadSeconds(fields.seconds, seconds)) {
        // Records hold whole seconds, so a time of 1700000000123 ms comes back after a save as
        // 1700000000000.
        createdMsecs_ = qint64(seconds) * 1000;
        hasCreated_ = true;
    }
    targetString_ = fields.target.toString();
}

QDateTime Bookmark::GetCreationTime() const
{
    return hasCreated_ ? QDateTime::fromMSecsSinceEpoch(createdMsecs_, Qt::UTC) : QDateTime();
}

QString Bookmark::Kind() const
{
    return QCoreApplication::translate("QObject", "bookmark");
}

QStringList Bookmark::Aliases() const
{
    System::IActiveObjectPtr target = GetTarget();
    return target ? target->Aliases() : QStringList();
}

QString Bookmark::Description() const
{
    System::IActiveObjectPtr target = GetTarget();
    return target ? target->Description() : QString();
}

QString Bookmark::Key() const
{
    QString name = name_;
    // A "|" in the name would shift the time and target fields on reading, so "Bar|Grill" is
    // written as "Bar Grill"; name_ itself keeps the bar. The target may contain bars because it
    // comes last.
    name.replace(BookmarkFieldSeparator, QStringLiteral(" "));
    ResolveTarget();
    const quint64 seconds = hasCreated_ ? quint64(createdMsecs_ / 1000) : 4294967295ULL;
    // Joined, not formatted: a "%1" inside a field stays as typed.
    return QString::fromStdString(System::ClassRegistry::GetClassName(ClassId())) + BookmarkFieldSeparator + key_ +
           BookmarkFieldSeparator + name + BookmarkFieldSeparator + QString::number(uint(seconds)) +
           BookmarkFieldSeparator + TargetStableString();
}

boost::shared_ptr<System::ISpatialObject> Bookmark::SpatialObject() const
{
    System::IActiveObjectPtr target = GetTarget();
    return target ? target->SpatialObject() : boost::shared_ptr<System::ISpatialObject>();
}

System::IActiveObject* Bookmark::Target()
{
    System::IActiveObjectPtr target = GetTarget();
    // The raw pointer stays valid as long as the bookmark does, because target_ is not replaced
    // once resolved. Without a target the bookmark stands for itself, so the result is not null.
    return target ? target.get() : this;
}

void Bookmark::Activate()
{
    if (System::IActiveObjectPtr target = GetTarget())
        target->Activate();
}

void Bookmark::ShowOnMap()
{
    if (System::IActiveObjectPtr target = GetTarget())
        target->ShowOnMap();
}

void Bookmark::SetName(const QString& name)
{
    if (!name.isEmpty())
        name_ = name;
}

void Bookmark::Edit()
{
    System::PropertyList properties;
    // The screen receives text, not this object. BookmarkManager::Restore maps the key in it back
    // to the listed object, so a new bookmark must be in the manager's map before Edit() is
    // called.
    properties.Set<QString>("editable_active_object_stable_string", Key());
    properties.Set<QString>("caption", QCoreApplication::translate("QObject", "Bookmarks"));
    auto frame = System::NVComponentBase::ResolveScreenFrame<System::IActiveObjectEditFrame>(std::string());
    auto manager = System::NVComponentBase::Resolve<System::IScreenManager>();
    if (frame && manager)
        manager->SwitchToFrame(frame, properties, 1, QVariant());
}

void Bookmark::Save()
{
    if (auto manager = System::NVComponentBase::Resolve<BookmarkManager>())
        manager->SaveBookmark(this);
}

void Bookmark::Delete()
{
    if (auto manager = System::NVComponentBase::Resolve<BookmarkManager>())
        manager->RemoveBookmark(this, false);
    // Cleared only after the manager has used the key to find the entry. With an empty key
    // IsStored() is false, and later saves or removals through the manager do nothing.
    key_.clear();
}

void Bookmark::DiscardUnsaved()
{
    if (auto manager = System::NVComponentBase::Resolve<BookmarkManager>())
        manager->RemoveBookmark(this, true);
}

System::IActiveObjectPtr Bookmark::GetTarget() const
{
    ResolveTarget();
    return target_;
}

QString Bookmark::TargetStableString() const
{
    ResolveTarget();
    return targetString_;
}

QString Bookmark::KeyOfStableString(const QString& stableString)
{
    Bookmark_cpp::RecordFields fields;
    return Bookmark_cpp::ReadRecord(stableString, fields, false) ? fields.key.toString() : QString();
}

// The first check spares resolved bookmarks the mutex; the second, under the mutex, stops a thread
// that waited from resolving again.
void Bookmark::ResolveTarget() const
{
    if (resolved_.loadAcquire() != 0)
        return;
    QMutexLocker lock(&Bookmark_cpp::TargetMutex());
    if (resolved_.loadAcquire() != 0)
        return;
    if (targetString_.isEmpty() && target_) {
        targetString_ = target_->Key();
    } else if (!targetString_.isEmpty() && !target_) {
        target_ = System::CreateObjectFromStableString(targetString_);
        // The placeholder keeps a failed lookup from being repeated. targetString_ is left
        // unchanged, so Key() still writes the original target.
        if (!target_)
            target_.reset(new System::UndefinedActiveObject());
    }
    // Must come last: a thread that sees a nonzero flag reads target_ and targetString_ without
    // the mutex.
    resolved_.fetchAndAddOrdered(1);
}

} // namespace Mine
