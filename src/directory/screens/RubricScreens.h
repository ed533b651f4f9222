#pragma once
// The rubric catalogue: the root screen ("rubrics_frame") with every
// first-level rubric, and the sub-rubric screen with the third-level rubrics
// of one first-level rubric under a caption row. Rows activate their rubric:
// a first-level rubric opens its sub-rubric screen, a third-level rubric its
// organisation list.
#include "directory/objects/DirectoryFrames.h"
#include "directory/objects/Rubrics.h"
#include "directory/screens/WidgetFrame.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/ListWidget/GraphicsListPagedWidget.h"

#include <QPointer>

namespace Directory {

// A paged list of a screen: rows are the row buttons of their objects, and
// the list asks its loader for pages only while its screen is active.
class RubricListWidget : public GraphicsObjectListPagedWidget {
    Q_OBJECT
public:
    explicit RubricListWidget(System::ScreenFrame* frame, QGraphicsItem* parent = nullptr);
    void PostDeferredUpdateIfShown();
    System::ScreenFrame* Frame() const { return frame_; }

public Q_SLOTS:
    void OnNewObject(System::IActiveObjectPtr object) override;

protected:
    System::ScreenFrame* frame_;
};

class Rubric0Widget : public RubricListWidget {
    Q_OBJECT
public:
    explicit Rubric0Widget(System::ScreenFrame* frame);
};

// The sub-rubric list's loader: the request of a first-level rubric becomes
// the requests of its third-level rubrics.
class ASyncRubric1r3Loader : public ASyncActiveObjectPagedLoader {
    Q_OBJECT
public:
    explicit ASyncRubric1r3Loader(QObject* owner) : ASyncActiveObjectPagedLoader(owner) {}

protected:
    System::IActiveObjectPtr GetObject(const Request& request) override;
};

class Rubric1r3Widget : public RubricListWidget {
    Q_OBJECT
public:
    explicit Rubric1r3Widget(System::ScreenFrame* frame);
    void LoadRubric1(int id);

public Q_SLOTS:
    void OnNewObject(System::IActiveObjectPtr object) override;
};

class Rubric0Frame : public WidgetFrame<Rubric0Widget> {
    Q_OBJECT
public:
    Rubric0Frame();

    void Initialize() override;
    void Activate() override;
    QString GetCaption() const override;
    void RestoreState(const System::PropertyList& state) override;
    void SaveState(System::PropertyList& state) override;

    void FillList();
    bool Loaded() const { return loaded_; }
    Rubric0Widget* List() const { return widget_.data(); }

public Q_SLOTS:
    void OnDataFileChanged();

protected:
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnShown(const System::SwitchFrameContextPtr& context) override;

private:
    bool loaded_ = false;
};

class Rubric1r3Frame : public WidgetFrame<Rubric1r3Widget>, public IRubric1r3Frame {
    Q_OBJECT
public:
    Rubric1r3Frame();

    void Initialize() override;
    void Activate() override;
    QString GetCaption() const override;
    // Raises property_not_found without "rubric1_id".
    void RestoreState(const System::PropertyList& state) override;
    void SaveState(System::PropertyList& state) override;

    int RubricId() const { return rubricId_; }
    Rubric1r3Widget* List() const { return widget_.data(); }

public Q_SLOTS:
    void OnDataFileChanged();

protected:
    void OnShown(const System::SwitchFrameContextPtr& context) override;

private:
    int rubricId_ = 0;
};

} // namespace Directory
