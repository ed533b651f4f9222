/*
 * Draws widget backgrounds and describes how they are made from theme settings. GraphicsBackground
 * is the drawing interface; a base class adds a stored size and property map, and the concrete
 * kinds draw either a shape from a pen and a brush or one state of a picture. The manager holds
 * settings and finished objects by name, while a factory states the class names it builds and
 * takes the settings as a map. Finished objects travel as shared pointers, so a setter called on
 * one takes effect for every holder.
 */
#pragma once
// Backgrounds: drawable, shared objects named in the theme. A theme entry
// names its kind in "className" ("System::SimpleBackground": a filled and
// outlined shape; "System::ImageBackground": a picture of the image manager)
// and may inherit the settings of other entries ("inherit", names separated
// by spaces). The background manager builds each requested name once and
// shares it.
#include "gui/Basic/ImageManager.h"
#include "System/ComponentBase.h"

#include <QBrush>
#include <QMetaEnum>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QSharedPointer>
#include <QSizeF>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <mutex>

class QPainter;

class GraphicsBackground {
public:
    virtual ~GraphicsBackground() = default;
    virtual QPixmap ToPixmap(const QSizeF& size) = 0;
    virtual void Paint(QPainter* painter, const QRectF& target, int mode) = 0;
    virtual QSizeF Size() const = 0;
    virtual QPointF MapPoint(const QPointF& point, const QRectF& target) const = 0;
    virtual QVariantMap Properties() const = 0;
};

// Each holder owns a share: a background lives until the last pointer to it is gone, whether or
// not the manager still lists its name.
typedef QSharedPointer<GraphicsBackground> GraphicsBackgroundPtr;

class GraphicsBackgroundWithSize : public GraphicsBackground {
public:
    // QSizeF() is the invalid size -1 by -1, not 0 by 0, so isValid() tells a background without a
    // size from an empty one.
    explicit GraphicsBackgroundWithSize(const QSizeF& size = QSizeF()) : size_(size) {}
    QSizeF Size() const override { return size_; }
    QPointF MapPoint(const QPointF& point, const QRectF& target) const override;
    QVariantMap Properties() const override { return properties_; }
    virtual void SetSize(const QSizeF& size) { size_ = size; }
    // Keeps the map for Properties() and applies none of it: a size, pen or brush takes effect
    // only through its own setter.
    virtual void SetProperties(const QVariantMap& properties) { properties_ = properties; }

private:
    QSizeF size_;
    QVariantMap properties_;
};

class GraphicsSimpleBackground : public GraphicsBackgroundWithSize {
public:
    GraphicsSimpleBackground(const QPen& pen, const QBrush& brush, const QSizeF& size)
        : GraphicsBackgroundWithSize(size), pen_(pen), brush_(brush)
    {
    }
    QPixmap ToPixmap(const QSizeF& size) override;
    void Paint(QPainter* painter, const QRectF& target, int mode) override;

    void SetPen(const QPen& pen) { pen_ = pen; }
    void SetBrush(const QBrush& brush) { brush_ = brush; }
    void SetRadius(int radius) { radius_ = radius; }
    void SetRenderHints(int hints) { renderHints_ = hints; }
    const QPen& Pen() const { return pen_; }
    const QBrush& Brush() const { return brush_; }
    int Radius() const { return radius_; }
    int RenderHints() const { return renderHints_; }

private:
    void PaintShape(QPainter* painter, const QRectF& target, int mode);

    int renderHints_ = 0;
    int radius_ = 0;
    QPen pen_;
    QBrush brush_;
};

namespace System {

class SimpleBackground : public GraphicsSimpleBackground {
public:
    // Starts with a black pen, an empty brush (Qt::NoBrush, so no fill) and an invalid size.
    SimpleBackground() : GraphicsSimpleBackground(QPen(Qt::black), QBrush(), QSizeF(-1, -1)) {}
};

class ImageBackground : public GraphicsBackgroundWithSize {
public:
    ImageBackground(const QString& file, const QString& state);
    QPixmap ToPixmap(const QSizeF& size) override;
    void Paint(QPainter* painter, const QRectF& target, int mode) override;
    // Ignores both arguments and gives the origin, so the result cannot tell two points apart.
    QPointF MapPoint(const QPointF&, const QRectF&) const override { return QPointF(0, 0); }
    const QString& State() const { return state_; }
    // The picture state drawn for the mode flags.
    QString PaintState(int mode) const;

private:
    IPictureCollectionPtr collection_;
    QString state_;
};

class IBackgroundFactory {
public:
    virtual ~IBackgroundFactory() = default;
    virtual GraphicsBackgroundPtr CreateBackground(const QVariantMap& properties) = 0;
    virtual QStringList ClassNames() const = 0;
};

// NVComponentBase stands first among the bases because moc needs the QObject side first in a class
// with Q_OBJECT.
class BackgroundFactoryBase : public NVComponentBase, public IBackgroundFactory {
    Q_OBJECT
public:
    explicit BackgroundFactoryBase(const std::string& name) : NVComponentBase(name) {}
    void Initialize() override;
    void Activate() override {}
};

namespace BackgroundFactory {

class Image : public BackgroundFactoryBase {
    Q_OBJECT
public:
    Image() : BackgroundFactoryBase("Background::Image") {}
    GraphicsBackgroundPtr CreateBackground(const QVariantMap& properties) override;
    QStringList ClassNames() const override { return {QStringLiteral("System::ImageBackground")}; }
};

class Simple : public BackgroundFactoryBase {
    Q_OBJECT
public:
    Simple();
    GraphicsBackgroundPtr CreateBackground(const QVariantMap& properties) override;
    QStringList ClassNames() const override { return {QStringLiteral("System::SimpleBackground")}; }

private:
    // A QMetaEnum translates between the names and the numbers of an enum. A default-made one is
    // invalid, so these must be set before a lookup.
    QMetaEnum penStyle_;
    QMetaEnum brushStyle_;
    QMetaEnum renderHint_;
};

} // namespace BackgroundFactory

class IBackgroundManager {
public:
    virtual ~IBackgroundManager() = default;
    virtual void AddBackground(const QString& name, const GraphicsBackgroundPtr& background) = 0;
    virtual void RemoveBackground(const QString& name) = 0;
    virtual GraphicsBackgroundPtr GetBackground(const QString& name) = 0;
};

class BackgroundManager : public NVComponentBase, public IBackgroundManager {
    Q_OBJECT
public:
    BackgroundManager();
    void Initialize() override;
    // Creates the image and the simple factory as its own components.
    void Activate() override;

    void AddBackground(const QString& name, const GraphicsBackgroundPtr& background) override;
    void RemoveBackground(const QString& name) override;
    GraphicsBackgroundPtr GetBackground(const QString& name) override;

    // Reads a theme entry with its inheritance (at most depth levels below);
    // true when it describes a background.
    bool LoadProperties(const QString& name, int depth);
    // Returns a copy, which the caller can read without holding the mutex.
    QVariantMap PropertiesOf(const QString& name) const;

private:
    // Recursive, so a thread that already holds it can enter another locking method; mutable, so
    // const methods can lock it too.
    mutable std::recursive_mutex mutex_;
    std::map<QString, QVariantMap> properties_;
    std::map<QString, GraphicsBackgroundPtr> backgrounds_;
};

} // namespace System
