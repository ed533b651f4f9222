/*
 * Paints user interface backgrounds and creates them on demand from theme settings.
 * BackgroundManager::GetBackground looks in its cache, then has LoadProperties merge a theme entry
 * with those it inherits from, finds the factory registered for the resulting className and keeps
 * what that creates. One factory makes pen-and-brush shapes, the other backgrounds drawn from a
 * picture collection. Both kinds of background read the low two bits of the paint mode, and one
 * recursive mutex guards the manager's two maps.
 */
#include "gui/Basic/Backgrounds.h"

#include "core/Settings.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

// Scales from the background's own size to the target's: with 100 by 50 and a target of 200 by
// 100, (10, 10) becomes (20, 20). The target's position is not added. An own width or height of
// zero would divide by zero, so it gives (0, 0).
QPointF GraphicsBackgroundWithSize::MapPoint(const QPointF& point, const QRectF& target) const
{
    const QSizeF own = Size();
    if (own.width() == 0 || own.height() == 0)
        return QPointF(0, 0);
    return QPointF(point.x() * target.width() / own.width(), point.y() * target.height() / own.height());
}

void GraphicsSimpleBackground::Paint(QPainter* painter, const QRectF& target, int mode)
{
    if (!painter)
        return;
    // The caller's painter comes back as it was given.
    painter->save();
    PaintShape(painter, target, mode);
    painter->restore();
}

// Bit 0 of mode finishes the top edge and bit 1 the bottom. Mode 3 draws a closed shape, 1 rounds
// only the top corners, 2 only the bottom ones, and 0 has square corners even with a radius. Modes
// 0 and 2 leave out the top line, so pieces stacked as 1, 0, 2 get one line at each joint.
void GraphicsSimpleBackground::PaintShape(QPainter* painter, const QRectF& target, int mode)
{
    // The low byte of hints is cleared first, so that hints already on in the caller's painter do
    // not add to those chosen here.
    painter->setRenderHints(QPainter::RenderHints(0xFF), false);
    painter->setRenderHints(QPainter::RenderHints(renderHints_), true);
    // Only a drawn outline takes room inside the target; without a pen the
    // fill covers the whole target.
    qreal inset = pen_.style() != Qt::NoPen && pen_.width() >= 1 ? pen_.width() : 0;
    // A radius of 4 becomes 4.5, and the curves of the paths below start 2 * r = 9 units from the
    // corner.
    const qreal r = radius_ != 0 ? radius_ + 0.5 : 0.0;
    if (r != 0) {
        inset = 0;
        painter->setRenderHint(QPainter::Antialiasing, true);
    }
    painter->setPen(pen_);
    painter->setBrush(brush_);
    const qreal x = target.x();
    const qreal y = target.y();
    // Qt draws an outlined rectangle larger than its size by the pen width. For a pen 3 wide and a
    // target 100 wide at x = 0, right is 97, which keeps the drawn width at 100.
    const qreal right = x + target.width() - inset;
    const qreal bottom = y + target.height() - inset;
    const bool top = (mode & 1) != 0;
    const bool low = (mode & 2) != 0;
    QPainterPath path;
    if (top && low) {
        if (r == 0)
            painter->drawRect(QRectF(QPointF(x, y), QPointF(right, bottom)));
        else
            painter->drawRoundedRect(QRectF(QPointF(x, y), QPointF(right, bottom)), r, r, Qt::AbsoluteSize);
        return;
    }
    if (top) {
        if (r == 0) {
            painter->drawRect(QRectF(QPointF(x, y), QPointF(right, bottom)));
            return;
        }
        path.moveTo(x, bottom);
        path.lineTo(x, y + 2 * r);
        path.quadTo(QPointF(x, y), QPointF(x + 2 * r, y));
        path.lineTo(right - 2 * r, y);
        path.quadTo(QPointF(right, y), QPointF(right, y + 2 * r));
        path.lineTo(right, bottom);
        path.closeSubpath();
        painter->drawPath(path);
        return;
    }
    if (low && r != 0) {
        path.moveTo(right, y);
        path.lineTo(right, bottom - 2 * r);
        path.quadTo(QPointF(right, bottom), QPointF(right - 2 * r, bottom));
        path.lineTo(x + 2 * r, bottom);
        path.quadTo(QPointF(x, bottom), QPointF(x, bottom - 2 * r));
        path.lineTo(x, y);
    } else {
        // Three sides: the top edge is not stroked.
        path.moveTo(right, y);
        path.lineTo(right, bottom);
        path.lineTo(x, bottom);
        path.lineTo(x, y);
    }
    // The path stays open here: filling closes it by itself, while the missing top edge gets no
    // line.
    painter->drawPath(path);
}

// The image takes the background's own size; the argument only sets the area painted in it, with 0
// by 0 meaning the own size. An empty or negative own size gives a null pixmap. Mode 0 is used, so
// the top edge has no line.
QPixmap GraphicsSimpleBackground::ToPixmap(const QSizeF& size)
{
    const QSizeF own = Size();
    const QSize pixels = own.toSize();
    if (pixels.isEmpty())
        return QPixmap();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return QPixmap();
    // Cleared first, so that nothing of the memory shows through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QSizeF area = size.isNull() || (size.width() == 0 && size.height() == 0) ? own : size;
    Paint(&painter, QRectF(QPointF(0, 0), area), 0);
    painter.end();
    return QPixmap::fromImage(image);
}

namespace System {

namespace {

Core::ISettingEntryPtr ThemeEntry(const QString& name)
{
    return Core::Settings::GetSettingEntry(name, Core::ISettings::EntryTheme);
}

// Copies every readable key of a theme entry into the map.
void CopyEntry(const Core::ISettingEntryPtr& entry, QVariantMap& map)
{
    for (const QString& key : entry->ChildKeys()) {
        bool exists = false;
        const QVariant value = entry->Value(key, QVariant(), &exists);
        // insert replaces a value already in the map, so what is copied last wins. LoadProperties
        // relies on this to let an entry override what it inherits.
        if (exists && value.isValid())
            map.insert(key, value);
    }
}

QColor ColorOf(const QVariant& value, const QColor& fallback)
{
    if (!value.isValid())
        return fallback;
    const QColor color = value.value<QColor>();
    return color.isValid() ? color : fallback;
}

boost::shared_ptr<IImageManager> TheImageManager()
{
    return NVComponentBase::Resolve<IImageManager>();
}

} // namespace

// --- ImageBackground -----------------------------------------------------------

ImageBackground::ImageBackground(const QString& file, const QString& state)
    : GraphicsBackgroundWithSize(QSizeF(0, 0)), state_(state)
{
    if (boost::shared_ptr<IImageManager> manager = TheImageManager())
        collection_ = manager->GetPictureCollection(file);
}

// Mode 1 with state hover gives r-s-hover, and mode 2 without a state gives s-r. Mode 3 adds no
// prefix, so the state is used as it is.
QString ImageBackground::PaintState(int mode) const
{
    QString text;
    switch (mode & 3) {
    case 1:
        text = QStringLiteral("r-s");
        break;
    case 2:
        text = QStringLiteral("s-r");
        break;
    case 0:
        text = QStringLiteral("s-s");
        break;
    default:
        break;
    }
    if (!state_.isEmpty() && !text.isEmpty())
        text += QLatin1Char('-');
    return text + state_;
}

void ImageBackground::Paint(QPainter* painter, const QRectF& target, int mode)
{
    // Without a collection there is nothing to draw.
    if (collection_)
        collection_->Draw(painter, PaintState(mode), target, 0);
}

QPixmap ImageBackground::ToPixmap(const QSizeF& size)
{
    if (!collection_)
        return QPixmap();
    const QSize pixels = size.toSize();
    return QPixmap::fromImage(collection_->GetPicture(state_, pixels.width(), pixels.height(), 2, nullptr));
}

// --- Factories -------------------------------------------------------------------

void BackgroundFactoryBase::Initialize()
{
    RegisterComponent();
    // FactoryFor builds its lookup name from the same prefix, so both places have to change
    // together.
    for (const QString& className : ClassNames())
        RegisterInterfaceAndNames<IBackgroundFactory>(this, {"BackgroundFactory:" + className.toStdString()});
}

namespace BackgroundFactory {

// picture is a file name with an optional state after a semicolon: panel.png;hover splits into
// panel.png and hover. A null result makes GetBackground go on to its next candidate.
GraphicsBackgroundPtr Image::CreateBackground(const QVariantMap& map)
{
    const QString className = map.value(QStringLiteral("className")).toString();
    const QString picture = map.value(QStringLiteral("picture")).toString();
    if (picture.isEmpty() || className != QLatin1String("System::ImageBackground"))
        return GraphicsBackgroundPtr();
    const int semicolon = picture.indexOf(QLatin1Char(';'));
    const QString file = semicolon < 0 ? picture : picture.left(semicolon);
    const QString state = semicolon < 0 ? QString() : picture.mid(semicolon + 1);
    boost::shared_ptr<IImageManager> manager = TheImageManager();
    if (!manager)
        return GraphicsBackgroundPtr();
    PictureInfo info;
    manager->GetPicture(file, state, 0, 0, 9, &info);
    if (!info.found)
        return GraphicsBackgroundPtr();
    QVariantMap properties = map;
    // The picture's own theme entry is copied over the given map, so its values win where both
    // have a key.
    if (Core::ISettingEntryPtr entry = ThemeEntry(info.relativePath))
        CopyEntry(entry, properties);
    ImageBackground* background = new ImageBackground(file, state);
    background->SetProperties(properties);
    return GraphicsBackgroundPtr(background);
}

Simple::Simple() : BackgroundFactoryBase("Background::Simple")
{
    penStyle_ = QMetaEnum::fromType<Qt::PenStyle>();
    brushStyle_ = QMetaEnum::fromType<Qt::BrushStyle>();
    const QMetaObject& painter = QPainter::staticMetaObject;
    renderHint_ = painter.enumerator(painter.indexOfEnumerator("RenderHint"));
}

GraphicsBackgroundPtr Simple::CreateBackground(const QVariantMap& map)
{
    if (map.value(QStringLiteral("className")).toString() != QLatin1String("System::SimpleBackground"))
        return GraphicsBackgroundPtr();
    SimpleBackground* background = new SimpleBackground;
    QPen pen;
    QBrush brush;
    pen.setColor(ColorOf(map.value(QStringLiteral("penColor"), QStringLiteral("black")), Qt::black));
    pen.setWidth(map.value(QStringLiteral("penWidth"), 1).toInt());
    // Success is read from ok and not from the value, since 0 is a real style, Qt::NoPen. An
    // invalid enum does not write ok, so it is cleared before each lookup.
    bool ok = false;
    const QByteArray penName = map.value(QStringLiteral("penStyle"), QStringLiteral("SolidLine")).toString().toLatin1();
    int value = penStyle_.isValid() ? penStyle_.keyToValue(penName.constData(), &ok) : -1;
    if (ok)
        pen.setStyle(Qt::PenStyle(value));
    brush.setColor(ColorOf(map.value(QStringLiteral("brushColor"), QStringLiteral("transparent")), Qt::transparent));
    // With NoBrush as the default, a brushColor alone fills nothing until a brushStyle is given
    // too.
    const QByteArray brushName = map.value(QStringLiteral("brushStyle"), QStringLiteral("NoBrush")).toString().toLatin1();
    ok = false;
    value = brushStyle_.isValid() ? brushStyle_.keyToValue(brushName.constData(), &ok) : -1;
    if (ok)
        brush.setStyle(Qt::BrushStyle(value));
    int hints = 0;
    const QByteArray hintName = map.value(QStringLiteral("renderHints")).toString().toLatin1();
    ok = false;
    value = renderHint_.isValid() && !hintName.isEmpty() ? renderHint_.keyToValue(hintName.constData(), &ok) : -1;
    if (ok)
        hints = value;
    QSize size(-1, -1);
    const QVariant sizeValue = map.value(QStringLiteral("size"));
    if (sizeValue.isValid() && sizeValue.canConvert<QSize>())
        size = sizeValue.toSize();
    background->SetPen(pen);
    background->SetBrush(brush);
    background->SetRenderHints(hints);
    background->SetRadius(map.value(QStringLiteral("radius"), 0).toInt());
    background->SetSize(QSizeF(size));
    background->SetProperties(map);
    return GraphicsBackgroundPtr(background);
}

} // namespace BackgroundFactory

// --- BackgroundManager -------------------------------------------------------------

BackgroundManager::BackgroundManager() : NVComponentBase("BackgroundManager") {}

void BackgroundManager::Initialize()
{
    RegisterComponent();
    RegisterInterface<IBackgroundManager>(this);
}

// The factories have to be registered before themed names are asked for: LoadProperties stores an
// empty map for a class without a factory, and later lookups find that map instead of loading
// again.
void BackgroundManager::Activate()
{
    AddComponent(new BackgroundFactory::Image);
    AddComponent(new BackgroundFactory::Simple);
}

// The first background under a name wins, including one GetBackground has created; call
// RemoveBackground first to replace it. Null pointers are ignored.
void BackgroundManager::AddBackground(const QString& name, const GraphicsBackgroundPtr& background)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (background && backgrounds_.find(name) == backgrounds_.end())
        backgrounds_[name] = background;
}

// The loaded properties stay, so the next GetBackground can build the background again without
// reading the settings.
void BackgroundManager::RemoveBackground(const QString& name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    backgrounds_.erase(name);
}

QVariantMap BackgroundManager::PropertiesOf(const QString& name) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = properties_.find(name);
    return it == properties_.end() ? QVariantMap() : it->second;
}

static boost::shared_ptr<IBackgroundFactory> FactoryFor(const QString& className)
{
    if (className.isEmpty())
        return boost::shared_ptr<IBackgroundFactory>();
    return NVComponentBase::Resolve<IBackgroundFactory>("BackgroundFactory:" + className.toStdString());
}

GraphicsBackgroundPtr BackgroundManager::GetBackground(const QString& name)
{
    // Held through loading and creation. LoadProperties locks again on the same thread, which
    // needs the mutex to be recursive.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = backgrounds_.find(name);
    if (found != backgrounds_.end())
        return found->second;
    // Names starting with a colon are found only if AddBackground put them in.
    if (name.isEmpty() || name.startsWith(QLatin1Char(':')))
        return GraphicsBackgroundPtr();
    const int semicolon = name.indexOf(QLatin1Char(';'));
    const QString base = semicolon < 0 ? name : name.left(semicolon);
    const QString state = semicolon < 0 ? QString() : name.mid(semicolon + 1);
    // panel;hover looks for the entry panel-hover only, while panel tries panel and then panel-.
    // Whichever succeeds is cached under the name as it was asked for.
    QStringList candidates;
    if (!state.isEmpty())
        candidates << base + QLatin1Char('-') + state;
    else
        candidates << base << base + QLatin1Char('-');
    for (const QString& candidate : candidates) {
        if (properties_.find(candidate) == properties_.end())
            LoadProperties(candidate, 10);
        const QVariantMap map = properties_[candidate];
        if (map.isEmpty())
            continue;
        boost::shared_ptr<IBackgroundFactory> factory = FactoryFor(map.value(QStringLiteral("className")).toString());
        if (!factory)
            continue;
        GraphicsBackgroundPtr background = factory->CreateBackground(map);
        if (background) {
            backgrounds_[name] = background;
            return background;
        }
    }
    return GraphicsBackgroundPtr();
}

// inherit lists entry names separated by spaces. Later ones override earlier ones, and the entry's
// own keys override them all: with penWidth 1 in base and 2 in dark, inheriting "base dark" gives
// 2 unless the entry sets its own.
bool BackgroundManager::LoadProperties(const QString& name, int depth)
{
    // Ends inheritance that runs in a circle. An entry is stored only when its load finishes, so
    // the map alone would not stop a loop; starting at 10, eleven levels are loaded at most.
    if (depth < 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    QVariantMap map;
    bool result = false;
    if (Core::ISettingEntryPtr entry = ThemeEntry(name)) {
        QString className = entry->StringValue(QStringLiteral("className"), QString());
        const QString inherit = entry->StringValue(QStringLiteral("inherit"), QString());
        if (!inherit.isEmpty()) {
            for (const QString& rawPart : inherit.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QString part = rawPart.trimmed();
                if (part.isEmpty())
                    continue;
                if (properties_.find(part) != properties_.end() || LoadProperties(part, depth - 1)) {
                    const QVariantMap& inherited = properties_[part];
                    for (auto it = inherited.cbegin(); it != inherited.cend(); ++it)
                        map.insert(it.key(), it.value());
                }
            }
            if (map.contains(QStringLiteral("className")))
                className = map.value(QStringLiteral("className")).toString();
        }
        if (!className.isEmpty() && FactoryFor(className)) {
            CopyEntry(entry, map);
            result = true;
        }
    }
    if (!result)
        map.clear();
    // A failure is stored too, as an empty map, so that GetBackground skips the name without
    // reading the settings again.
    properties_[name] = map;
    return result;
}

} // namespace System
