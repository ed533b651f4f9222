#pragma once
// One text, drawn with the widget's font description inside its margins,
// elided or shortened by whole words to fit, measured with cached answers
// and prepared once per box into a static text.
#include "gui/Basic/QGraphicsTarnWidget.h"

#include <QStaticText>

class GraphicsTextPrimitive : public QGraphicsTarnWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ Text WRITE SetText)
    Q_PROPERTY(int alignment READ TextFlags WRITE SetTextFlags)

public:
    static const int DefaultFlags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;

    explicit GraphicsTextPrimitive(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    GraphicsTextPrimitive(const QString& text, int textFlags, QGraphicsItem* parent = nullptr,
                          Qt::WindowFlags flags = Qt::WindowFlags());

    virtual QString Text() const { return text_; }
    virtual void SetText(const QString& text);
    virtual int TextFlags() const { return textFlags_; }
    virtual void SetTextFlags(int flags);
    virtual void InvalidateLayout(int width);
    virtual void LayoutText(const QSizeF& box, bool measureOnly);

    QSizeF SizeForWidth(int width) override;
    QSizeF SizeForHeight(int height) override;
    void SetFontStyleName(const QString& name) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    // The prepared text (tests).
    const QStaticText& PreparedText() const { return staticText_; }

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    void ForgetSizes();

    QString text_;
    QSizeF layoutBox_ = QSizeF(-1, -1);
    int cachedWidth_ = -1;
    QSizeF widthAnswer_ = QSizeF(-1, -1);
    int cachedHeight_ = -1;
    QSizeF heightAnswer_ = QSizeF(-1, -1);
    QStaticText staticText_;
    int textFlags_ = DefaultFlags;
};
