#pragma once
// The name-edit screen: one line edit with the edited object's name and,
// below it, the button of the object it stands for. "Save" takes the typed
// name, saves the object and goes back; leaving any other way forgets an
// object that was never saved.
#include "bookmarks/Bookmark.h"
#include "gui/Basic/GraphicsLineEdit.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/ListWidget/GraphicsListWidget.h"

#include <QPointer>
#include <boost/shared_ptr.hpp>

class ActiveObjectEditGraphicsWidget : public GraphicsListWidget {
    Q_OBJECT
public:
    ActiveObjectEditGraphicsWidget();
    void SetObject(const boost::shared_ptr<System::IEditableActiveObject>& object);
    GraphicsLineEdit* LineEdit() const { return lineEdit_.data(); }

private:
    QPointer<GraphicsLineEdit> lineEdit_;
};

class ActiveObjectEditFrame : public System::ScreenFrame, public System::IActiveObjectEditFrame {
    Q_OBJECT
public:
    ActiveObjectEditFrame();
    void Initialize() override;
    QString GetCaption() const override { return caption_; }
    QGraphicsWidget* GetWidget() override;
    bool Back() override;
    System::ScreenOptions GetScreenOptions() const override;
    void RestoreState(const System::PropertyList& state) override;
    void SaveState(System::PropertyList& state) override;
    boost::shared_ptr<System::IEditableActiveObject> Edited() const { return object_; }
    ActiveObjectEditGraphicsWidget* EditWidget() const { return widget_.data(); }

protected Q_SLOTS:
    void OnSaveActiveObject();

protected:
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

private:
    QPointer<ActiveObjectEditGraphicsWidget> widget_;
    boost::shared_ptr<System::IEditableActiveObject> object_;
    QString caption_;
};
