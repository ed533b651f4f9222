#pragma once
// Key commands: one shared translation of key events into a small set of
// commands, so that arrows, soft keys, function keys, digits and letters
// (Latin or Cyrillic) drive the same navigation everywhere.
class QKeyEvent;

namespace System {

enum KeyCommand {
    KeyNone = 0,
    KeyLeft = 1,
    KeyRight = 2,
    KeyUp = 3,
    KeyDown = 4,
    KeyBack = 7,
    KeySecondSoft = 8,
    KeyMenu = 9,
    KeyPrevious = 10,
    KeyNext = 11,
    KeyHome = 12,
    KeySearch = 13,
    KeySelect = 14,
};

// The key command of an event; reads only its key, text and auto-repeat
// flag and neither accepts nor ignores it.
int TranslateKey(const QKeyEvent* event);
// The same, but an auto-repeated back, soft key, menu, previous, next, home,
// search or select gives 0, so that holding such a key acts once.
int TranslateKeyEvent(const QKeyEvent* event);

} // namespace System
