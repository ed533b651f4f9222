#pragma once
// The font description of a widget: family, size, weight, colours and text
// shadow, named ("fonts/Default") and shared through the font manager, so
// every widget that names the same description shares one data block until
// one of them changes it.
#include <QColor>
#include <QExplicitlySharedDataPointer>
#include <QFont>
#include <QFontMetricsF>
#include <QPointF>
#include <QRectF>
#include <QSharedData>
#include <QSharedPointer>
#include <QString>

class QPainter;
class QStaticText;

// Bit 28 of the text flags: draw with the disabled colours.
const int TextFlagDisabled = 0x10000000;

class GraphicsFontSpec {
public:
    struct Data : public QSharedData {
        Data() = default;
        // A copy carries every field but the caches.
        Data(const Data& other);

        QString name;
        QString family;
        int pointSize = -1;
        int pixelSize = -1;
        int weight = -1;
        bool italic = false;
        bool underline = false;
        QColor color;
        QColor disabledColor;
        bool shadow = false;
        QPointF shadowOffset;
        QColor shadowColor;
        QColor disabledShadowColor;
        QSharedPointer<QFont> font;
        QSharedPointer<QFontMetricsF> metrics;
    };

    // Without data: reads as "fonts/Default" on first use.
    GraphicsFontSpec() = default;
    // The description registered under the name, read from the theme on the
    // first request.
    explicit GraphicsFontSpec(const QString& name);
    virtual ~GraphicsFontSpec() = default;
    GraphicsFontSpec(const GraphicsFontSpec&) = default;
    GraphicsFontSpec& operator=(const GraphicsFontSpec&) = default;

    virtual void DrawStaticText(QPainter* painter, const QPointF& position, int flags, const QStaticText& text,
                                bool save) const;
    virtual void DrawText(QPainter* painter, const QRectF& rectangle, int flags, const QString& text,
                          bool save) const;

    bool HasData() const { return bool(d); }
    bool IsNull() const;
    // Shares the data (the same block, not a copy).
    bool SharesDataWith(const GraphicsFontSpec& other) const { return d == other.d; }

    QString Name() const;
    QFont Font() const;
    QFontMetricsF Metrics() const;
    QString Family() const;
    int PointSize() const;
    int PixelSize() const;
    int Weight() const;
    bool Italic() const;
    bool Underline() const;
    QColor Color() const;
    QColor DisabledColor() const;
    bool Shadow() const;
    QPointF ShadowOffset() const;
    QColor ShadowColor() const;
    QColor DisabledShadowColor() const;

    void SetName(const QString& name);
    void SetFamily(const QString& family);
    void SetPointSize(int size);
    void SetPixelSize(int size);
    void SetWeight(int weight);
    void SetItalic(bool italic);
    void SetUnderline(bool underline);
    void SetColor(const QColor& color);
    void SetDisabledColor(const QColor& color);
    void SetShadow(const QPointF& offset, const QColor& color, const QColor& disabledColor);

private:
    // Gives a value without data the data of "fonts/Default".
    void EnsureData() const;
    Data* Writable();
    static void DropCaches(Data* data);

    mutable QExplicitlySharedDataPointer<Data> d;
};
