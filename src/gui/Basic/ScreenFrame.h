#pragma once
// The screen base. Every screen of every module is a component derived from
// ScreenFrame: the screen manager addresses it by its component name, drives
// it through the states 0 (showing), 1 (shown), 2 (hiding) and 3 (hidden),
// asks it for the show and hide animations of a switch, its options, its
// button texts and its context names. The base supplies the state machine
// with its hooks, the default animations and options, the context names,
// the key translation and a cached weak reference to the screen manager.
//
// Also here: the entries from which screens and services build their button
// components (SimpleButton, ScreenActivatorButton, NotificationButton).
#include "System/ComponentBase.h"
#include "System/PropertyList.h"
#include "System/ScreenInterfaces.h"

#include <QGraphicsWidget>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <boost/weak_ptr.hpp>

#include <list>
#include <set>
#include <string>

class QKeyEvent;

namespace System {

// What a module gives to make a button: id (the component name; empty gives
// "SimpleButton"), caption, short caption (shown where space is short),
// picture name, key (a unique order key; filled by the button when empty)
// and the context names the button is listed under.
struct ComponentEntry {
    std::string id;
    QString caption;
    QString shortCaption;
    QString pictureName;
    std::string key;
    std::set<std::string> contextNames;
    // Notification buttons only: whether the entry starts shown.
    bool visible = true;
};

// An entry with the screen switch that its button requests: the component
// id of the screen (0: the first screen found), the parameters, the switch
// mode and the data handed to the screen manager unchanged.
struct ComponentEntryEx : ComponentEntry {
    int screenId = 0;
    PropertyList parameters;
    int switchMode = 1;
    QVariant data;
};

class ScreenFrame : public NVComponentBase, public IScreenFrame {
    Q_OBJECT

public:
    // The scene rectangle assumed for a widget that is in no scene.
    static const QRectF& DefaultSceneRect();

    explicit ScreenFrame(const std::string& name);
    // Deletes the screen's widget unless something else deleted it first.
    ~ScreenFrame() override;

    // Registers the component, appends ContextName() to the context names
    // and registers the screen under IScreenFrame with its component name
    // (the screen id) as lookup name. Screens that build
    // buttons call this first.
    void Initialize() override;
    void Activate() override {}

    // Transition kind 1 fade, 2 in from the left / out to the right, 3 in
    // from the right / out to the left, 4 none; direction 2 show, 1 hide.
    QAbstractAnimation* CreateAnimation(int transition, int direction) override;
    // The screen's run-time type name.
    QString GetCaption() const override { return TypeName(); }
    void SetState(int state, const SwitchFrameContextPtr& context) override;
    // The screen's own context names, completed by the screen manager.
    void GetPanelButtonIds(std::list<std::string>& ids) override;
    // "Context:" followed by the run-time type name.
    std::string GetContextPanelName() const override;
    // The widget set with SetWidget (null when none or already deleted).
    QGraphicsWidget* GetWidget() override { return widget_.data(); }
    void SetItemCache(bool on) override;

    // The run-time type name of the most derived class.
    QString TypeName() const;
    virtual void Notify() {}
    // The parameters of a switch to this screen are the state it takes: a
    // fresh request's own keys, or what the screen saved in the history.
    void SetParameters(const PropertyList& parameters) override { RestoreState(parameters); }
    // Takes a state the screen manager kept in its history.
    virtual void RestoreState(const PropertyList& state) { (void)state; }
    // Asked when the screen regains the focus without a switch; a screen
    // that uses it answers a one-shot flag.
    virtual bool NeedsReshow() { return false; }

    int State() const { return state_; }
    const std::list<std::string>& ContextNames() const { return contextNames_; }

protected:
    // The navigation command of a key (auto-repeated commands give 0).
    virtual int KeyCommand(QKeyEvent* event);
    // Bit 0 refits the current screen to its rectangle, bit 1 refreshes the view.
    virtual void RequestRelayout(int flags);
    virtual void OnShowing(const SwitchFrameContextPtr& context) { (void)context; }
    virtual void OnShown(const SwitchFrameContextPtr& context) { (void)context; }
    virtual void OnHiding(const SwitchFrameContextPtr& context) { (void)context; }
    virtual void OnHidden(const SwitchFrameContextPtr& context) { (void)context; }

    // The screen manager; held weakly, resolved again when gone.
    boost::shared_ptr<IScreenManager> GetScreenManager();

    // The screen's content widget, owned by the screen. A widget already
    // held is disposed of first. The screen forgets a widget that was
    // deleted elsewhere (with its scene, for example), so it is never
    // deleted twice.
    void SetWidget(QGraphicsWidget* widget);
    // Disposes of the widget (out of the scene, deleted through the event
    // loop) and forgets it; nothing when there is none.
    void DisposeWidget();

    std::list<std::string> contextNames_;

private:
    int state_ = StateHidden;
    boost::weak_ptr<IScreenManager> manager_;
    QPointer<QGraphicsWidget> widget_;
};

} // namespace System
