/*
 * Keeps font descriptions by name and fills new ones from theme settings. The GraphicsFontSpec
 * constructor drives it: FindFont first and, on a null result, LoadFont to fill the spec and
 * AddFont to keep it. The table has no lock, so all of this belongs on the UI thread.
 */
#include "gui/Basic/FontManager.h"

#include "core/Settings.h"

#include <QCoreApplication>
#include <QThread>

namespace System {

FontManager::FontManager() : NVComponentBase("FontManager") {}

void FontManager::Initialize()
{
    RegisterComponent();
    RegisterInterface<IFontManager>(this);
}

void FontManager::AddFont(const QString& name, const GraphicsFontSpec& font)
{
    // A second add under one name stops a debug build; in a release build the first entry stays
    // and the new one is dropped.
    Q_ASSERT_X(!fonts_.contains(name), "FontManager::AddFont", "Adding the same font two times - error");
    if (!fonts_.contains(name))
        fonts_.insert(name, font);
}

GraphicsFontSpec FontManager::FindFont(const QString& name)
{
    Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
               "FontManager::FindFont", "Accessing font from non-ui thread!");
    auto it = fonts_.constFind(name);
    return it == fonts_.constEnd() ? GraphicsFontSpec() : it.value();
}

void FontManager::LoadFont(const QString& name, GraphicsFontSpec& font)
{
    Core::ISettingEntryPtr entry = Core::Settings::GetSettingEntry(name, Core::ISettings::EntryTheme);
    // Without a theme entry the spec keeps the values it came with, and loads_ does not count the
    // attempt.
    if (!entry)
        return;
    ++loads_;
    const QString family = entry->StringValue(QStringLiteral("family"), QString());
    const int weight = entry->IntValue(QStringLiteral("weight"), 0);
    const int sizePt = entry->IntValue(QStringLiteral("sizePt"), 0);
    const int sizePx = entry->IntValue(QStringLiteral("sizePx"), 0);
    const bool underline = entry->BoolValue(QStringLiteral("underline"), false);
    const QColor color = entry->Value(QStringLiteral("color")).value<QColor>();
    // The flag tells a missing key from a set one: only a missing colorDisabled falls back to the
    // normal colour.
    bool hasDisabled = false;
    const QVariant disabledValue = entry->Value(QStringLiteral("colorDisabled"), QVariant(), &hasDisabled);
    const QColor disabled = hasDisabled ? disabledValue.value<QColor>() : color;
    font.SetFamily(family);
    // A positive pixel size wins: sizePx 14 with sizePt 10 sets 14 pixels and ignores the 10. With
    // neither key the point size becomes 0, which Font() skips.
    if (sizePx > 0)
        font.SetPixelSize(sizePx);
    else
        font.SetPointSize(sizePt);
    font.SetWeight(weight);
    font.SetUnderline(underline);
    font.SetColor(color);
    font.SetDisabledColor(disabled);
    if (entry->BoolValue(QStringLiteral("textShadow"), false)) {
        const QVariant delta = entry->Value(QStringLiteral("textShadowDelta"));
        const QPointF offset = delta.canConvert<QPointF>() ? delta.toPointF() : QPointF(0, 0);
        const QColor shadow = entry->Value(QStringLiteral("textShadowColor")).value<QColor>();
        bool hasDisabledShadow = false;
        const QVariant disabledShadowValue =
            entry->Value(QStringLiteral("textShadowColorDisabled"), QVariant(), &hasDisabledShadow);
        font.SetShadow(offset, shadow, hasDisabledShadow ? disabledShadowValue.value<QColor>() : shadow);
    }
}

} // namespace System
