#pragma once
// The application's one top-level window, titled "KELO". It enters the
// length-unit converter and the screen manager, and its first show picks the
// first screen: the install screen when a deferred program package awaits,
// else the main menu when the last city opens, else the start screen. It
// tells the device manager when the application is activated or deactivated.
#include "System/ComponentBase.h"
#include "System/ScreenInterfaces.h"

#include <QWidget>

namespace Shell {

class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    // Whether the first show is still to come (process-wide); tests reset it.
    static bool& FirstShowPending();
    // The program is ending: the window goes and stays hidden.
    void HideForExit();

protected:
    void showEvent(QShowEvent* event) override;
    // Activation and deactivation go to the device manager.
    void changeEvent(QEvent* event) override;
    // A window that the program withdrew (minimised where no window manager
    // iconifies) and that is mapped again from outside (a window manager's
    // restore) is shown again at once, so that it is drawn.
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void RestoreWithdrawn();

private:
    // Picks and switches to the first screen; false when there is none.
    bool StartFirstScreen();

    System::ComponentHolderPtr managerHolder_;
    System::ComponentHolderPtr lmuHolder_;
    bool watchingHandle_ = false;
    bool exiting_ = false;
};

// Length units (a tenth of a millimetre) for the screen of a window;
// registered under "monitor".
class LmuConverterImpl : public System::NVComponentBase, public System::ILMUConvertor {
    Q_OBJECT

public:
    explicit LmuConverterImpl(QWidget* window);
    // A converter with a known factor in pixels per millimetre.
    explicit LmuConverterImpl(double pixelsPerMillimetre);

    void Initialize() override;
    void Activate() override {}

    double GetScale() const override { return 1.0; }
    double PixelsPerMillimetre() const override { return factor_; }
    int LmuToPixels(int lmu) const override;
    int PixelsToLmu(int pixels) const override;
    int PixelsToPoints(int pixels) const override;

private:
    double factor_;
};

} // namespace Shell
