/*
 * Lays out, measures and draws one text through a single QStaticText. LayoutText fills it and
 * layoutBox_ records the box it was made for, so painting reuses a layout made while measuring
 * when the box matches. The two size questions each remember their last answer; SizeForHeight
 * finds a width by trial calls of SizeForWidth and so replaces that question's memory and the
 * layout too. A new text or font style has to drop both the answers and the layout.
 */
#include "gui/Primitives/GraphicsTextPrimitive.h"

#include <cmath>

#include <QGraphicsSceneResizeEvent>
#include <QPainter>
#include <QTextOption>
#include <QTransform>

GraphicsTextPrimitive::GraphicsTextPrimitive(QGraphicsItem* parent, Qt::WindowFlags flags)
    : QGraphicsTarnWidget(parent, flags)
{
    ApplyTheme(this, false);
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

GraphicsTextPrimitive::GraphicsTextPrimitive(const QString& text, int textFlags, QGraphicsItem* parent,
                                             Qt::WindowFlags flags)
    : QGraphicsTarnWidget(parent, flags), textFlags_(textFlags)
{
    ApplyTheme(this, false);
    SetText(text);
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

void GraphicsTextPrimitive::ForgetSizes()
{
    cachedWidth_ = -1;
    widthAnswer_ = QSizeF(-1, -1);
    cachedHeight_ = -1;
    heightAnswer_ = QSizeF(-1, -1);
}

void GraphicsTextPrimitive::SetText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == text_)
        return;
    text_ = trimmed;
    ForgetSizes();
    InvalidateLayout(qRound(size().width()));
    update();
}

void GraphicsTextPrimitive::SetTextFlags(int flags)
{
    // A single line cannot wrap, so it wins over the wrap flags. This is done before the
    // comparison, so that the same request twice changes nothing.
    if ((flags & Qt::TextSingleLine) && (flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere)))
        flags &= ~(Qt::TextWordWrap | Qt::TextWrapAnywhere);
    if (flags == textFlags_)
        return;
    textFlags_ = flags;
    ForgetSizes();
    update();
}

void GraphicsTextPrimitive::InvalidateLayout(int)
{
    // No box that paint goes on to draw has this size, so the next paint lays the text out again.
    layoutBox_ = QSizeF(-1, -1);
}

void GraphicsTextPrimitive::SetFontStyleName(const QString& name)
{
    QGraphicsTarnWidget::SetFontStyleName(name);
    ForgetSizes();
    InvalidateLayout(qRound(size().width()));
}

void GraphicsTextPrimitive::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    InvalidateLayout(qRound(event->newSize().width()));
    // The cached picture holds the text laid out for the old size; the
    // toolkit keeps the part of it that still fits (a narrowed text would be
    // shown at its old place, a widened one twice). It is dropped whole.
    const CacheMode mode = cacheMode();
    if (mode != NoCache) {
        setCacheMode(NoCache);
        setCacheMode(mode);
    }
    update();
}

void GraphicsTextPrimitive::LayoutText(const QSizeF& box, bool measureOnly)
{
    const int w = int(box.width());
    const GraphicsFontSpec* fontSpec = FontSpec();
    const QFont font = fontSpec->Font();
    const bool singleLine = (textFlags_ & Qt::TextSingleLine) != 0;
    QString text = text_;
    if (!singleLine) {
        // The pair is replaced first, so that it makes one line break and leaves no stray carriage
        // return.
        text.replace(QLatin1String("\r\n"), QString(QChar(0x2028)));
        text.replace(QLatin1Char('\n'), QChar(0x2028));
    } else if (!measureOnly) {
        // When measuring, the text stays whole, because its full width is what is wanted.
        text = fontSpec->Metrics().elidedText(text, Qt::ElideRight, w);
    }
    QTextOption option;
    option.setAlignment(Qt::Alignment(textFlags_ & 0xFF));
    if (textFlags_ & Qt::TextWordWrap)
        option.setWrapMode(QTextOption::WordWrap);
    else if (textFlags_ & Qt::TextWrapAnywhere)
        option.setWrapMode(QTextOption::WrapAnywhere);
    else
        option.setWrapMode(QTextOption::NoWrap);
    staticText_.setTextFormat(Qt::PlainText);
    staticText_.setTextWidth(w);
    staticText_.setTextOption(option);
    staticText_.setPerformanceHint(QStaticText::AggressiveCaching);
    staticText_.setText(text);
    // Ties the layout to this font; it follows each setText so that the sizes read afterwards
    // belong to the new text.
    staticText_.prepare(QTransform(), font);
    int H = int(staticText_.size().height());
    if (box.height() < font.pixelSize()) {
        staticText_.setText(QStringLiteral("..."));
        staticText_.prepare(QTransform(), font);
    } else if (!measureOnly && !singleLine) {
        // Each round drops the last word: "one two three" becomes "one two...", then "one...". The
        // dots stick to the word before them and go with it, and a text without a space left ends
        // the loop.
        while (H > box.height()) {
            const int space = text.lastIndexOf(QLatin1Char(' '));
            if (space <= 0)
                break;
            text = text.left(space) + QStringLiteral("...");
            staticText_.setText(text);
            staticText_.prepare(QTransform(), font);
            H = int(staticText_.size().height());
        }
        // A box one line high, or a text laid out on one line, that a word
        // overruns (a narrow window's button): the whole text is elided on
        // that line rather than drawn past the box.
        const QFontMetricsF metrics = fontSpec->Metrics();
        // Goes by the measured height, not the flag of the same name above. With a line spacing of
        // 14.5 a box 28 high counts as one line.
        const bool singleLine = box.height() < 2 * metrics.lineSpacing() || H < 2 * metrics.lineSpacing();
        if (singleLine && metrics.horizontalAdvance(text) > w) {
            QString oneLine = text_;
            oneLine.replace(QLatin1String("\r\n"), QStringLiteral(" "));
            oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
            staticText_.setText(metrics.elidedText(oneLine, Qt::ElideRight, w));
            staticText_.prepare(QTransform(), font);
        }
    }
    layoutBox_ = box;
}

QSizeF GraphicsTextPrimitive::SizeForWidth(int width)
{
    if (width < 1)
        return QSizeF(-1, -1);
    if (cachedWidth_ >= 1 && width == cachedWidth_)
        return widthAnswer_;
    const QMargins& m = Margins();
    QSizeF content;
    if (!text_.isEmpty()) {
        const int inner = width - m.left() - m.right();
        LayoutText(QSizeF(inner, MaxLength), true);
        // Whole pixels, rounded up (see SizeForHeight).
        content = QSizeF(std::ceil(staticText_.size().width()), std::ceil(staticText_.size().height()));
        // The measured layout is not cut, so paint can use it as it is if the widget gets this
        // width and the answered height.
        layoutBox_ = QSizeF(inner, content.height());
    } else {
        // An empty text still reserves the height of one line.
        content = QSizeF(0, FontSpec()->Metrics().height());
    }
    cachedWidth_ = width;
    widthAnswer_ = QSizeF(m.left() + m.right() + content.width(), m.top() + m.bottom() + content.height());
    return widthAnswer_;
}

QSizeF GraphicsTextPrimitive::SizeForHeight(int height)
{
    if (height < 1)
        return QSizeF(-1, -1);
    if (cachedHeight_ >= 1 && height == cachedHeight_)
        return heightAnswer_;
    const QMargins& m = Margins();
    const int inner = height - m.top() - m.bottom();
    const QFontMetricsF metrics = FontSpec()->Metrics();
    QSizeF content;
    if (text_.isEmpty()) {
        content = QSizeF(0, metrics.height());
    } else {
        const QSizeF natural =
            metrics.boundingRect(QRectF(0, 0, MaxLength, MaxLength), textFlags_ & ~TextFlagDisabled, text_).size();
        // Never below the natural height, so a lower request still gets one line. With 50 and a
        // font height of 16, three lines fit.
        const int target = qMax(inner, int(natural.height()));
        const int lines = metrics.height() > 0 ? int(target / metrics.height()) : 1;
        if (lines <= 1) {
            // Whole pixels, rounded up: layouts hand out whole pixels, and a
            // fraction taken off a one-line text would elide it.
            content = QSizeF(std::ceil(natural.width()), std::ceil(natural.height()));
        } else {
            // The search starts just under an even spread: 60 characters of average width 7 on 3
            // lines give 140, of which 0.9 is 126. The upper end is the width of the text
            // unwrapped.
            int lo = int(0.9 * (text_.size() * metrics.averageCharWidth() / lines));
            int hi = int(natural.width());
            int best = -1;
            for (int round = 0; round < 5; ++round) {
                const int mid = (lo + hi) / 2;
                const QSizeF s = SizeForWidth(mid);
                if (best < 0)
                    best = int(s.width());
                if (s.height() <= target) {
                    if (s.width() < best)
                        best = int(s.width());
                    hi = int(s.width());
                    // Less than one natural height is left over, so the fit is close enough to
                    // stop early.
                    if (target - s.height() < int(natural.height()))
                        break;
                } else {
                    lo = mid;
                }
            }
            // Asked once more so that the height, the layout and its box belong to best and not to
            // the last width tried.
            const QSizeF s = SizeForWidth(best);
            content = QSizeF(best, s.height());
        }
    }
    cachedHeight_ = height;
    heightAnswer_ = QSizeF(m.left() + m.right() + content.width(), m.top() + m.bottom() + content.height());
    return heightAnswer_;
}

void GraphicsTextPrimitive::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QGraphicsTarnWidget::paint(painter, option, widget);
    const QMargins& m = Margins();
    const QRectF r = rect().adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    if (!r.isValid() || r.width() <= 0 || r.height() <= 0)
        return;
    int flags = textFlags_;
    if (!isEnabled())
        flags |= TextFlagDisabled;
    // The second test catches a layout that overruns its width, such as a measured one that was
    // not elided.
    if (r.size() != layoutBox_ || staticText_.size().width() > staticText_.textWidth())
        LayoutText(r.size(), false);
    const GraphicsFontSpec* fontSpec = FontSpec();
    if (!fontSpec->Underline()) {
        QPointF position = r.topLeft();
        // LayoutText places only horizontally, so the vertical alignment is applied here: 10 spare
        // pixels centre the text 5 down. A text taller than the box starts at the top.
        const qreal spare = r.height() - staticText_.size().height();
        if (spare > 0) {
            if (flags & Qt::AlignVCenter)
                position.ry() += spare / 2;
            else if (flags & Qt::AlignBottom)
                position.ry() += spare;
        }
        fontSpec->DrawStaticText(painter, position, flags, staticText_, false);
    } else {
        // Draws the string held by the layout, so dots put in by the eliding are kept.
        fontSpec->DrawText(painter, r, flags, staticText_.text(), false);
    }
}
