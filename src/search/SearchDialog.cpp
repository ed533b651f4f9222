/*
 * Shows a modal dialog with an input line above a result list and reports the object the user
 * picks. Each change of the text goes to the list's OnFind slot. A choice goes from the list to
 * the dialog, which closes, replaces a search result by its target and emits the object.
 */
#include "search/SearchDialog.h"

#include "System/Logger.h"
#include "search/SearchResult.h"
#include "search/SearchWidgetList.h"

#include <QGraphicsSceneResizeEvent>

#include <exception>

namespace Search {

SearchDialogWidget::SearchDialogWidget(SearchDialog* dialog)
    : QGraphicsTarnWidget(nullptr), dialog_(dialog)
{
    ApplyTheme(this, false);
    lineEdit_ = new GraphicsLineEdit(this);
    lineEdit_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    list_ = new SearchWidgetList(std::set<int>());
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The list was made without a parent; this puts it into the widget's item tree, which then
    // owns it.
    list_->setParentItem(this);
    // A choice in the dialog picks the row's object instead of opening it.
    list_->SetSelectMode(true);
    list_->Search(QString());
    connect(lineEdit_->LineEdit(), SIGNAL(textChanged(const QString&)), list_, SLOT(OnFind(QString)));
    connect(list_, &SearchWidgetList::SignalSelectActiveObject, dialog_, &SearchDialog::OnSelectActiveObjectPrivate);
    lineEdit_->setFocus(Qt::OtherFocusReason);
}

void SearchDialogWidget::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    const qreal w = event->newSize().width();
    const qreal h = event->newSize().height();
    // A widget of 400 by 300 gets an input line of 380 by 30 and a list of 380 by 240, with a
    // margin of 10 all round.
    lineEdit_->setGeometry(QRectF(10, 10, w - 20, 30));
    list_->setGeometry(QRectF(10, 50, w - 20, h - 60));
}

// ---------------------------------------------------------------------------

SearchDialog::SearchDialog() : ModalDialogBase(tr("Find something"), CancelText(), QString(), true, true)
{
    setObjectName(QStringLiteral("SearchDialog"));
    SetContent(new SearchDialogWidget(this));
    ApplyDialogTheme(this);
}

SearchDialogWidget* SearchDialog::Widget() const
{
    // Null if the content is of another class.
    return qobject_cast<SearchDialogWidget*>(const_cast<SearchDialog*>(this)->ContentWidget());
}

void SearchDialog::OnSelectActiveObjectPrivate(System::IActiveObjectPtr object)
{
    try {
        // Closes first, so receivers of the signal run after the dialog was told to close. The
        // object is held by value and does not depend on the list.
        Close();
        if (object && object->Type() == SearchResult::StaticType())
            if (auto result = boost::dynamic_pointer_cast<SearchResult>(object))
                object = result->GetTarget();
        Q_EMIT SignalSelectActiveObject(object);
    } catch (const std::exception& e) {
        NVLOG(System::LogError, "Search::SearchDialog", QString::fromUtf8(e.what()));
    }
}

} // namespace Search
