/*
 * Turns flat settings keys into a tree of nodes and serves values from it in two ways. Build
 * splits a key at "/" into nested nodes, and a ">" in the key branches into a separate selector
 * map. GetValueFor looks up an object's class, name and parent in the "css" group of the current
 * theme and sets the merged values as properties. ThemeIniEntry reads the same tree by group path.
 * The current theme sits in one slot that is read and replaced atomically.
 */
#include "core/Theme.h"

#include "core/SettingsFormat.h"

#include <QGraphicsWidget>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMutex>
#include <QScreen>
#include <QTextCodec>

#include <atomic>
#include <map>

namespace Core {

QString SizeClassName;

namespace {

// Empty parts are dropped, so "/css//Button/" and "css/Button" give the same path, and an empty
// path gives no parts.
QStringList SplitPath(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The member pointer picks which map is walked, children or selectorChildren. A missing node is
// created, so lookups go through Child instead, which leaves the map unchanged.
Theme::KeyNode* Walk(Theme::KeyNode* node, QMap<QString, Theme::KeyNodePtr> Theme::KeyNode::*map,
                     const QString& name)
{
    Theme::KeyNodePtr& child = (node->*map)[name];
    if (!child)
        child.reset(new Theme::KeyNode);
    return child.get();
}

boost::shared_ptr<Theme>& CurrentSlot()
{
    static boost::shared_ptr<Theme> current;
    return current;
}

const Theme::KeyNode* Child(const QMap<QString, Theme::KeyNodePtr>& map, const QString& name)
{
    auto it = map.constFind(name);
    return it == map.constEnd() ? nullptr : it.value().get();
}

} // namespace

Theme::Theme(const QString& fileName, QSettings::Format format, QTextCodec* codec) : root(new KeyNode)
{
    QSettings::SettingsMap keys;
    if (format == SettingsFormat::Register()) {
        // Our own format is read straight to its keys and values, without
        // going through QSettings' maps.
        SettingsFormat::LoadFile(fileName, keys);
    } else {
        QSettings settings(fileName, format);
        if (codec)
            settings.setIniCodec(codec);
        for (const QString& key : settings.allKeys())
            keys.insert(key, settings.value(key));
    }
    Build(keys);
}

Theme::Theme(const QSettings::SettingsMap& keys) : root(new KeyNode)
{
    Build(keys);
}

// Example: "css/Panel>Button/color" gives left {css, Panel} and right {Button, color}; the value
// lands under "color" in the Button node of Panel's selectorChildren. Without a ">",
// "css/Button/color" goes to the children of css.
void Theme::Build(const QSettings::SettingsMap& keys)
{
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        KeyNode* node = root.get();
        QString name;
        const int selector = key.indexOf(QLatin1Char('>'));
        if (selector < 0) {
            QStringList parts = SplitPath(key);
            // A value needs a group to live in, so a key such as "color" alone is dropped and the
            // root itself holds no values.
            if (parts.size() < 2)
                continue;
            name = parts.takeLast();
            for (const QString& part : parts)
                node = Walk(node, &KeyNode::children, part);
        } else {
            const QStringList left = SplitPath(key.left(selector));
            QStringList right = SplitPath(key.mid(selector + 1));
            if (left.isEmpty() || right.isEmpty())
                continue;
            name = right.takeLast();
            if (right.isEmpty())
                continue;
            for (const QString& part : left)
                node = Walk(node, &KeyNode::children, part);
            node = Walk(node, &KeyNode::selectorChildren, right.first());
            for (int i = 1; i < right.size(); ++i)
                node = Walk(node, &KeyNode::children, right[i]);
        }
        // The nodes on the path exist by now, so a group whose values are all invalid still shows
        // up as an empty group.
        if (!value.isValid())
            continue;
        node->values.insert(name, value);
    }
    // A plain pointer into the tree that root owns; null when there is no "css" group, which
    // GetValueFor takes as nothing to apply.
    css = Child(root->children, QStringLiteral("css"));
}

const Theme::KeyNode* Theme::Find(const QString& groupPath) const
{
    const KeyNode* node = root.get();
    for (const QString& part : SplitPath(groupPath)) {
        node = Child(node->children, part);
        if (!node)
            return nullptr;
    }
    return node;
}

boost::shared_ptr<Theme> Theme::Current()
{
    return boost::atomic_load(&CurrentSlot());
}

void Theme::SetCurrent(const boost::shared_ptr<Theme>& theme)
{
    boost::atomic_store(&CurrentSlot(), theme);
}

// Later merges overwrite earlier ones, so the order runs from general to specific: class, object
// name, then the same pair under the parent's class, then under the parent's name. With
// "css/Button/color" red and "css/Panel>Button/color" blue, a Button in a Panel gets blue.
void Theme::GetValueFor(QObject* object, QObject* parent, bool namedOnly)
{
    if (!object)
        return;
    // This copy keeps the tree alive while the raw node pointers below are in use, even if
    // SetCurrent replaces the theme meanwhile.
    const boost::shared_ptr<Theme> theme = Current();
    if (!theme || !theme->css)
        return;
    const QString className = QString::fromLatin1(object->metaObject()->className());
    const QString objectName = object->objectName();
    std::map<QString, QVariant> properties;

    auto merge = [&](const KeyNode* node) {
        if (!node)
            return;
        if (!namedOnly) {
            for (auto it = node->values.cbegin(); it != node->values.cend(); ++it)
                properties[it.key()] = it.value();
        }
        if (!objectName.isEmpty()) {
            if (const KeyNode* named = Child(node->children, objectName)) {
                for (auto it = named->values.cbegin(); it != named->values.cend(); ++it)
                    properties[it.key()] = it.value();
            }
        }
    };

    merge(Child(theme->css->children, className));
    if (parent) {
        const QString parentClass = QString::fromLatin1(parent->metaObject()->className());
        const QString parentName = parent->objectName();
        if (const KeyNode* parentNode = Child(theme->css->children, parentClass)) {
            merge(Child(parentNode->selectorChildren, className));
            if (!parentName.isEmpty()) {
                if (const KeyNode* namedParent = Child(parentNode->children, parentName))
                    merge(Child(namedParent->selectorChildren, className));
            }
        }
    }
    // Setting waits until all merging is done, so a property is set once, with its final value, in
    // the order of the property names.
    for (const auto& p : properties)
        object->setProperty(p.first.toLatin1().constData(), p.second);
}

void Theme::GetValue(QGraphicsWidget* widget, bool namedOnly)
{
    if (!widget)
        return;
    GetValueFor(widget, widget->parentWidget(), namedOnly);
}

ThemeIniEntry::ThemeIniEntry(const ThemePtr& t, const QString& group) : theme(t)
{
    groups.prepend(group);
}

ThemeIniEntry::~ThemeIniEntry() = default;

// Entries hold full paths, so the newest one alone names the current node: "css" then "Button"
// gives "css/Button". From an empty list the path starts with "/", which Find ignores.
void ThemeIniEntry::BeginGroup(QString name)
{
    const QString current = groups.isEmpty() ? QString() : groups.first();
    groups.prepend(current + QLatin1Char('/') + name);
}

void ThemeIniEntry::EndGroup()
{
    if (!groups.isEmpty())
        groups.removeFirst();
}

const Theme::KeyNode* ThemeIniEntry::CurrentNode() const
{
    if (!theme)
        return nullptr;
    if (groups.isEmpty())
        return theme->Root().get();
    return theme->Find(groups.first());
}

QStringList ThemeIniEntry::ChildGroups()
{
    const Theme::KeyNode* node = CurrentNode();
    return node ? node->children.keys() : QStringList();
}

QStringList ThemeIniEntry::AllKeys()
{
    return ChildKeys();
}

QStringList ThemeIniEntry::ChildKeys()
{
    const Theme::KeyNode* node = CurrentNode();
    return node ? node->values.keys() : QStringList();
}

// The key may itself contain groups below the current one, as in "Button/color". The exists flag
// is cleared first, so the early returns with the default report a missing value.
QVariant ThemeIniEntry::Value(QString key, const QVariant& defaultValue, bool* exists)
{
    if (exists)
        *exists = false;
    const Theme::KeyNode* node = CurrentNode();
    if (!node)
        return defaultValue;
    QStringList parts = SplitPath(key);
    if (parts.isEmpty())
        return defaultValue;
    const QString name = parts.takeLast();
    for (const QString& part : parts) {
        node = Child(node->children, part);
        if (!node)
            return defaultValue;
    }
    auto it = node->values.constFind(name);
    if (it == node->values.constEnd())
        return defaultValue;
    if (exists)
        *exists = true;
    return it.value();
}

QString ThemeIniEntry::StringValue(QString key, QString defaultValue, bool* exists)
{
    return Value(key, QVariant(defaultValue), exists).toString();
}

QString ThemeIniEntry::ScrambledStringValue(QString key, QString defaultValue, bool* exists)
{
    return Value(key, QVariant(defaultValue), exists).toString();
}

// The default stands in for a missing key alone; a stored value that cannot be converted gives 0
// with exists set to true.
int ThemeIniEntry::IntValue(QString key, int defaultValue, bool* exists)
{
    return Value(key, QVariant(defaultValue), exists).toInt();
}

double ThemeIniEntry::DoubleValue(QString key, double defaultValue, bool* exists)
{
    return Value(key, QVariant(defaultValue), exists).toDouble();
}

bool ThemeIniEntry::BoolValue(QString key, bool defaultValue, bool* exists)
{
    return Value(key, QVariant(defaultValue), exists).toBool();
}

// True for a value as well as for a child group of that name; an empty key asks about the current
// group itself.
bool ThemeIniEntry::Contains(QString key)
{
    const Theme::KeyNode* node = CurrentNode();
    if (!node)
        return false;
    QStringList parts = SplitPath(key);
    if (parts.isEmpty())
        return true;
    const QString name = parts.takeLast();
    for (const QString& part : parts) {
        node = Child(node->children, part);
        if (!node)
            return false;
    }
    return node->values.contains(name) || node->children.contains(name);
}

// The shorter side decides, so turning the screen does not change the class. The limits are
// inclusive: 800 by 400 gives "size400", 401 by 800 gives "size500".
QString SizeClassFor(const QSize& screen)
{
    const int m = qMin(screen.width(), screen.height());
    if (m <= 300)
        return QStringLiteral("size300");
    if (m <= 400)
        return QStringLiteral("size400");
    return QStringLiteral("size500");
}

void DetermineSizeClass(const QString& sizeClass)
{
    if (!sizeClass.isEmpty()) {
        SizeClassName = sizeClass;
        return;
    }
    // Without an application or screen this stays at QSize's default of -1 by -1, which
    // SizeClassFor maps to "size300".
    QSize size;
    if (QGuiApplication::instance()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            size = screen->geometry().size();
    }
    SizeClassName = SizeClassFor(size);
}

} // namespace Core
