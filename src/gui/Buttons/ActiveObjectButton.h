#pragma once
// The list row of one active object: an optional favourite icon, the
// object's list panel (made by the panel factories) and a small secondary
// button with a picture at the right end; a corner icon may float over the
// row. A press on the row runs the primary action, a press on the secondary
// button the secondary action. Theme values keyed by the class of the shown
// object ("primaryAction-<class>", "secondaryAction-<class>",
// "secondaryImageName-<class>", "secondaryImageSubtype-<class>") choose the
// actions and the picture, so one row class serves every kind of object.
//
// A per-class action value may also name a method of the list panel's
// widget; only names the row lists in InvokableActions() are ever invoked.
#include "gui/Basic/GraphicsActiveObject.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"

#include <QPointer>
#include <QStringList>

class ActiveObjectButton;

// The picture of the secondary button: its subtype names the secondary
// action in force unless a subtype of its own is set.
class AOBGraphicsImagePrimitive : public GraphicsImagePrimitive {
public:
    explicit AOBGraphicsImagePrimitive(ActiveObjectButton* owner);

    const QString& Subtype() const { return subtype_; }
    void SetSubtype(const QString& subtype) { subtype_ = subtype; }
    QString StateName() const override;
    void SetImageName(const QString& name) override;

private:
    ActiveObjectButton* owner_;
    QString subtype_;
};

// The secondary button: while it does not take presses (its focusable flag
// is off) presses fall through to the row.
class SecondaryButton : public GraphicsButtonPrimitive {
public:
    SecondaryButton();
    bool TakesPresses() const { return flags() & ItemIsFocusable; }
    void SetTakesPresses(bool on) { setFlag(ItemIsFocusable, on); }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
};

class ActiveObjectButton : public GraphicsButtonPrimitive, public virtual IGraphicsActiveObject {
    Q_OBJECT
    Q_PROPERTY(bool favIconEnabled READ favIconEnabled WRITE setFavIconEnabled)
    Q_PROPERTY(ClickAction primaryAction READ primaryAction WRITE setPrimaryAction)
    Q_PROPERTY(ClickAction secondaryAction READ secondaryAction WRITE setSecondaryAction)
    Q_PROPERTY(QString secondaryImageName READ secondaryImageName WRITE setSecondaryImageName)
    Q_PROPERTY(QString secondaryImageSubtype READ secondaryImageSubtype WRITE setSecondaryImageSubtype)
    Q_PROPERTY(QString secondaryBackgroundName READ secondaryBackgroundName WRITE setSecondaryBackgroundName)

public:
    enum ClickAction {
        ClickActionNoAction = 0,
        ClickActionEmitSignal = 1,
        ClickActionActivate = 2,
        ClickActionShowOnMap = 3,
        ClickActionEdit = 4,
        ClickActionDelete = 5,
    };
    Q_ENUM(ClickAction)

    ActiveObjectButton(QGraphicsItem* parent, ClickAction primary, ClickAction secondary);
    ~ActiveObjectButton() override;

    // The family of corner icons, asked for by rows only.
    static const IGraphicsActiveObject::ClassId& CornerIconClassId();

    virtual QString secondaryImageName() const;
    virtual void setSecondaryImageName(const QString& name);
    virtual QString secondaryImageSubtype() const;
    virtual void setSecondaryImageSubtype(const QString& subtype);
    virtual QString secondaryBackgroundName() const;
    virtual void setSecondaryBackgroundName(const QString& name);
    virtual ClickAction primaryAction() const { return primaryAction_; }
    virtual void setPrimaryAction(ClickAction action);
    virtual ClickAction secondaryAction() const { return secondaryAction_; }
    virtual void setSecondaryAction(ClickAction action);
    virtual void setFavIconEnabled(bool on);
    virtual bool favIconEnabled() const { return favIconEnabled_; }
    // Null: a new empty placeholder.
    virtual void SetPlaceholder(QGraphicsTarnWidget* placeholder);

    System::IActiveObjectPtr GetActiveObject() const override;
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }

    void ApplyStyle() override;

    // What the row holds (tests and derived rows).
    IGraphicsActiveObject* ListPanel() const { return listPanel_; }
    IGraphicsFavIcon* FavIcon() const { return favIcon_; }
    IGraphicsCornerIcon* CornerIcon() const { return cornerIcon_; }
    QGraphicsTarnWidget* Placeholder() const { return placeholder_; }
    SecondaryButton* Secondary() const { return secondaryButton_; }
    AOBGraphicsImagePrimitive* SecondaryPicture() const { return secondaryPicture_; }
    // Sets the secondary button's minimum size from its picture.
    void RefreshSecondaryMinimumSize();

signals:
    void SignalButtonClicked(System::IActiveObjectPtr object);
    void SignalSecondaryButtonClicked(System::IActiveObjectPtr object);

public slots:
    virtual void OnSecondaryClicked();

protected:
    virtual void OnSecondaryClick();
    virtual void OnClick();
    virtual IGraphicsActiveObject::ClassId PanelClassId() const;
    virtual void ApplySecondaryAction(ClickAction action);
    virtual void UpdateFavIcon(const System::IActiveObjectPtr& oldObject, const System::IActiveObjectPtr& newObject);
    virtual void UpdateCornerIcon(const System::IActiveObjectPtr& oldObject,
                                  const System::IActiveObjectPtr& newObject);
    virtual IGraphicsFavIcon* CreateFavIcon(const System::IActiveObjectPtr& object);
    virtual IGraphicsCornerIcon* CreateCornerIcon(const System::IActiveObjectPtr& object);
    virtual void UpdateSecondaryAcceptance();
    // The names of the list panel's methods that a per-class action value
    // may invoke; none by default. A theme names actions, never arbitrary
    // methods.
    virtual QStringList InvokableActions() const { return QStringList(); }

    void EmitClicked() override { OnClick(); }
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    // One side of a press: an action, or the name of a list-panel method.
    struct Resolved {
        int action = 0;
        QString method;
    };

    void UpdateListPanel(const System::IActiveObjectPtr& oldObject, const System::IActiveObjectPtr& newObject);
    void PlaceCornerIcon();
    QString ClassProperty(const QString& prefix) const;
    Resolved Resolve(const QString& prefix, int own) const;
    // False when a list-panel method was invoked instead of an action.
    bool ResolveAndInvoke(const QString& prefix, int own, int* action);
    void RunAction(int action, bool secondary);
    bool KeepsPanelFor(const System::IActiveObjectPtr& oldObject, const System::IActiveObjectPtr& newObject) const;

    QPointer<QGraphicsTarnWidget> placeholder_;
    IGraphicsActiveObject* listPanel_ = nullptr;
    int panelClassId_ = -2;
    IGraphicsFavIcon* favIcon_ = nullptr;
    IGraphicsCornerIcon* cornerIcon_ = nullptr;
    bool favIconEnabled_ = false;
    ClickAction primaryAction_ = ClickActionNoAction;
    ClickAction secondaryAction_ = ClickActionNoAction;
    ClickAction defaultSecondaryAction_ = ClickActionNoAction;
    QString defaultSecondaryImageName_;
    QString defaultSecondaryImageSubtype_;
    AOBGraphicsImagePrimitive* secondaryPicture_ = nullptr;
    SecondaryButton* secondaryButton_ = nullptr;
};
