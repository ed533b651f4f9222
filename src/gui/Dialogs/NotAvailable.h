#pragma once
// What the user is told when an action has to be handed to the device (a
// call, a message, a web address, a position) and the device cannot take
// it here: one short text in a glass box over the current screen, with a
// "Back" button. Every caller whose hand-over failed calls this one
// function, so the user always reads the same words.
#include <QString>

namespace System {

// "This action is not available here.", translated.
QString NotAvailableText();

// Shows the box; caption is the box's title (what the user tapped, or the
// action's name). Without a screen manager nothing is shown.
void ShowNotAvailable(const QString& caption);

} // namespace System
