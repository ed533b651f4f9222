/*
 * Draws one picture of an image collection inside the margins and answers how much room it wants
 * for a given width or height. The collection is looked up on first use and kept until the image
 * name changes. Drawing and measuring both ask it with the name of the current state, so a change
 * of state can change the wanted size as well as the look. The setters only schedule a repaint.
 */
#include "gui/Primitives/GraphicsImagePrimitive.h"

#include <QImageReader>
#include <QPainter>

GraphicsImagePrimitive::GraphicsImagePrimitive(QGraphicsItem* parent, Qt::WindowFlags flags)
    : QGraphicsTarnWidget(parent, flags)
{
    ApplyTheme(this, false);
}

GraphicsImagePrimitive::GraphicsImagePrimitive(const QString& imageName, QGraphicsItem* parent, Qt::WindowFlags flags)
    : QGraphicsTarnWidget(parent, flags), imageName_(imageName)
{
    ApplyTheme(this, false);
}

void GraphicsImagePrimitive::SetImageName(const QString& name)
{
    if (name == imageName_)
        return;
    imageName_ = name;
    collection_.reset();
    // Without this, PictureCollection would go on returning the empty pointer reset above, as it
    // looks a name up only once.
    lookedUp_ = false;
    update();
}

void GraphicsImagePrimitive::SetAlignment(int alignment)
{
    if (alignment == alignment_)
        return;
    alignment_ = alignment;
    update();
}

void GraphicsImagePrimitive::SetImageOffset(const QPoint& offset)
{
    if (offset == offset_)
        return;
    offset_ = offset;
    update();
}

void GraphicsImagePrimitive::SetImageOffsetF(const QPointF& offset)
{
    // Offsets are kept in whole pixels, so reading imageOffset back after setting (2.6, 3.2) gives
    // (3, 3).
    SetImageOffset(QPoint(qRound(offset.x()), qRound(offset.y())));
}

// While the widget is disabled, checked wins over the disabled look; while it is enabled, pressed
// wins over checked. An empty name stands for the normal state.
QString GraphicsImagePrimitive::StateName() const
{
    const bool checked = TestStateFlag(StateChecked);
    if (!isEnabled())
        return checked ? QStringLiteral("checked") : QStringLiteral("disabled");
    if (TestStateFlag(StatePressed))
        return QStringLiteral("pressed");
    if (checked)
        return QStringLiteral("checked");
    return QString();
}

System::IPictureCollectionPtr GraphicsImagePrimitive::PictureCollection()
{
    if (!lookedUp_) {
        // Set before the lookup, so a missing manager or collection is remembered too and not
        // asked for again until another image name is set.
        lookedUp_ = true;
        if (boost::shared_ptr<System::IImageManager> manager =
                System::NVComponentBase::Resolve<System::IImageManager>())
            collection_ = manager->GetPictureCollection(imageName_);
    }
    return collection_;
}

QSizeF GraphicsImagePrimitive::ImageSize()
{
    System::IPictureCollectionPtr collection = PictureCollection();
    if (!collection)
        return QSizeF(0, 0);
    // A picture without variants has no size.
    const QSize minimum = collection->GetMinimumSize(StateName());
    return minimum.isValid() ? QSizeF(minimum) : QSizeF(0, 0);
}

void GraphicsImagePrimitive::Draw(QPainter* painter, QRect* where)
{
    if (painter)
        QGraphicsTarnWidget::paint(painter, nullptr, nullptr);
    if (size().width() < 2 || size().height() < 2)
        return;
    System::IPictureCollectionPtr collection = PictureCollection();
    if (!collection)
        return;
    const QMargins& m = Margins();
    const QRectF r = rect().adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const QSize box(qRound(r.width()), qRound(r.height()));
    const QImage image = collection->GetPicture(StateName(), box, 0);
    if (image.isNull()) {
        // Only this case empties the rectangle; the earlier returns leave it as the caller set it.
        if (where)
            *where = QRect(0, 0, 0, 0);
        return;
    }
    QPointF position = r.topLeft();
    // Spare room is cut to whole pixels: 7 spare pixels centre as 3 on the left and 4 on the
    // right. A picture larger than the box gives a negative value and overhangs it.
    const int dx = int(r.width() - image.width());
    const int dy = int(r.height() - image.height());
    if (alignment_ & Qt::AlignRight)
        position.rx() += dx;
    else if (alignment_ & Qt::AlignHCenter)
        position.rx() += dx / 2;
    if (alignment_ & Qt::AlignBottom)
        position.ry() += dy;
    else if (alignment_ & Qt::AlignVCenter)
        position.ry() += dy / 2;
    // Subtracted, so a positive offset moves the picture left and up.
    position -= QPointF(offset_);
    if (painter)
        painter->drawImage(position, image);
    if (where)
        *where = QRect(position.toPoint(), image.size());
}

void GraphicsImagePrimitive::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    Draw(painter, nullptr);
}

QSizeF GraphicsImagePrimitive::ContentSize(int width, int height)
{
    QSizeF content(0, 0);
    System::IPictureCollectionPtr collection = PictureCollection();
    if (!collection)
        return content;
    System::PictureInfo info;
    collection->GetPicture(StateName(), width, height, System::PictureNoTransformed, &info);
    if (info.found) {
        content = QSizeF(info.size);
        // A reported size of one pixel is checked against the image file itself; it stands only if
        // the reader finds no valid size or the same one.
        if (info.size == QSize(1, 1)) {
            const QSize fileSize = QImageReader(info.path).size();
            if (fileSize.isValid())
                content = QSizeF(fileSize);
        }
    }
    return content;
}

QSizeF GraphicsImagePrimitive::SizeForWidth(int width)
{
    if (width == 0)
        return QSizeF(-1, -1);
    const QMargins& m = Margins();
    const QSizeF content = ContentSize(width - m.left() - m.right(), MaxLength);
    QSizeF answer(m.left() + m.right() + content.width(), m.top() + m.bottom() + content.height());
    // The minimum is applied before the maximum, so the maximum wins if the two conflict.
    answer = answer.expandedTo(effectiveSizeHint(Qt::MinimumSize)).boundedTo(effectiveSizeHint(Qt::MaximumSize));
    return answer;
}

QSizeF GraphicsImagePrimitive::SizeForHeight(int height)
{
    if (height == 0)
        return QSizeF(-1, -1);
    const QMargins& m = Margins();
    const QSizeF content = ContentSize(MaxLength, height - m.top() - m.bottom());
    QSizeF answer(m.left() + m.right() + content.width(), m.top() + m.bottom() + content.height());
    answer = answer.expandedTo(effectiveSizeHint(Qt::MinimumSize)).boundedTo(effectiveSizeHint(Qt::MaximumSize));
    return answer;
}
