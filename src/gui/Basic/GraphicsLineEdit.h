#pragma once
// The single-line text entry of the graphics scene: the platform line edit
// embedded through a proxy that couples focus and presses to the screen
// manager's keyboard, an empty-state picture shown while the field is empty
// and unfocused, and, on touch screens, a clear button at the right end.
#include "gui/Basic/QGraphicsTarnWidget.h"

#include <QGraphicsProxyWidget>
#include <QLineEdit>

class GraphicsImagePrimitive;

// The platform line edit: ignores focus gained for "other" reasons and
// announces Enter and Return.
class FilteredLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit FilteredLineEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

Q_SIGNALS:
    void SignalEnterPressed();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class LineEditWrapper : public QGraphicsProxyWidget {
    Q_OBJECT
public:
    explicit LineEditWrapper(QGraphicsItem* parent = nullptr);

    FilteredLineEdit* LineEdit() const { return edit_; }
    // Hides the keyboard and announces the focus loss.
    void ReleaseInput();

Q_SIGNALS:
    void SignalFocusIn();
    void SignalFocusOut();
    void SignalEnterPressed();

private Q_SLOTS:
    void OnEnterPressed();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    FilteredLineEdit* edit_;
};

// A picture that reports clicks (the clear button).
class GraphicsClickablePicture;

class GraphicsLineEdit : public QGraphicsTarnWidget {
    Q_OBJECT
    Q_PROPERTY(QMargins margins READ Margins WRITE SetMargins)
    Q_PROPERTY(QMargins lineEditMargins READ LineEditMargins WRITE SetLineEditMargins)
    Q_PROPERTY(QString emptyPicture READ EmptyPicture WRITE SetEmptyPicture)

public:
    explicit GraphicsLineEdit(QGraphicsItem* parent = nullptr);

    FilteredLineEdit* LineEdit() const { return wrapper_->LineEdit(); }
    LineEditWrapper* Wrapper() const { return wrapper_; }
    GraphicsImagePrimitive* EmptyPictureWidget() const { return emptyPicture_; }
    // Null on devices without a touch screen.
    QGraphicsTarnWidget* ClearButton() const;

    QString Text() const;
    void SetText(const QString& text);
    void SetFocus();
    void ReleaseInput();
    void Reset();

    QMargins LineEditMargins() const;
    void SetLineEditMargins(const QMargins& margins);
    QString EmptyPicture() const;
    void SetEmptyPicture(const QString& name);

    void SetFontStyleName(const QString& name) override;
    void SetFontSpec(const GraphicsFontSpec& font) override;

Q_SIGNALS:
    void SignalFocused();
    void SignalTextChanged(QString text);
    void SignalEnterPressed(QString text);

public Q_SLOTS:
    void OnTextChanged(QString text);
    void OnEditFocuseIn();
    void OnEditFocuseOut();
    void OnClearButton();
    void OnEnterPressed();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint = QSizeF()) const override;

private:
    LineEditWrapper* wrapper_;
    GraphicsImagePrimitive* emptyPicture_;
    GraphicsClickablePicture* clearButton_ = nullptr;
};
