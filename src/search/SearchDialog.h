#pragma once
// The search dialog "Find something": a line edit over a result list; the
// object chosen in the list closes the dialog and is reported, a search
// result as the object it stands for.
#include "gui/Basic/GraphicsLineEdit.h"
#include "gui/Dialogs/ModalDialogs.h"
#include "gui/Primitives/GraphicsAnimationPrimitive.h"
#include "search/SearchInterfaces.h"

namespace Search {

class SearchDialog;
class SearchWidgetList;

class SearchDialogWidget : public QGraphicsTarnWidget {
    Q_OBJECT
public:
    explicit SearchDialogWidget(SearchDialog* dialog);

    GraphicsLineEdit* LineEdit() const { return lineEdit_; }
    SearchWidgetList* List() const { return list_; }

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    SearchDialog* dialog_;
    GraphicsLineEdit* lineEdit_;
    SearchWidgetList* list_;
};

class SearchDialog : public ModalDialogBase, public ISearchDialog {
    Q_OBJECT
public:
    SearchDialog();

    System::IModalDialog* GetDialog() override { return this; }
    QObject* Object() override { return this; }
    SearchDialogWidget* Widget() const;

Q_SIGNALS:
    void SignalSelectActiveObject(System::IActiveObjectPtr object);

public Q_SLOTS:
    void OnSelectActiveObjectPrivate(System::IActiveObjectPtr object);
};

} // namespace Search
