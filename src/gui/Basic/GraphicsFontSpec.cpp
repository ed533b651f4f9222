/*
 * Describes a font with its colours and shadow, and draws text with it. Specs can share one data
 * block; a setter detaches its own copy before writing, so the entry in the font manager's table
 * stays unchanged. A spec without data takes on the default font's block when its values are first
 * needed. The QFont and its metrics are built on demand and cached in the block until a family,
 * size or style setter drops them.
 */
#include "gui/Basic/GraphicsFontSpec.h"

#include "gui/Basic/FontManager.h"

#include <QPainter>
#include <QStaticText>

namespace {

const QString& DefaultName()
{
    static const QString name = QStringLiteral("fonts/Default");
    return name;
}

} // namespace

// Leaves out font and metrics, so a detached copy starts with empty caches and builds its own from
// the values it is about to get.
GraphicsFontSpec::Data::Data(const Data& other)
    : QSharedData(other),
      name(other.name),
      family(other.family),
      pointSize(other.pointSize),
      pixelSize(other.pixelSize),
      weight(other.weight),
      italic(other.italic),
      underline(other.underline),
      color(other.color),
      disabledColor(other.disabledColor),
      shadow(other.shadow),
      shadowOffset(other.shadowOffset),
      shadowColor(other.shadowColor),
      disabledShadowColor(other.disabledShadowColor)
{
}

GraphicsFontSpec::GraphicsFontSpec(const QString& name)
{
    boost::shared_ptr<System::IFontManager> manager = System::NVComponentBase::Resolve<System::IFontManager>();
    if (!manager)
        return;
    const GraphicsFontSpec found = manager->FindFont(name);
    if (!found.IsNull()) {
        d = found.d;
        return;
    }
    // The block must exist before LoadFont runs: its setters would otherwise fetch the default
    // font first, and for the default name itself that would recurse without end. The spec is
    // added even when the theme has no entry, so the next request for the name finds it.
    d = new Data;
    d->name = name;
    manager->LoadFont(name, *this);
    manager->AddFont(name, *this);
}

// Must run before a read through d. The spec then shares the default's block, so even a const
// getter makes Name() give "fonts/Default" and IsNull() turn false.
void GraphicsFontSpec::EnsureData() const
{
    if (d)
        return;
    GraphicsFontSpec fallback(DefaultName());
    if (!fallback.d) {
        // No font manager at all: the toolkit's default font.
        fallback.d = new Data;
        fallback.d->name = DefaultName();
    }
    d = fallback.d;
}

GraphicsFontSpec::Data* GraphicsFontSpec::Writable()
{
    // There must be a block before it can be detached; detach() copies it only while others share
    // it.
    EnsureData();
    d.detach();
    return d.data();
}

void GraphicsFontSpec::DropCaches(Data* data)
{
    data->font.reset();
    data->metrics.reset();
}

// Does not call EnsureData(), which would supply a name and so change the answer. A name alone
// makes a spec non-null, and so does a weight of 0 or more.
bool GraphicsFontSpec::IsNull() const
{
    if (!d)
        return true;
    return d->name.isEmpty() && d->weight < 0 && !(d->pointSize >= 0 && d->pixelSize == 0);
}

QString GraphicsFontSpec::Name() const
{
    EnsureData();
    return d->name;
}

QFont GraphicsFontSpec::Font() const
{
    EnsureData();
    if (d->font)
        return *d->font;
    QFont font;
    // The nested call goes no deeper, because the default spec has a name and takes the other
    // branch.
    if (d->name.isEmpty() && d->name != DefaultName()) {
        font = GraphicsFontSpec(DefaultName()).Font();
    } else {
        font = QFont(d->family);
        font.setStyleStrategy(QFont::PreferAntialias);
        // Sizes and weights of 0 or below count as not set and leave Qt's own choice in place.
        if (d->pointSize > 0)
            font.setPointSize(d->pointSize);
        if (d->pixelSize > 0)
            font.setPixelSize(d->pixelSize);
        if (d->weight > 0)
            font.setWeight(d->weight);
        if (d->italic)
            font.setStyle(QFont::StyleItalic);
        font.setUnderline(d->underline);
    }
    // Both caches are filled together and DropCaches clears both. Metrics() relies on this, since
    // Font() returns early once a font is cached.
    d->font.reset(new QFont(font));
    d->metrics.reset(new QFontMetricsF(font));
    return font;
}

QFontMetricsF GraphicsFontSpec::Metrics() const
{
    EnsureData();
    if (!d->metrics)
        Font();
    return *d->metrics;
}

QString GraphicsFontSpec::Family() const { EnsureData(); return d->family; }
int GraphicsFontSpec::PointSize() const { EnsureData(); return d->pointSize; }
int GraphicsFontSpec::PixelSize() const { EnsureData(); return d->pixelSize; }
int GraphicsFontSpec::Weight() const { EnsureData(); return d->weight; }
bool GraphicsFontSpec::Italic() const { EnsureData(); return d->italic; }
bool GraphicsFontSpec::Underline() const { EnsureData(); return d->underline; }
QColor GraphicsFontSpec::Color() const { EnsureData(); return d->color; }
QColor GraphicsFontSpec::DisabledColor() const { EnsureData(); return d->disabledColor; }
bool GraphicsFontSpec::Shadow() const { EnsureData(); return d->shadow; }
QPointF GraphicsFontSpec::ShadowOffset() const { EnsureData(); return d->shadowOffset; }
QColor GraphicsFontSpec::ShadowColor() const { EnsureData(); return d->shadowColor; }
QColor GraphicsFontSpec::DisabledShadowColor() const { EnsureData(); return d->disabledShadowColor; }

void GraphicsFontSpec::SetName(const QString& name)
{
    if (d && d->name == name)
        return;
    Writable()->name = name;
}

void GraphicsFontSpec::SetFamily(const QString& family)
{
    if (d && d->family == family)
        return;
    Data* data = Writable();
    // The built font follows the family too.
    DropCaches(data);
    data->family = family;
}

// Point and pixel size exclude each other: setting one puts -1 in the other. After
// SetPixelSize(14) the point size is -1, and Font() applies only the 14 pixels.
void GraphicsFontSpec::SetPointSize(int size)
{
    if (d && d->pointSize == size)
        return;
    Data* data = Writable();
    DropCaches(data);
    data->pointSize = size;
    data->pixelSize = -1;
}

void GraphicsFontSpec::SetPixelSize(int size)
{
    if (d && d->pixelSize == size)
        return;
    Data* data = Writable();
    DropCaches(data);
    data->pixelSize = size;
    data->pointSize = -1;
}

void GraphicsFontSpec::SetWeight(int weight)
{
    if (d && d->weight == weight)
        return;
    Data* data = Writable();
    DropCaches(data);
    data->weight = weight;
}

void GraphicsFontSpec::SetItalic(bool italic)
{
    if (d && d->italic == italic)
        return;
    Data* data = Writable();
    DropCaches(data);
    data->italic = italic;
}

void GraphicsFontSpec::SetUnderline(bool underline)
{
    if (d && d->underline == underline)
        return;
    Data* data = Writable();
    DropCaches(data);
    data->underline = underline;
}

// Colours are not part of the QFont, so the caches need not be dropped.
void GraphicsFontSpec::SetColor(const QColor& color)
{
    if (d && d->color == color)
        return;
    Writable()->color = color;
}

void GraphicsFontSpec::SetDisabledColor(const QColor& color)
{
    if (d && d->disabledColor == color)
        return;
    Writable()->disabledColor = color;
}

void GraphicsFontSpec::SetShadow(const QPointF& offset, const QColor& color, const QColor& disabledColor)
{
    Data* data = Writable();
    data->shadow = true;
    data->shadowOffset = offset;
    data->shadowColor = color;
    data->disabledShadowColor = disabledColor;
}

namespace {

// An invalid colour, such as one missing from the theme, leaves the painter's current pen in use.
void SetPenColor(QPainter* painter, const QColor& color)
{
    if (color.isValid())
        painter->setPen(color);
}

} // namespace

// The shadow is drawn first so that the text covers it: with an offset of (1, 1), text at (10, 20)
// has its shadow at (11, 21). With save false, the painter keeps the font and pen set here.
void GraphicsFontSpec::DrawStaticText(QPainter* painter, const QPointF& position, int flags, const QStaticText& text,
                                      bool save) const
{
    if (!painter || text.text().isEmpty())
        return;
    EnsureData();
    if (save)
        painter->save();
    painter->setFont(Font());
    const bool disabled = (flags & TextFlagDisabled) != 0;
    if (d->shadow) {
        SetPenColor(painter, disabled ? d->disabledShadowColor : d->shadowColor);
        painter->drawStaticText(position + d->shadowOffset, text);
    }
    SetPenColor(painter, disabled ? d->disabledColor : d->color);
    painter->drawStaticText(position, text);
    if (save)
        painter->restore();
}

void GraphicsFontSpec::DrawText(QPainter* painter, const QRectF& rectangle, int flags, const QString& text,
                                bool save) const
{
    if (!painter || text.isEmpty())
        return;
    EnsureData();
    if (save)
        painter->save();
    painter->setFont(Font());
    const bool disabled = (flags & TextFlagDisabled) != 0;
    // TextFlagDisabled only selects colours here, so it is removed before QPainter reads the rest
    // as alignment and layout flags.
    const int drawFlags = flags & ~TextFlagDisabled;
    if (d->shadow) {
        SetPenColor(painter, disabled ? d->disabledShadowColor : d->shadowColor);
        painter->drawText(rectangle.translated(d->shadowOffset), drawFlags, text);
    }
    SetPenColor(painter, disabled ? d->disabledColor : d->color);
    painter->drawText(rectangle, drawFlags, text);
    if (save)
        painter->restore();
}
