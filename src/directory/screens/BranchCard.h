#pragma once
// The card of one branch: caption, owner's article button, address (shows the
// branch on the map), contact rows (call, write, open), working hours with
// today's hours in a header that opens the week, discounts, rubrics, company
// information, payment methods and the way to all branches; and its screen
// with the "Send as SMS" and "Add Bookmark" commands.
#include "directory/objects/DirectoryFrames.h"
#include "directory/objects/Organization.h"
#include "directory/objects/WorkSchedule.h"
#include "directory/screens/WidgetFrame.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/ListWidget/GraphicsListWidget.h"
#include "gui/Primitives/DoubleLineTextPanelPrimitive.h"

#include <QPointer>

namespace Directory {

enum ContactAction { ContactNone = 0, ContactCall = 1, ContactWeb = 2, ContactMail = 3 };

// The number handed to the dialer: the dialable form of the text with every
// character but digits, '+', '*' and '#' left out; empty when none is left.
QString DialerNumber(const QString& text);
// One plain e-mail address (no display name, no list, no header fields);
// empty when the text is not such an address.
QString SafeMailAddress(const QString& text);
// An http or https address (a text without scheme is taken as http); empty
// for any other scheme or an unreadable address.
QString SafeWebAddress(const QString& text);

class OrganizationFilialContactWidget : public GraphicsButtonPrimitive {
    Q_OBJECT
public:
    OrganizationFilialContactWidget(const FilialContact& contact, QGraphicsItem* parent);

    int Action() const { return action_; }
    const QString& ActionText() const { return actionText_; }
    DoubleLineTextPanelPrimitive* Texts() const { return texts_; }

Q_SIGNALS:
    void SignalContactClicked(int action, const QString& text);

protected:
    void EmitClicked() override { Q_EMIT SignalContactClicked(action_, actionText_); }

private:
    QString actionText_;
    int action_ = ContactNone;
    QPointer<DoubleLineTextPanelPrimitive> texts_;
};

class TimeIntervalWidget : public GraphicsPanelPrimitive {
    Q_OBJECT
public:
    TimeIntervalWidget(QGraphicsItem* parent, const QString& style, const QTime& from, const QTime& to,
                       const QString& breakPrefix, int alignment = 0);
    QStringList Texts() const;
    void DoLayout() override;

private:
    int alignment_;
};

class WorkTimeLongPanelTime : public GraphicsPanelPrimitive {
    Q_OBJECT
    Q_PROPERTY(int alignment READ Alignment WRITE SetAlignment)
public:
    // size: 0 small, 1 medium, 2 big.
    WorkTimeLongPanelTime(Qt::Orientation orientation, QGraphicsItem* parent, const WorkSchedule::DayInfo& day,
                          int size);
    int Alignment() const { return alignment_; }
    void SetAlignment(int alignment) { alignment_ = alignment; }
    // The texts shown, in order (tests and the card's header).
    QStringList Texts() const;

private:
    int alignment_ = 0x84;
};

class WorkTimeLongPanelDays : public GraphicsPanelPrimitive {
    Q_OBJECT
public:
    WorkTimeLongPanelDays(QGraphicsItem* parent, int first, int last, const WorkSchedule& schedule, int today);
};

class WorkTimeLongPanel : public GraphicsPanelPrimitive {
    Q_OBJECT
public:
    // today: 0 Monday .. 6 Sunday, the day highlighted.
    WorkTimeLongPanel(QGraphicsItem* parent, const WorkSchedule& schedule, int today);
    static QList<QList<int>> GroupDays(const WorkSchedule& schedule);
    int RowCount() const { return rows_; }

private:
    int rows_ = 0;
};

class OrganizationFilialDiscount : public GraphicsButtonPrimitive {
    Q_OBJECT
public:
    OrganizationFilialDiscount(FilialRecord& record, int index);
    int FilialId() const { return filialId_; }
    int Index() const { return index_; }
    GraphicsTextPrimitive* Caption() const { return caption_; }
    GraphicsTextPrimitive* Warning() const { return warning_; }

public Q_SLOTS:
    void OnClick();

private:
    int filialId_;
    int index_;
    QPointer<GraphicsTextPrimitive> caption_;
    QPointer<GraphicsTextPrimitive> warning_;
};

class SeeAlsoButton : public GraphicsTextButtonPrimitive {
public:
    SeeAlsoButton(const QString& text, int flags);
    QSizeF SizeForWidth(int width) override;
    QSizeF SizeForHeight(int height) override;

private:
    QPointer<QGraphicsTarnWidget> child_;
};

class OrganizationFilialWidget : public GraphicsListWidget {
    Q_OBJECT
public:
    OrganizationFilialWidget();

    // Builds the card; raises "DirectoryManager is absent" without the manager.
    void SetFilial(int id);
    OrganizationFilialPtr Filial() const { return filial_; }
    void Clear() override;
    void UpdateGroupPositions(const QList<QGraphicsWidget*>& rows) override;
    bool HasNamedGroups() const { return namedGroup_; }
    // The rows' object names in order (tests).
    QStringList RowStyles() const;

public Q_SLOTS:
    void OnShowOnMap();
    void OnShowAdArticle();
    void OnContact(int action, const QString& number);
    void OnShowFilials();

private:
    void AddCaption();
    void AddOwnerInfoButton();
    void AddAddressButton();
    void AddContacts();
    void AddContactGroups(const OrganizationFilialPtr& filial);
    void AddBody();
    void AddWorkTime();
    void AddEmptyRow();
    GraphicsTextPrimitive* AddText(const QString& text, const char* style);

    OrganizationFilialPtr filial_;
    bool namedGroup_ = false;
};

class OrganizationFilialFrame : public WidgetFrame<OrganizationFilialWidget>, public IOrganizationFilialFrame {
    Q_OBJECT
public:
    OrganizationFilialFrame();

    void Initialize() override;
    void Activate() override;
    QString GetCaption() const override;
    void RestoreState(const System::PropertyList& state) override;
    void SaveState(System::PropertyList& state) override;

    int FilialId() const { return filialId_; }
    OrganizationFilialWidget* Card() const { return widget_.data(); }

public Q_SLOTS:
    void OnSendAsSms();
    void OnAddAndEditBookmark();

protected:
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

private:
    int filialId_ = 0;
};

} // namespace Directory
