#pragma once
// The shared search box of the panel above every screen. What it shows
// follows the screen: the text field on the search screen, a button to the
// search screen or to the rubrics where the screen asks for it (with a
// hardware keyboard), or nothing. Typed text goes to whichever component
// takes it (Core::ISearchHandler, the search screen).
#include "gui/Basic/GraphicsLineEdit.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "search/SearchInterfaces.h"

#include <QPointer>

namespace Search {

class SearchField : public QGraphicsTarnWidget {
    Q_OBJECT
public:
    explicit SearchField(QGraphicsItem* parent = nullptr);

    // 1 shows the field, 0 hides it.
    void SetMode(int mode);
    int Mode() const { return mode_; }
    // Null when no search box component was registered at construction.
    GraphicsLineEdit* LineEdit() const { return lineEdit_.data(); }

Q_SIGNALS:
    void SignalTextChanged(QString text);

public Q_SLOTS:
    void OnAnimationFadeOut() { hide(); }

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    int mode_ = 0;
    QPointer<GraphicsLineEdit> lineEdit_;
};

// One of two picture buttons at the right end of the field: the search
// button (first) or the rubrics button (second), or none.
class RubricsSwitchButton : public QGraphicsTarnWidget {
    Q_OBJECT
public:
    enum State { StateNone = 0, StateRubrics = 1, StateSearch = 2 };
    Q_ENUM(State)

    explicit RubricsSwitchButton(QGraphicsItem* parent = nullptr);

    State GetState() const { return state_; }
    GraphicsAdvButtonPrimitive* SearchButton() const { return searchButton_.data(); }
    GraphicsAdvButtonPrimitive* RubricsButton() const { return rubricsButton_.data(); }

Q_SIGNALS:
    void SignalFirstClicked();
    void SignalSecondClicked();

public Q_SLOTS:
    void SetState(Search::RubricsSwitchButton::State state);
    void OnAnimationFinished();
    void OnFirstButtonClicked() { Q_EMIT SignalFirstClicked(); }
    void OnSecondButtonClicked() { Q_EMIT SignalSecondClicked(); }

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    void Place(GraphicsAdvButtonPrimitive* button, bool in);

    State state_ = StateNone;
    QPointer<GraphicsAdvButtonPrimitive> searchButton_;
    QPointer<GraphicsAdvButtonPrimitive> rubricsButton_;
    QPointer<GraphicsAdvButtonPrimitive> placed_;
};

class SearchEditBoxPanel : public GraphicsPanelPrimitive {
    Q_OBJECT
public:
    explicit SearchEditBoxPanel(QGraphicsItem* parent = nullptr);

    SearchField* Field() const { return field_; }
    RubricsSwitchButton* SwitchButton() const { return switchButton_; }

    void UpdateForScreen(const System::IScreenFramePtr& screen);
    void DoLayout() override;

public Q_SLOTS:
    void OnShowRubricsFrame();
    void OnShowSearchFrame();
    void OnTextChanged(QString text);

private:
    SearchField* field_;
    RubricsSwitchButton* switchButton_;
};

class SearchEditBox : public System::NVComponentBase, public ISearchEditBox {
    Q_OBJECT
public:
    SearchEditBox();
    ~SearchEditBox() override;

    void Initialize() override;
    void Activate() override {}

    void SetText(const QString& text) override;
    QString Text() const override;
    QGraphicsWidget* Widget() override;
    void UpdateForScreen(const System::IScreenFramePtr& screen) override;
    void Clear() override;
    bool HasFocus() const override;
    void SetFocus() override;
    void FinishInput() override;
    QRectF InputRect() const override;
    bool IsFieldShown() const override;

    SearchEditBoxPanel* Panel() const { return panel_.data(); }

public Q_SLOTS:
    void OnTextChanged(QString text);
    void OnEnterPressed(QString text);
    void OnFocused();

private:
    GraphicsLineEdit* LineEdit() const;

    QPointer<SearchEditBoxPanel> panel_;
};

} // namespace Search
