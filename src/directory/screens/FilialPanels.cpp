/*
 * Draws the list rows for branches, groups of branches and organisations. A row receives its
 * object through SetActiveObject, which resets what belonged to the previous object; rubric and
 * search match are therefore given afterwards. Private Update methods turn the object, the display
 * flags and the rubric into texts and hide the lines that end up empty. The organisation list row
 * is a wrapper: Bind puts a branch row in it for an organisation with a single branch and an
 * organisation panel otherwise, both obtained from the graphics factory.
 */
#include "directory/screens/FilialPanels.h"

#include "core/Theme.h"
#include "directory/screens/DirectoryKinds.h"
#include "directory/objects/Rubrics.h"
#include "gui/ListWidget/ListPanels.h"
#include "System/NearbyInterfaces.h"
#include "System/ComponentBase.h"

#include <QCoreApplication>

namespace {

// The parent settles the item tree only; the caller still has to add the panel to a layout with
// AddItem.
GraphicsPanelPrimitive* MakePanel(Qt::Orientation orientation, const char* style, QGraphicsItem* parent)
{
    auto* panel = new GraphicsPanelPrimitive(orientation, parent);
    panel->SetStyleName(QString::fromLatin1(style));
    return panel;
}

// A word-wrapped text line at the end of the panel, under the style name.
GraphicsTextPrimitive* AddTextLine(GraphicsPanelPrimitive* panel, const char* style)
{
    auto* text = new GraphicsTextPrimitive(panel);
    text->SetTextFlags(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
    text->SetStyleName(QString::fromLatin1(style));
    panel->AddItem(text, GraphicsPanelPrimitive::StretchMinimal);
    return text;
}

// Hides the line together with emptying it, so callers pass an empty string to remove a line.
void ShowText(GraphicsTextPrimitive* text, const QString& value)
{
    if (!text)
        return;
    text->SetText(value);
    text->setVisible(!value.isEmpty());
}

// The id is looked up on the first call and kept for later ones.
const System::ActiveObjectType& Rubric3AliasClass()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("inf:rub3_alias");
    return id;
}

} // namespace

// Builds two areas side by side: the texts on the left, expanding, and a narrow distance column on
// the right. The left area stacks caption with rating, the microcomment block, and address with
// inline distance. The distance has two text items, one in the address line and one in the column,
// and UpdateDistance shows at most one of them. The suffix is added to the style names of the
// texts, while the sub-panels keep fixed names.
OrganizationFilialListPanel::OrganizationFilialListPanel(const char* suffix, QGraphicsItem* parent)
    : GraphicsPanelPrimitive(Qt::Horizontal, parent)
{
    panel_ = MakePanel(Qt::Horizontal, "OrganizationFilialListPanel-panel", this);
    panelText_ = MakePanel(Qt::Vertical, "OrganizationFilialListPanel-panelText", panel_);
    panel1_ = MakePanel(Qt::Horizontal, "OrganizationFilialListPanel-panel1", panelText_);
    panelMicrocomment_ = MakePanel(Qt::Vertical, "OrganizationFilialListPanel-panelMicrocomment", panelText_);
    panel2_ = MakePanel(Qt::Horizontal, "OrganizationFilialListPanel-panel2", panelText_);
    verical1_ = MakePanel(Qt::Vertical, "OrganizationFilialListPanel-verical1", this);
    AddItem(panel_, StretchExpanding);
    AddItem(verical1_, StretchMinimal);
    panel_->AddItem(panelText_, StretchExpanding);
    panelText_->AddItem(panel1_, StretchPreferred);
    panelText_->AddItem(panelMicrocomment_, StretchMinimal);
    panelText_->AddItem(panel2_, StretchMinimal);

    textCaption_ = MakeText("OrganizationFilialListPanel-textCaption", suffix);
    imageRating_ = new RatingImage(panel1_);
    imageRating_->SetStyleName(QStringLiteral("OrganizationFilialListPanel-imageRating"));
    panel1_->AddItem(textCaption_, StretchExpanding);
    panel1_->AddItem(imageRating_, StretchMinimal);

    textMicrocomment_ = MakeText("OrganizationFilialListPanel-textMicrocomment", suffix);
    textMicrocommentWarning_ = MakeText("OrganizationFilialListPanel-textMicrocommentWarning", suffix);
    panelMicrocomment_->AddItem(textMicrocomment_, StretchMinimal);
    panelMicrocomment_->AddItem(textMicrocommentWarning_, StretchMinimal);

    textAddress_ = MakeText("OrganizationFilialListPanel-textAddress", suffix);
    textDistanceInline_ = MakeText("OrganizationFilialListPanel-textDistance", suffix);
    panel2_->AddItem(textAddress_, StretchExpanding);
    panel2_->AddItem(textDistanceInline_, StretchMinimal);

    // The expanding spacer takes the free height above the distance and so pushes it towards the
    // bottom of the column.
    auto* space = new GraphicsPlaceHolderPrimitive(verical1_);
    textDistanceColumn_ = MakeText("OrganizationFilialListPanel-textDistance", suffix);
    verical1_->AddItem(space, StretchExpanding);
    verical1_->AddItem(textDistanceColumn_, StretchPreferred);

    // These parts depend on data and stay hidden until an Update method or the rating has
    // something to show.
    for (QGraphicsWidget* hidden : std::initializer_list<QGraphicsWidget*>{
             panelMicrocomment_, textMicrocomment_, textMicrocommentWarning_, textDistanceInline_, verical1_,
             textDistanceColumn_, imageRating_})
        hidden->setVisible(false);
    ApplyTheme(this, false);
}

GraphicsTextPrimitive* OrganizationFilialListPanel::MakeText(const char* style, const char* suffix)
{
    auto* text = new GraphicsTextPrimitive(this);
    text->SetTextFlags(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
    text->SetStyleName(QString::fromLatin1(style) + QString::fromLatin1(suffix ? suffix : ""));
    return text;
}

// Ratings below 1 have no picture, and those above 5 share the picture for 5: 0 gives an empty
// string, 3 ends in "rating3.png" and 7 in "rating5.png". The folder depends on the size class.
QString OrganizationFilialListPanel::RatingPicture(int rating)
{
    if (rating < 1)
        return QString();
    return QStringLiteral(":/%1/Directory/rating%2.png").arg(Core::SizeClassName).arg(qMin(rating, 5));
}

// Setting the branch already shown changes nothing, so its rubric and match survive. An object
// that is not a branch counts as null and empties the row.
void OrganizationFilialListPanel::SetActiveObject(const System::IActiveObjectPtr& object)
{
    Directory::OrganizationFilialPtr filial = boost::dynamic_pointer_cast<Directory::OrganizationFilial>(object);
    if (filial && filial == filial_)
        return;
    // Rubric and match belong to the previous branch and must be cleared before the updates below
    // read them.
    rubric_ = 0;
    filial_ = filial;
    match_.reset();
    if (!filial_) {
        textCaption_->SetText(QString());
        for (QGraphicsWidget* w : std::initializer_list<QGraphicsWidget*>{
                 panelMicrocomment_, textMicrocomment_, textAddress_, textDistanceInline_, imageRating_})
            w->setVisible(false);
        return;
    }
    // The caption comes before the distance, because UpdateDistance chooses its place by whether
    // the address line is visible.
    UpdateCaption();
    UpdateMicrocomment();
    UpdateDistance();
    const QString picture = RatingPicture(filial_->OrganizationAdLevel());
    imageRating_->setVisible(!picture.isEmpty());
    if (!picture.isEmpty())
        imageRating_->SetImageName(picture);
    panel_->DoLayout();
}

// Replaces the whole set of flags, so one set earlier, such as the no-range flag, is lost unless
// the caller passes it again.
void OrganizationFilialListPanel::SetDisplayFlags(unsigned flags)
{
    const unsigned old = flags_;
    flags_ = flags;
    // Exclusive or leaves the bits that differ between the old and new flags, so unaffected texts
    // are not rebuilt.
    const unsigned changed = old ^ flags;
    if (changed & (Directory::FilialPanelShowRubrics | Directory::FilialPanelBranchCaption)) {
        UpdateCaption();
        UpdateDistance();
    }
    if (changed & Directory::FilialPanelShowMicrocomment)
        UpdateMicrocomment();
}

// Changes one bit and leaves the other flags as they are.
void OrganizationFilialListPanel::SetBehaviorNoRange(bool on)
{
    const unsigned flags = on ? (flags_ | Directory::FilialPanelNoRange) : (flags_ & ~unsigned(Directory::FilialPanelNoRange));
    if (flags == flags_)
        return;
    flags_ = flags;
    UpdateDistance();
}

// Selects which of the organisation's rubric texts is shown. Call it after SetActiveObject, which
// puts a new branch back to rubric 0.
void OrganizationFilialListPanel::SetRubric(int rubric)
{
    if (rubric == rubric_)
        return;
    rubric_ = rubric;
    UpdateMicrocomment();
    panel_->DoLayout();
}

// Call it after SetActiveObject, which drops the match when the branch changes. A null match
// removes the rubric prefix from the address line.
void OrganizationFilialListPanel::SetSearchMatch(const System::IActiveObjectPtr& match)
{
    match_ = match;
    UpdateCaption();
}

// Answers false when the row holds no branch, so the caller knows that nothing was activated.
bool OrganizationFilialListPanel::ActivateBranch()
{
    if (filial_)
        filial_->Activate();
    return bool(filial_);
}

// Chooses the caption and the line under it from the title, address and office comment. Without
// the branch-caption flag, title "Cafe", address "Main St 5" and comment "room 3" give the line
// "Cafe, Main St 5 - room 3" under the branch's own caption. With the flag, "Cafe" is the caption
// and "Main St 5" the line; if the title is empty, the address moves up and "room 3" becomes the
// line.
void OrganizationFilialListPanel::UpdateCaption()
{
    if (!filial_) {
        textCaption_->setVisible(false);
        panelMicrocomment_->setVisible(false);
        textAddress_->setVisible(false);
        return;
    }
    QString rubrics;
    if (flags_ & Directory::FilialPanelShowRubrics) {
        QStringList names;
        for (const System::IActiveObjectPtr& rubric : filial_->Rubrics())
            if (rubric)
                names.append(rubric->Caption());
        rubrics = names.join(QStringLiteral(", "));
    }
    const QString own = filial_->Title();
    const QString address = filial_->Description();
    const QString comment = filial_->Office();
    QString caption, line;
    if (!(flags_ & Directory::FilialPanelBranchCaption)) {
        // The comment follows the address after a dash; alone it stands alone.
        line = address;
        if (!comment.isEmpty())
            line = address.isEmpty() ? comment : address + QStringLiteral(" - ") + comment;
        // With neither address nor comment the title stands alone, without a trailing comma.
        if (line.isEmpty())
            line = own;
        else if (!own.isEmpty())
            line = own + QStringLiteral(", ") + line;
    } else if (own.isEmpty()) {
        caption = address;
        line = comment;
    } else {
        caption = own;
        line = address;
    }
    // Still empty without the branch-caption flag, or when title and address are both missing.
    if (caption.isEmpty())
        caption = filial_->Caption();
    // As a last resort the line moves up to be the caption, so that it is not shown twice.
    if (caption.isEmpty()) {
        caption = line;
        line.clear();
    }
    textCaption_->SetText(caption);
    textCaption_->setVisible(true);
    // Rubric names replace the address line altogether; if the branch has none, the address line
    // is used after all.
    if (!rubrics.isEmpty()) {
        ShowText(textAddress_, rubrics);
        return;
    }
    // A search hit on a rubric or its alias is put in front of the address, so the user sees why
    // the branch was found: "Cafes" and "Main St 5" give "Cafes, Main St 5".
    if (!(flags_ & Directory::FilialPanelShowRubrics) && match_
        && (match_->Type() == Directory::Rubric3Type() || match_->Type() == Rubric3AliasClass()))
        line = line.isEmpty() ? match_->Caption() : match_->Caption() + QStringLiteral(", ") + line;
    ShowText(textAddress_, line);
}

// Shows how far the branch is from the reference point. Without a reference object, a position for
// either side, or with the no-range flag, both distance texts are hidden.
void OrganizationFilialListPanel::UpdateDistance()
{
    if (!filial_)
        return;
    auto point = System::NVComponentBase::Resolve<Cartography::IReferencePoint>();
    const System::IActiveObjectPtr reference = point ? point->GetObject() : System::IActiveObjectPtr();
    const auto from = reference ? reference->SpatialObject() : System::ISpatialObjectPtr();
    const auto to = (flags_ & Directory::FilialPanelNoRange) || !from ? System::ISpatialObjectPtr()
                                                                          : filial_->SpatialObject();
    if (!to) {
        verical1_->setVisible(false);
        ShowText(textDistanceInline_, QString());
        ShowText(textDistanceColumn_, QString());
        return;
    }
    // Measured from the branch's spatial object to the centre of the reference object.
    const QString text = DistanceToText(to->DistanceTo(from->GetCenter()));
    // With an address line the distance sits at its end; without one it goes to the right column,
    // whose panel must be shown as well.
    if (!textAddress_->isVisible()) {
        verical1_->setVisible(true);
        ShowText(textDistanceColumn_, text);
        ShowText(textDistanceInline_, QString());
    } else {
        ShowText(textDistanceInline_, text);
        verical1_->setVisible(false);
        ShowText(textDistanceColumn_, QString());
    }
}

// The block depends on the main text: when it is empty the warning is not shown either, even if
// the rubric has one.
void OrganizationFilialListPanel::UpdateMicrocomment()
{
    if (filial_ && (flags_ & Directory::FilialPanelShowMicrocomment) && filial_->Organization()) {
        const Directory::OrganizationPtr& organization = filial_->Organization();
        const QString text = organization->TextForRubric(rubric_);
        if (!text.isEmpty()) {
            ShowText(textMicrocomment_, text);
            panelMicrocomment_->setVisible(true);
            ShowText(textMicrocommentWarning_, organization->SecondTextForRubric(rubric_));
            return;
        }
    }
    panelMicrocomment_->setVisible(false);
    ShowText(textMicrocomment_, QString());
    ShowText(textMicrocommentWarning_, QString());
}

// ---------------------------------------------------------------------------

OrganizationFilialGroupListPanel::OrganizationFilialGroupListPanel() : GraphicsPanelPrimitive(Qt::Vertical)
{
    ApplyTheme(this, false);
    auto make = [this](const char* style) { return AddTextLine(this, style); };
    caption_ = make("textCaption");
    micro_ = make("textMicrocoment");
    microWarning_ = make("textMicrocomentWarning");
    hint_ = make("textHint");
    micro_->setVisible(false);
    microWarning_->setVisible(false);
}

void OrganizationFilialGroupListPanel::SetActiveObject(const System::IActiveObjectPtr& object)
{
    rubric_ = 0;
    auto group = boost::dynamic_pointer_cast<Directory::OrganizationFilialObjectsGroup>(object);
    if (group && group == group_)
        return;
    group_ = group;
    QString caption = group ? group->Caption() : QString();
    QString hint = group ? group->Summary() : QString();
    // Without a caption the summary takes its place and the hint line is hidden, so the same text
    // does not appear twice.
    if (caption.isEmpty()) {
        caption = hint;
        hint.clear();
    }
    caption_->SetText(caption);
    ShowText(hint_, hint);
    UpdateMicrocomment();
    DoLayout();
}

void OrganizationFilialGroupListPanel::SetRubric(int rubric)
{
    if (rubric == rubric_)
        return;
    rubric_ = rubric;
    UpdateMicrocomment();
    DoLayout();
}

// The first branch's organisation supplies the text for the whole group. A missing group, branch
// or organisation leads to an empty text, so the organisation is not null wherever it is
// dereferenced below.
void OrganizationFilialGroupListPanel::UpdateMicrocomment()
{
    Directory::OrganizationFilialPtr first = group_ ? group_->FirstFilial() : Directory::OrganizationFilialPtr();
    Directory::OrganizationPtr organization = first ? first->Organization() : Directory::OrganizationPtr();
    const QString text = organization ? organization->TextForRubric(rubric_) : QString();
    if (!text.isEmpty()) {
        ShowText(micro_, text);
        ShowText(microWarning_, organization->SecondTextForRubric(rubric_));
        return;
    }
    ShowText(micro_, QString());
    ShowText(microWarning_, QString());
}

// ---------------------------------------------------------------------------

namespace Directory {

OrganizationPanel::OrganizationPanel() : GraphicsPanelPrimitive(Qt::Vertical)
{
    auto make = [this](const char* style) { return AddTextLine(this, style); };
    caption_ = make("OrganizationPanel-textCaption");
    micro_ = make("OrganizationPanel-textMicrocoment");
    microWarning_ = make("OrganizationPanel-textMicrocomentWarning");
    count_ = make("OrganizationPanel-textCount");
    ApplyTheme(this, false);
}

// This panel uses the texts of rubric 0. An object that is not an organisation clears the lines.
void OrganizationPanel::SetActiveObject(const System::IActiveObjectPtr& object)
{
    OrganizationPtr organization = boost::dynamic_pointer_cast<Organization>(object);
    if (organization && organization == organization_)
        return;
    organization_ = organization;
    caption_->SetText(organization ? organization->Caption() : QString());
    const QString text = organization ? organization->TextForRubric(0) : QString();
    ShowText(micro_, text);
    // The text can be filled only if there is an organisation, so this test also guards the
    // dereference.
    ShowText(microWarning_, text.isEmpty() ? QString() : organization->SecondTextForRubric(0));
    // The number takes the plural form of the language ("%n").
    count_->SetText(organization ? QCoreApplication::translate("Directory::OrganizationPanel", "Filials count: %n",
                                                               nullptr, organization->FilialCount(false))
                                 : QString());
    DoLayout();
}

OrganizationListPanel::OrganizationListPanel(QGraphicsItem* parent) : GraphicsAnyPanelWrapper<IGraphicsListPanel>(parent)
{
}

// Gets a panel from the factory and returns it through the organisation interface, or null if
// there is none. An empty style name leaves the panel's own style in place.
IOrganizationListPanel* OrganizationListPanel::CreateOrganizationPanel(const OrganizationPtr& organization,
                                                                      const QString& styleName)
{
    IGraphicsActiveObject* panel =
        GraphicsActiveObjectFactoryBase::CreateGraphicsObject(GraphicsKinds::OrganizationPanel(), organization, false);
    if (!panel)
        return nullptr;
    auto* result = dynamic_cast<IOrganizationListPanel*>(panel);
    // A panel of another kind is of no use here and goes back to the factory, since nobody else
    // holds it.
    if (!result) {
        IGraphicsActiveObject::ReleaseToFactory(panel, false);
        return nullptr;
    }
    if (auto* widget = dynamic_cast<QGraphicsTarnWidget*>(panel->GetWidget()))
        if (!styleName.isEmpty())
            widget->SetStyleName(styleName);
    return result;
}

// Returns the organisation now shown, or null when the object is not exactly of the organisation
// type or its single branch cannot be found; in those cases the wrapper is left empty.
System::IActiveObjectPtr OrganizationListPanel::Bind(const System::IActiveObjectPtr& object)
{
    OrganizationPtr organization = boost::dynamic_pointer_cast<Organization>(object);
    if (!organization || organization->Type() != Organization::StaticType()) {
        ReleaseWrapped();
        return System::IActiveObjectPtr();
    }
    // An organisation with one countable branch is shown as that branch. The loop skips null
    // entries and branches marked as not real.
    if (organization->FilialCount(true) == 1) {
        OrganizationFilialPtr shown;
        for (const OrganizationFilialPtr& filial : organization->Filials())
            if (filial && !filial->IsNotReal())
                shown = filial;
        if (!shown) {
            ReleaseWrapped();
            return System::IActiveObjectPtr();
        }
        // A branch row already in the wrapper is refilled and keeps its flags, which saves a trip
        // to the factory while a list is scrolled.
        if (auto* current = dynamic_cast<OrganizationFilialListPanel*>(Wrapped())) {
            current->SetActiveObject(shown);
            return organization;
        }
        ReleaseWrapped();
        IGraphicsActiveObject* panel =
            GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelFamily::ListPanel(), shown, false);
        if (auto* filialPanel = dynamic_cast<OrganizationFilialListPanel*>(panel)) {
            SetWrapped(filialPanel);
            // Turns on the microcomment and turns off the other flags, so the row shows the
            // branch's caption with title and address on the line below.
            filialPanel->SetDisplayFlags(FilialPanelShowMicrocomment);
        } else if (panel) {
            IGraphicsActiveObject::ReleaseToFactory(panel, false);
        }
        return organization;
    }
    // The old content goes first; if the factory then has no panel, the wrapper stays empty
    // although the organisation is still returned.
    ReleaseWrapped();
    if (IOrganizationListPanel* panel = CreateOrganizationPanel(organization, QString()))
        SetWrapped(panel->GetWidget());
    return organization;
}

} // namespace Directory
