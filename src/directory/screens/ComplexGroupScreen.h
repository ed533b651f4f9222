#pragma once
// The screen of a group of objects of mixed kinds ("complex_group_frame"):
// the group's name as caption, an optional subject row with the number of
// members, then the members as a paged list of their usual rows. The screen
// keeps the reference point with its history entry, so that coming back to
// it restores the reference point that was in force when the user left.
#include "directory/screens/RubricScreens.h"
#include "directory/screens/WidgetFrame.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/ListWidget/GraphicsListPagedWidget.h"
#include "System/ASyncLoader.h"

#include <QPointer>

class ComplexGroupFrame;

// The members' loader: every request holds its member.
class ASyncComplexGroupList : public ASyncActiveObjectPagedLoader {
    Q_OBJECT
public:
    explicit ASyncComplexGroupList(QObject* owner) : ASyncActiveObjectPagedLoader(owner) {}
};

class ComplexGroupWidget : public Directory::RubricListWidget {
    Q_OBJECT
public:
    explicit ComplexGroupWidget(System::ScreenFrame* frame);

    // Shows the members under the subject; the same content again (same
    // subject, same members in the same order) leaves the list as it is.
    void SetContent(const QString& subject, const QList<System::IActiveObjectPtr>& members);
    const QString& ContentKey() const { return key_; }
    // 32 lower-case hexadecimal digits of an MD4 digest over the subject in
    // Windows-1251 and each member's class id and record id as 4 bytes
    // little-endian.
    static QString MakeContentKey(const QString& subject, const QList<System::IActiveObjectPtr>& members);

    // The subject row gets 3; the first other row 1, the others 0; the last
    // row also 2.
    void UpdateGroupPositions(const QList<QGraphicsWidget*>& rows) override;
    void AfterLayout() override {}

private:
    void FeedLoader(const QList<System::IActiveObjectPtr>& members);

    QString key_;
    ASyncComplexGroupList* loader_;
};

class ComplexGroupFrame : public Directory::WidgetFrame<ComplexGroupWidget> {
    Q_OBJECT
public:
    ComplexGroupFrame();

    void Initialize() override;
    QString GetCaption() const override;
    void SetParameters(const System::PropertyList& parameters) override { RestoreState(parameters); }
    void RestoreState(const System::PropertyList& state) override;
    void SaveState(System::PropertyList& state) override;

    const System::PropertyList& FrameState() const { return state_; }
    ComplexGroupWidget* List() const { return widget_.data(); }

protected:
    void OnShown(const System::SwitchFrameContextPtr& context) override;
    void OnHiding(const System::SwitchFrameContextPtr& context) override;

private:
    System::PropertyList state_;
};
