#pragma once
// The city choice screen ("startup_screen"): one button per city data file
// that the data-file list finds (usable ones enabled, those of an
// unsupported version greyed out), a row that picks any file, and the rows
// other modules contribute under "cat_city_choice_frame_button". Tapping a
// city opens it and shows the main menu; a file never validated is first
// checked in full on the thread pool behind a busy box.
#include "System/ThreadJob/ThreadJobImpl.h"
#include "core/IDataFile.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Buttons/SimpleButton.h"
#include "gui/ListWidget/GraphicsListWidget.h"
#include "gui/Dialogs/ModalDialogs.h"
#include "gui/Primitives/GraphicsAnimationPrimitive.h"
#include "gui/Basic/ScreenFrame.h"

#include <QDate>
#include <QPointer>

#include <vector>

namespace Shell {

// The message of a data-file status (0 damaged, 2 data too old, 3 program
// too old, 4 another platform); empty for any other status.
QString DataFileStatusMessage(int status);

// The descriptions a city list shows: statuses 1, 2 and 3, by name.
std::vector<Core::IDataFileList::FileInfo> ListedCities(std::vector<Core::IDataFileList::FileInfo> files);

// Position words of rows in two runs, the cities and everything after them
// (bit 0 first, bit 1 last of its run).
std::vector<int> CityRowPositions(int cityRows, int otherRows);

class CityChoiceButton : public GraphicsButtonPrimitive {
    Q_OBJECT

public:
    CityChoiceButton(QGraphicsItem* parent, const QString& name, const QDate& date, const QString& path);
    QString Text() const;
    QString Path() const { return path_; }

Q_SIGNALS:
    void SignalCitySelected(QString name, QString file);

protected:
    void EmitClicked() override { Q_EMIT SignalCitySelected(name_, path_); }

private:
    QPointer<GraphicsTextPrimitive> text_;
    QString name_;
    QString path_;
};

class CityChoiceSelectFileButton : public GraphicsButtonPrimitive {
    Q_OBJECT

public:
    CityChoiceSelectFileButton(QGraphicsItem* parent, const QString& text);
};

// A contributed row: a click runs its button component.
class CityChoiceSimpleButton : public QSimpleButtonGraphicsItem {
    Q_OBJECT

public:
    CityChoiceSimpleButton(QGraphicsItem* parent, const System::ISimpleButtonPtr& button);
};

// The busy box over the city choice while a city data file is checked in
// full. Its job reports SignalFinished(int) to the receiver's slot; "Cancel"
// closes the box and cancels the job.
class ValidateDataFileDlg : public GlassDlg {
    Q_OBJECT

public:
    struct ValidateData {
        QString path;
        // 0 valid, 1 not valid (or no data-file component), 2 valid but the
        // job was cancelled while it ran.
        int result = 1;
    };
    typedef System::ThreadJobImpl<System::JobImplQt, ValidateData> Job;

    ValidateDataFileDlg(const QString& caption, const QString& path, QObject* receiver, const char* slot);
    ~ValidateDataFileDlg() override;

    // The job's work: waits delayMs (so the box is seen), then checks the
    // file; always succeeds.
    static bool RunValidation(int number, const System::JobCancelFlag& cancelled, ValidateData& payload,
                              const QString& path, int delayMs);

    Job& GetJob() { return job_; }

protected:
    void OnButton(PanelButton button) override;

private:
    Job job_;
};

class CityChoiceWidget : public GraphicsListWidget {
    Q_OBJECT

public:
    CityChoiceWidget();
    ~CityChoiceWidget() override;

    void Fill();
    // Asks receiver, through a queued call of OnMessage, to show the message
    // of status (statuses 0, 2, 3 and 4; others post nothing).
    static void PostStatusMessage(QObject* receiver, int status);

    // The text shown instead of cities when none is listed, naming the
    // folders where city files are looked for (the city and home folders).
    static QString NoCitiesHint(const QStringList& folders);
    static QStringList CityFolders();
    GraphicsTextPrimitive* Hint() const { return hint_; }

    ValidateDataFileDlg* Dialog() const { return dialog_.data(); }
    QString ValidatingPath() const { return validatingPath_; }

public Q_SLOTS:
    void OnCityValidated(int number);
    void OnCityValidatedCancel();
    void OnMessage(QString caption, QString message);
    void OnCityClicked(QString name, QString file_name);
    void OnSelectFromFileClicked();
    void OnFileSelected(QString file);

    // Two runs: the city rows, and every row after them.
    void UpdateGroupPositions(const QList<QGraphicsWidget*>& rows) override;

private:
    QPointer<ValidateDataFileDlg> dialog_;
    GraphicsTextPrimitive* hint_ = nullptr;
    QString validatingName_;
    QString validatingPath_;
};

class CityChoiceFrame : public System::ScreenFrame {
    Q_OBJECT

public:
    CityChoiceFrame();

    void Initialize() override;
    void Activate() override;

    QString GetCaption() const override;
    QGraphicsWidget* GetWidget() override;
    void GetPanelButtonIds(std::list<std::string>& ids) override;

    CityChoiceWidget* Widget();

public Q_SLOTS:
    void OnAppExit();

protected:
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;
};

} // namespace Shell
