/*
 * Builds a glass box with one translated text and hands it to the screen manager.
 */
#include "gui/Dialogs/NotAvailable.h"

#include "gui/Dialogs/ModalDialogs.h"
#include "System/ComponentBase.h"
#include "System/ModalDialogPtr.h"

#include <QCoreApplication>

namespace System {

QString NotAvailableText()
{
    return QCoreApplication::translate("ModalDialogBase", "This action is not available here.");
}

void ShowNotAvailable(const QString& caption)
{
    auto manager = NVComponentBase::Resolve<IScreenManager>();
    if (!manager)
        return;
    // The empty animation name leaves the text centred on its own; either button closes the box.
    manager->ShowModalDialog(MakeModalDialogPtr(new GlassDlg(caption, NotAvailableText(), QString(),
                                                             ModalDialogBase::BackText(), QString(), true, true)));
}

} // namespace System
