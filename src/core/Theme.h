// Theme values: the widget styles and other groups of "Theme.conf" and
// "Keyboard.conf", read once into a tree of named nodes.
#pragma once

#include "core/ISettingEntry.h"

#include <QMap>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QVariant>

#include <boost/shared_ptr.hpp>

class QGraphicsWidget;
class QObject;
class QTextCodec;

namespace Core {

class Theme
{
public:
    struct KeyNode;
    typedef boost::shared_ptr<KeyNode> KeyNodePtr;
    struct KeyNode
    {
        QMap<QString, KeyNodePtr> children;
        QMap<QString, QVariant> values;
        QMap<QString, KeyNodePtr> selectorChildren;
    };

    // Reads the file with the given settings format (and codec, when given)
    // and builds the tree. A missing or malformed file gives an empty tree.
    Theme(const QString& fileName, QSettings::Format format, QTextCodec* codec);
    // Builds the tree from keys and values already read (tests, tools).
    explicit Theme(const QSettings::SettingsMap& keys);

    // Applies the current theme's style properties to `object`.
    static void GetValueFor(QObject* object, QObject* parent, bool namedOnly);
    // The same with the widget's parent widget as the parent.
    static void GetValue(QGraphicsWidget* widget, bool namedOnly);

    // The process-wide current theme (empty before the first load).
    static boost::shared_ptr<Theme> Current();
    static void SetCurrent(const boost::shared_ptr<Theme>& theme);

    const KeyNodePtr& Root() const { return root; }
    const KeyNode* Css() const { return css; }
    // The node at a "/"-separated group path, or none.
    const KeyNode* Find(const QString& groupPath) const;

private:
    void Build(const QSettings::SettingsMap& keys);

    KeyNodePtr root;
    const KeyNode* css = nullptr;
};

typedef boost::shared_ptr<Theme> ThemePtr;

// A read-only setting entry over a theme tree.
class ThemeIniEntry : public ISettingEntry
{
public:
    ThemeIniEntry(const ThemePtr& theme, const QString& group);
    ~ThemeIniEntry() override;

    void BeginGroup(QString name) override;
    void EndGroup() override;
    QStringList ChildGroups() override;
    QStringList AllKeys() override;
    QStringList ChildKeys() override;
    bool SetValue(QString, const QVariant&) override { return false; }
    bool SetBool(QString, bool) override { return false; }
    bool SetDouble(QString, double) override { return false; }
    bool SetInt(QString, int) override { return false; }
    bool SetString(QString, QString) override { return false; }
    bool SetScrambledString(QString, QString) override { return false; }
    QVariant Value(QString key, const QVariant& defaultValue = QVariant(), bool* exists = nullptr) override;
    QString StringValue(QString key, QString defaultValue = QString(), bool* exists = nullptr) override;
    QString ScrambledStringValue(QString key, QString defaultValue = QString(), bool* exists = nullptr) override;
    int IntValue(QString key, int defaultValue = 0, bool* exists = nullptr) override;
    double DoubleValue(QString key, double defaultValue = 0.0, bool* exists = nullptr) override;
    bool BoolValue(QString key, bool defaultValue = false, bool* exists = nullptr) override;
    void Remove(QString) override {}
    bool Contains(QString key) override;
    void Clear() override {}

private:
    const Theme::KeyNode* CurrentNode() const;

    ThemePtr theme;
    QStringList groups; // newest first
};

// The screen size class ("size300", "size400" or "size500"), fixed once at
// start-up; empty before DetermineSizeClass.
extern QString SizeClassName;
// A non-empty argument is taken as the size class; otherwise it is worked out
// from the primary screen.
void DetermineSizeClass(const QString& sizeClass);
// The size class of a screen geometry.
QString SizeClassFor(const QSize& screen);

} // namespace Core
