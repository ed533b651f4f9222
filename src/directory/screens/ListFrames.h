#pragma once
// The organisation list screen and the branch list screen. A state names the
// content (a rubric, organisation or branch ids, a branch group) and carries a
// content hash: coming back to the same content with the same filters and
// sort order keeps the list as it is; the same content with other filters or
// another order reloads it keeping them; new content starts afresh.
#include "directory/objects/DirectoryFrames.h"
#include "directory/screens/DirectoryLists.h"
#include "directory/screens/FilialPanels.h"
#include "directory/screens/WidgetFrame.h"
#include "gui/Basic/LowMemory.h"

#include <QByteArray>

namespace Directory {

// "f:" and the MD4 digest of the caption in Windows-1251, the ids as
// little-endian 32-bit words and the reference object's identity (its type,
// id and centre; nothing for none).
QString ListContentHash(const QString& caption, const QList<int>& ids, const System::IActiveObjectPtr& reference);
// "g:" and the MD4 digest of the group's name in Windows-1251 and its branch
// ids as little-endian 32-bit words.
QString GroupContentHash(const QString& name, const QList<int>& ids);

// What a list screen keeps: the state last applied, the "hash" of the
// content it names, and the list's filter-and-sort hash taken when the screen
// was last hidden.
class ListScreenState {
public:
    // Takes the state s for the list. A state seen for the first time resets
    // the list and is marked "old". Answers false when the list already shows
    // this content with the same filters and sort order (nothing to reload);
    // else keep tells whether to reload keeping the user's filters and sort
    // order: for the same content, and with keepAfterDrop also for an old
    // state whose content was dropped meanwhile.
    bool Take(const System::PropertyList& s, DirectoryListWidget& list, bool keepAfterDrop, bool& keep, bool& old);
    // Before the screen is hidden: the reference point goes into the state
    // while the list uses one, else out of it.
    void KeepReferencePoint(bool uses);

    System::PropertyList state;
    QString contentHash;
    QString listStateHash;
};

class OrganizationListFrame : public WidgetFrame<OrganizationListWidget>,
                              public IOrganizationListFrame,
                              public System::IMemoryManagment::LowMemoryHandler {
    Q_OBJECT
public:
    OrganizationListFrame();

    void Initialize() override;
    void Activate() override;
    void Deactivate() override;
    QString GetCaption() const override;
    System::ScreenOptions GetScreenOptions() const override;
    void RestoreState(const System::PropertyList& state) override;
    void SaveState(System::PropertyList& state) override;

    void ShowFilials(const QString& caption, const QList<int>& ids, int behavior, int sortType,
                     bool alreadySorted) override;
    void ShowOrganizations(const QString& caption, const QList<int>& ids, int behavior, int sortType,
                           bool alreadySorted) override;
    void ShowOnMap(const QList<int>& ids) override;
    bool OnLowMemory(int level) override;

    OrganizationListWidget* List() const { return widget_.data(); }
    const QString& ContentHash() const { return screen_.contentHash; }
    const QString& ListStateHash() const { return screen_.listStateHash; }
    int Behavior() const { return behavior_; }

public Q_SLOTS:
    void OnDataFileAboutToClose();

protected:
    void OnShown(const System::SwitchFrameContextPtr& context) override;
    void OnHiding(const System::SwitchFrameContextPtr& context) override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

private:
    void Open(const char* key, const QString& caption, const QList<int>& ids, int behavior, int sortType,
              bool alreadySorted);

    int behavior_ = 0;
    ListScreenState screen_;
};

class OrganizationFilialListFrame : public WidgetFrame<OrganizationFilialListWidget>,
                                    public IOrganizationFilialListFrame {
    Q_OBJECT
public:
    OrganizationFilialListFrame();

    void Initialize() override;
    void Activate() override;
    QString GetCaption() const override;
    void RestoreState(const System::PropertyList& state) override;
    void SaveState(System::PropertyList& state) override;
    void ShowGroup(const boost::shared_ptr<OrganizationFilialObjectsGroup>& group) override;

    OrganizationFilialListWidget* List() const { return widget_.data(); }
    const QString& ContentHash() const { return screen_.contentHash; }

protected:
    void OnShown(const System::SwitchFrameContextPtr& context) override;
    void OnHiding(const System::SwitchFrameContextPtr& context) override;

private:
    ListScreenState screen_;
};

} // namespace Directory
