// What input the device offers and in which mode the user is working.
#pragma once

#include <boost/shared_ptr.hpp>

namespace Core {

class InputDevices
{
public:
    static boost::shared_ptr<InputDevices> Instance();

    static bool HasTouchScreen();
    static bool HasKeyboard();
    // True while the user drives the interface with keys, or without a touch screen.
    static bool IsKeyNavigation();
    static void SetKeyNavigation(bool on);
    static bool UseSystemKeyboard();
    static void SetUseSystemKeyboard(bool use);
    static void ShowSystemKeyboard();
    static void HideSystemKeyboard();
    static void SetSystemKeyboardSuppressed(bool suppressed);
    static bool IsInputPanelOn();

    // Runs the detection again (tests; the program detects once per run).
    static void ResetForTests();

    InputDevices();

private:
    bool touchScreen = false;
    bool keyboard = true;
    bool keyNavigation = false;
    bool useSystemKeyboard = false;
    bool inputPanelShown = false;
};

} // namespace Core
