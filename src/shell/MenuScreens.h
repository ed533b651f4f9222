#pragma once
// The user's menus and the screens they lead to: the "Mine" menu and the
// settings menu (grids of the entries registered under "mine_panel" and
// "control_panel"), the keyboard settings page, the about screen with its
// credits screen, and the folders screen.
#include "System/PropertyList.h"
#include "System/SettingsPages.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Buttons/GraphicsSwitchButton.h"
#include "gui/ListWidget/GraphicsListWidget.h"
#include "gui/Primitives/DoubleLineTextPanelPrimitive.h"
#include "shell/ScreenButtonsGraphicsWidget.h"

#include <QPointer>

namespace Shell {

// One grid of contributed entries filling the widget inside its margins.
class MineWidget : public QGraphicsTarnWidget {
    Q_OBJECT

public:
    explicit MineWidget(const std::string& panel);
    void Refresh();
    void Relayout();
    void SetMargins(const QMargins& margins) override;
    ScreenButtonsGraphicsWidget* Grid() const { return grid_; }

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    std::string panel_;
    ScreenButtonsGraphicsWidget* grid_;
};

class SettingsWidget : public MineWidget {
    Q_OBJECT

public:
    SettingsWidget() : MineWidget("control_panel") {}
};

// A menu screen of contributed entries; it offers itself in "mine_panel"
// (or "main_menu" for the "Mine" menu) and keeps the focused button through
// the history.
class MenuFrameBase : public System::ScreenFrame {
    Q_OBJECT

public:
    MenuFrameBase(const std::string& name, const std::string& panel);
    QGraphicsWidget* GetWidget() override;
    System::ScreenOptions GetScreenOptions() const override;
    void SetParameters(const System::PropertyList& parameters) override { state_ = parameters; }
    void SaveState(System::PropertyList& state) override { state = state_; }
    MineWidget* Widget() const { return widget_.data(); }

protected:
    void AddEntry(const std::string& id, const QString& caption, const QString& shortCaption, const std::string& key,
                  const std::string& panel);
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnShown(const System::SwitchFrameContextPtr& context) override;
    void OnHiding(const System::SwitchFrameContextPtr& context) override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

    std::string panel_;
    QPointer<MineWidget> widget_;
    System::PropertyList state_;
};

class MineFrame : public MenuFrameBase {
    Q_OBJECT

public:
    MineFrame();
    void Initialize() override;
    QString GetCaption() const override;
};

class SettingsFrame : public MenuFrameBase {
    Q_OBJECT

public:
    SettingsFrame();
    void Initialize() override;
    QString GetCaption() const override;

protected:
    void OnHiding(const System::SwitchFrameContextPtr& context) override;
};

// The keyboard page of the general settings: "Use system" switches between
// the platform's input panel and the program's own keyboard; the setting
// is written only when the page is applied, and only when it changed.
class KeyboardSettingsWidget : public GraphicsPanelPrimitive, public Mine::ISettingsWidget {
    Q_OBJECT
    Q_PROPERTY(QString priority READ PriorityText WRITE SetPriority)

public:
    KeyboardSettingsWidget();
    QGraphicsWidget* GetWidget() override { return this; }
    void Apply() override;
    QString GetPriority() const override;
    QString PriorityText() const { return priority_; }
    void SetPriority(const QString& priority) { priority_ = priority; }
    GraphicsSwitchTextPanel* SwitchPanel() const { return switch_; }

private:
    GraphicsSwitchTextPanel* switch_;
    QString priority_;
};

// A button of a text and a picture after it.
class GraphicImageTextButton : public GraphicsAdvButtonPrimitive {
    Q_OBJECT

public:
    explicit GraphicImageTextButton(QGraphicsItem* parent = nullptr);
};

// The about list: the program's version, the open city's data file, the
// maker's web site, e-mail and copyright, and the credits button while a
// city is open.
class AboutWidget : public GraphicsListWidget {
    Q_OBJECT

public:
    AboutWidget();
    void Fill();
    // The program's version as the about screen shows it.
    static QString VersionText();
    QString WebAddress() const { return SecondLine(web_); }
    QString EmailAddress() const { return SecondLine(email_); }
    QString CopyrightAddress() const { return SecondLine(copyright_); }

public Q_SLOTS:
    void OnWebClick();
    void OnCopyrightClick();
    void OnEmailClick();
    void OnPelloran();

private:
    // Hands the address to the web opener; a missing opener is logged, a
    // refusal is also shown to the user.
    void OpenAddress(const QString& address);
    GraphicsButtonPrimitive* AddRow(const QString& style, const QString& first, const QString& second,
                                    DoubleLineTextPanelPrimitive** panel = nullptr);
    static QString SecondLine(const QPointer<DoubleLineTextPanelPrimitive>& panel);

    QPointer<DoubleLineTextPanelPrimitive> web_;
    QPointer<DoubleLineTextPanelPrimitive> email_;
    QPointer<DoubleLineTextPanelPrimitive> copyright_;
};

class AboutFrame : public System::ScreenFrame {
    Q_OBJECT

public:
    AboutFrame();
    void Initialize() override;
    QString GetCaption() const override;
    QGraphicsWidget* GetWidget() override;
    System::ScreenOptions GetScreenOptions() const override;

protected:
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;
};

// The credits text that the city data file carries, as plain text.
class PelloranWidget : public GraphicsListWidget {
    Q_OBJECT

public:
    PelloranWidget();
};

class PelloranFrame : public System::ScreenFrame {
    Q_OBJECT

public:
    PelloranFrame();
    void Initialize() override;
    QString GetCaption() const override;
    QGraphicsWidget* GetWidget() override;
    System::ScreenOptions GetScreenOptions() const override;

protected:
    void OnHidden(const System::SwitchFrameContextPtr& context) override;
};

// The three folders (home, city, temporary): a chosen folder replaces the
// shown path; all three are written to the settings when the screen hides.
class DirsWidget : public GraphicsListWidget {
    Q_OBJECT

public:
    DirsWidget();
    void SaveFolders();
    QString HomeFolder() const { return home_; }
    QString CityFolder() const { return city_; }
    QString TempFolder() const { return temp_; }
    GraphicsTextButtonPrimitive* HomeButton() const { return homeButton_; }
    GraphicsTextButtonPrimitive* CityButton() const { return cityButton_; }
    GraphicsTextButtonPrimitive* TempButton() const { return tempButton_; }

public Q_SLOTS:
    void OnHomeDir();
    void OnCityDir();
    void OnTempDir();
    void OnHomeDirSelected(QString folder);
    void OnCityDirSelected(QString folder);
    void OnTempDirSelected(QString folder);

private:
    GraphicsTextButtonPrimitive* AddFolderRow(const QString& label, const QString& folder, const char* slot);
    void Choose(const QString& start, const QString& caption, const char* selectedSlot);

    QString home_, city_, temp_;
    QPointer<GraphicsTextButtonPrimitive> homeButton_, cityButton_, tempButton_;
};

class DirectoriesFrame : public System::ScreenFrame {
    Q_OBJECT

public:
    DirectoriesFrame();
    void Initialize() override;
    QString GetCaption() const override;
    QString GetBackCaption() const override;
    QGraphicsWidget* GetWidget() override;
    DirsWidget* Widget() { return static_cast<DirsWidget*>(ScreenFrame::GetWidget()); }

protected:
    void OnHidden(const System::SwitchFrameContextPtr& context) override;
};

} // namespace Shell
