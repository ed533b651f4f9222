#pragma once
// Two composites of text primitives: a main line with an optional second line
// under it, and the content of a message dialog (two lines, both always
// kept). The lines' style keys are "text1" and "text2".
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"

#include <QPointer>

class DoubleLineTextPanelPrimitive : public GraphicsPanelPrimitive {
    Q_OBJECT
public:
    explicit DoubleLineTextPanelPrimitive(QGraphicsItem* parent = nullptr);
    ~DoubleLineTextPanelPrimitive() override;

    // The second line shows only when its text is not empty.
    void SetTexts(const QString& first, const QString& second);
    QString SecondText() const;
    GraphicsTextPrimitive* FirstLine() const { return text1_; }
    GraphicsTextPrimitive* SecondLine() const { return text2_; }

private:
    QPointer<GraphicsTextPrimitive> text1_;
    QPointer<GraphicsTextPrimitive> text2_;
};

class MessageDlgWidget : public GraphicsPanelPrimitive {
    Q_OBJECT
public:
    MessageDlgWidget(const QString& first, const QString& second);

    void SetText1(const QString& text);
    void SetText2(const QString& text);
    GraphicsTextPrimitive* FirstLine() const { return text1_; }
    GraphicsTextPrimitive* SecondLine() const { return text2_; }

private:
    QPointer<GraphicsTextPrimitive> text1_;
    QPointer<GraphicsTextPrimitive> text2_;
};
