#pragma once
// One picture of the image manager, drawn in the variant that fits the box
// and matches the widget's state (normal, "checked", "pressed", "disabled"),
// aligned inside the margins and shifted by an offset.
#include "gui/Basic/ImageManager.h"
#include "gui/Basic/QGraphicsTarnWidget.h"

#include <QPoint>

class GraphicsImagePrimitive : public QGraphicsTarnWidget {
    Q_OBJECT
    Q_PROPERTY(int alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(QString imageName READ ImageName WRITE SetImageName)
    Q_PROPERTY(QPointF imageOffset READ ImageOffsetF WRITE SetImageOffsetF)

public:
    explicit GraphicsImagePrimitive(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit GraphicsImagePrimitive(const QString& imageName, QGraphicsItem* parent = nullptr,
                                    Qt::WindowFlags flags = Qt::WindowFlags());

    virtual const QString& ImageName() const { return imageName_; }
    virtual void SetImageName(const QString& name);
    virtual int Alignment() const { return alignment_; }
    virtual void SetAlignment(int alignment);
    virtual QPointF ImageOffsetF() const { return QPointF(offset_); }
    virtual void SetImageOffset(const QPoint& offset);
    virtual void SetImageOffsetF(const QPointF& offset);
    virtual QString StateName() const;
    virtual QSizeF ImageSize();
    // Draws the picture (painter may be null) and reports where.
    virtual void Draw(QPainter* painter, QRect* where);

    System::IPictureCollectionPtr PictureCollection();
    bool CollectionLookedUp() const { return lookedUp_; }

    QSizeF SizeForWidth(int width) override;
    QSizeF SizeForHeight(int height) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

private:
    QSizeF ContentSize(int width, int height);

    QString imageName_;
    QPoint offset_;
    int alignment_ = Qt::AlignHCenter | Qt::AlignVCenter;
    System::IPictureCollectionPtr collection_;
    bool lookedUp_ = false;
};
