#pragma once
// The file and folder chooser: a modal dialog in which the user walks
// through folders in a list and picks a file (file mode) or the current
// folder (folder mode). The last folder is kept per purpose in the settings
// group "Places". Above the file system's root the list shows the drives:
// "/" and the mounted volumes.
//
// A root folder limits where the user may go; whether a folder lies under
// it is decided on canonical paths, whole component by component.
#include "gui/Dialogs/ModalDialogs.h"
#include "gui/ListWidget/GraphicsListWidget.h"

#include <QDir>
#include <QStringList>

class SelectFsDlg;

class SelectFsWidget : public GraphicsListWidget {
    Q_OBJECT

public:
    struct Entry {
        QString name;
        bool folder = false;
    };

    explicit SelectFsWidget(SelectFsDlg* owner);

    // The path row, then a row per entry; ".." goes right under the path.
    void Populate(const QString& pathText, const QList<Entry>& entries);
    void UpdateGroupPositions(const QList<QGraphicsWidget*>& rows) override;

private:
    SelectFsDlg* owner_;
};

class SelectFsDlg : public ModalDialogTP<SelectFsWidget, SelectFsDlg*> {
    Q_OBJECT

public:
    SelectFsDlg(const QString& startPath, const QString& caption, const QStringList& nameFilters, bool folderMode,
                const QString& settingsKey, const QString& root, const QString& leftText, const QString& rightText);

    bool IsButtonEnabled(PanelButton button) const override;

    QDir CurrentFolder() const { return current_; }
    bool PlacesMode() const { return places_; }
    QString Root() const { return root_; }
    // Enters a folder: a name relative to the current one, an absolute path,
    // or ".." (from the file system's root: the drives).
    void ChangeDir(const QString& name);

    // True when folder exists and lies under root (every folder does when
    // root is empty).
    static bool LiesUnder(const QString& folder, const QString& root);
    // The drives: "/" and the mounted volumes that exist and are readable.
    static QStringList Drives();

signals:
    void Selected(QString path);

public slots:
    void OnCd();
    void OnSelect();

protected:
    void OnButton(PanelButton button) override;

private:
    void Remember(const QString& folder);

    QDir current_;
    bool places_ = false;
    QStringList nameFilters_;
    bool folderMode_;
    QString root_;
    QString settingsKey_;
};

class SelectFileDlg : public SelectFsDlg {
public:
    SelectFileDlg(const QString& startPath, const QString& caption, const QStringList& nameFilters,
                  const QString& settingsKey, const QString& root);
};

class SelectDirDlg : public SelectFsDlg {
public:
    SelectDirDlg(const QString& startPath, const QString& caption, const QString& settingsKey, const QString& root);
};
