#pragma once
// The base of every graphics widget: margins, a state word that chooses the
// background and picture variants, option flags, a background named in the
// theme (looked up once per widget state), a named font description, theme
// application on construction and on renaming, and size hints built on
// SizeForWidth / SizeForHeight, which the panels use instead of Qt layouts.
#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/GraphicsFontSpec.h"
#include "core/SettingsFormat.h"

#include <QEvent>
#include <QGraphicsWidget>
#include <QMargins>

class QGraphicsTarnWidget : public QGraphicsWidget {
    Q_OBJECT
    Q_PROPERTY(QString backgroundName READ BackgroundName WRITE SetBackgroundName)
    Q_PROPERTY(QString fontStyleName READ FontStyleName WRITE SetFontStyleName)
    Q_PROPERTY(bool isHighLighted READ IsHighLighted WRITE SetHighLighted)
    Q_PROPERTY(QMargins margins READ Margins WRITE SetMargins)

public:
    enum StateFlag { StateChecked = 0x1, StatePressed = 0x2, StateHighLighted = 0x4, StateNotPassedOn = 0x1000 };
    enum OptionFlag {
        OptionRelayoutReceiver = 0x1,
        OptionNoKineticDrag = 0x2,
        OptionSwallowMouse = 0x4,
        OptionExternal = 0x8,
    };
    // The largest length a size question can be given.
    static const int MaxLength = 524287;

    // Posted to the nearest ancestor with OptionRelayoutReceiver when a
    // descendant's geometry changes; carries the receiver's direct child on
    // the path.
    class ItemRelayoutRequest : public QEvent {
    public:
        explicit ItemRelayoutRequest(QGraphicsTarnWidget* widget) : QEvent(Type()), widget_(widget) {}
        static QEvent::Type Type();
        QGraphicsTarnWidget* Widget() const { return widget_; }

    private:
        QGraphicsTarnWidget* widget_;
    };

    explicit QGraphicsTarnWidget(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QGraphicsTarnWidget() override;

    virtual int StateFlags() const { return stateFlags_; }
    virtual void SetStateFlags(int flags);
    virtual bool TestStateFlag(int mask) const { return (stateFlags_ & mask) != 0; }
    virtual void SetStateFlag(int mask, bool on);
    virtual bool IsFocused() const;
    virtual bool IsHighLighted() const { return TestStateFlag(StateHighLighted); }
    virtual void SetHighLighted(bool on);
    virtual QString BackgroundName() const { return backgroundName_; }
    virtual void SetBackgroundName(const QString& name);
    virtual GraphicsBackgroundPtr Background();
    virtual void SetBackground(const GraphicsBackgroundPtr& background);
    virtual GraphicsFontSpec* FontSpec() { return &font_; }
    virtual void SetFontSpec(const GraphicsFontSpec& font) { font_ = font; }
    virtual QString FontStyleName() const { return font_.Name(); }
    virtual void SetFontStyleName(const QString& name);
    virtual const QMargins& Margins() const { return margins_; }
    virtual void SetMargins(const QMargins& margins);
    virtual int BackgroundMode() const { return backgroundMode_; }
    virtual void SetBackgroundMode(int mode);
    virtual bool TestOptionFlag(int mask) const { return (optionFlags_ & mask) != 0; }
    virtual void SetOptionFlag(int mask, bool on);
    virtual QSizeF SizeForWidth(int width);
    virtual QSizeF SizeForHeight(int height);
    virtual void ApplyStyle();

    // Renames the widget and applies the theme of the new name.
    void SetStyleName(const QString& name);

    // The mode word is the background mode: bit 0 and bit 1 choose which
    // corners of the background are drawn (first and last rows of a column).
    int ModeWord() const { return BackgroundMode(); }
    void SetModeWord(int word) { SetBackgroundMode(word); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;
    void updateGeometry() override;

    // The theme for a widget: forced applies only the values of its object name.
    static void ApplyTheme(QGraphicsWidget* widget, bool forced);

protected:
    bool sceneEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint = QSizeF()) const override;

private:
    struct CachedBackground {
        GraphicsBackgroundPtr background;
        bool lookedUp = false;
    };
    enum { NormalBackground, DisabledBackground, HighlightedBackground, FocusedBackground, BackgroundKinds };

    const GraphicsBackgroundPtr& Lookup(int kind, const QString& suffix);

    QMargins margins_;
    int stateFlags_ = 0;
    QString backgroundName_;
    GraphicsFontSpec font_;
    int backgroundMode_ = 3;
    int optionFlags_ = 0;
    CachedBackground backgrounds_[BackgroundKinds];
};
