#pragma once
// The list rows of the directory's organisations and branches: a branch with
// its caption, micro-comment, address line and distance; a group of branches
// with its caption, micro-comment and hint; an organisation with its name,
// micro-comment and branch count; and the organisation row that shows a
// single-branch organisation as its branch and any other as an organisation.
#include "directory/objects/DirectoryGroups.h"
#include "directory/objects/Organization.h"
#include "gui/Basic/GraphicsActiveObject.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "gui/Primitives/PanelWrappers.h"
#include "search/SearchInterfaces.h"

#include <QPointer>

namespace Directory {

// Display flags of branch rows and the list behaviour word.
enum ListFlags : unsigned {
    FilialPanelShowRubrics = 0x01,
    FilialPanelBranchCaption = 0x02,
    FilialPanelNoShowOnMap = 0x04,
    ListBehaviorExpandBranches = 0x08,
    ListBehaviorKeepGroups = 0x10,
    ListBehaviorUseReferencePoint = 0x20,
    FilialPanelShowMicrocomment = 0x40,
    FilialPanelNoRange = 0x80,
};

class IGraphicsFilialPanel : public virtual IGraphicsActiveObject {
public:
    virtual void SetDisplayFlags(unsigned flags) = 0;
};

} // namespace Directory

class IOrganizationFilialListPanel : public virtual IGraphicsListPanel {
public:
    virtual void SetRubric(int rubric) = 0;
};

class OrganizationFilialListPanel : public GraphicsPanelPrimitive,
                                    public virtual IOrganizationFilialListPanel,
                                    public virtual Directory::IGraphicsFilialPanel,
                                    public virtual Search::IGraphicsSearchPanel {
    Q_OBJECT
    Q_INTERFACES(IGraphicsListPanel)
    Q_PROPERTY(bool behaviorNoRange READ BehaviorNoRange WRITE SetBehaviorNoRange)
public:
    class RatingImage : public GraphicsImagePrimitive {
    public:
        explicit RatingImage(QGraphicsItem* parent) : GraphicsImagePrimitive(parent) {}
    };

    // suffix: appended to the style names of the texts ("-callout"), or null.
    explicit OrganizationFilialListPanel(const char* suffix = nullptr, QGraphicsItem* parent = nullptr);

    System::IActiveObjectPtr GetActiveObject() const override { return filial_; }
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }
    void SetDisplayFlags(unsigned flags) override;
    void SetRubric(int rubric) override;
    // The object a search found with the branch; the caption names it.
    void SetSearchMatch(const System::IActiveObjectPtr& match) override;
    bool CanActivate() override { return true; }
    bool CanShowOnMap() override { return true; }

    bool BehaviorNoRange() const { return flags_ & Directory::FilialPanelNoRange; }
    void SetBehaviorNoRange(bool on);
    unsigned DisplayFlags() const { return flags_; }
    int Rubric() const { return rubric_; }

    virtual bool ActivateBranch();
    virtual void UpdateCaption();
    virtual void UpdateDistance();
    virtual void UpdateMicrocomment();

    // The picture of a rating (1 to 5; above 5 shows 5); empty below 1.
    static QString RatingPicture(int rating);

    GraphicsTextPrimitive* CaptionText() const { return textCaption_; }
    GraphicsTextPrimitive* AddressText() const { return textAddress_; }
    GraphicsTextPrimitive* MicrocommentText() const { return textMicrocomment_; }
    GraphicsTextPrimitive* MicrocommentWarningText() const { return textMicrocommentWarning_; }
    GraphicsTextPrimitive* DistanceInline() const { return textDistanceInline_; }
    GraphicsTextPrimitive* DistanceColumn() const { return textDistanceColumn_; }
    RatingImage* Rating() const { return imageRating_; }

private:
    GraphicsTextPrimitive* MakeText(const char* style, const char* suffix);

    unsigned flags_ = 0;
    Directory::OrganizationFilialPtr filial_;
    System::IActiveObjectPtr match_;
    int rubric_ = 0;
    QPointer<GraphicsPanelPrimitive> panel_, panelText_, panel1_, panelMicrocomment_, panel2_, verical1_;
    QPointer<GraphicsTextPrimitive> textCaption_, textMicrocomment_, textMicrocommentWarning_, textAddress_,
        textDistanceInline_, textDistanceColumn_;
    QPointer<RatingImage> imageRating_;
};

class OrganizationFilialGroupListPanel : public GraphicsPanelPrimitive, public virtual IOrganizationFilialListPanel {
    Q_OBJECT
    Q_INTERFACES(IGraphicsListPanel)
public:
    OrganizationFilialGroupListPanel();

    System::IActiveObjectPtr GetActiveObject() const override { return group_; }
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }
    void SetRubric(int rubric) override;

    GraphicsTextPrimitive* CaptionText() const { return caption_; }
    GraphicsTextPrimitive* HintText() const { return hint_; }
    GraphicsTextPrimitive* MicrocommentText() const { return micro_; }

private:
    void UpdateMicrocomment();

    boost::shared_ptr<Directory::OrganizationFilialObjectsGroup> group_;
    int rubric_ = 0;
    QPointer<GraphicsTextPrimitive> caption_, micro_, microWarning_, hint_;
};

namespace Directory {

class IOrganizationListPanel : public virtual IGraphicsListPanel {
};

class OrganizationPanel : public GraphicsPanelPrimitive, public virtual IOrganizationListPanel {
    Q_OBJECT
    Q_INTERFACES(IGraphicsListPanel)
public:
    OrganizationPanel();

    System::IActiveObjectPtr GetActiveObject() const override { return organization_; }
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }

    GraphicsTextPrimitive* CaptionText() const { return caption_; }
    GraphicsTextPrimitive* CountText() const { return count_; }
    GraphicsTextPrimitive* MicrocommentText() const { return micro_; }

private:
    OrganizationPtr organization_;
    QPointer<GraphicsTextPrimitive> caption_, micro_, microWarning_, count_;
};

// An organisation row: a single-branch organisation is shown as its branch,
// any other as an organisation panel.
class OrganizationListPanel : public GraphicsAnyPanelWrapper<IGraphicsListPanel> {
    Q_OBJECT
    Q_INTERFACES(IGraphicsListPanel)
public:
    explicit OrganizationListPanel(QGraphicsItem* parent = nullptr);
    static IOrganizationListPanel* CreateOrganizationPanel(const OrganizationPtr& organization,
                                                           const QString& styleName);

protected:
    System::IActiveObjectPtr Bind(const System::IActiveObjectPtr& object) override;
};

} // namespace Directory
