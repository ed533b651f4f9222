/*
 * Turns a rubric or an advert into the texts of a list row. A rubric row keeps its rubric and an
 * optional search match and rebuilds both lines from them in one method, so a match has to be set
 * after the rubric: a new rubric drops it. An advert row pushes its three texts straight into its
 * text items and hides the empty ones.
 */
#include "directory/screens/RubricPanels.h"

namespace Directory {

namespace {

bool IsRubric(const System::IActiveObjectPtr& object)
{
    if (!object)
        return false;
    const System::ActiveObjectType type = object->Type();
    return type == Rubric1Type() || type == Rubric2Type() || type == Rubric3Type();
}

} // namespace

RubricPanel::RubricPanel(QGraphicsItem* parent) : DoubleLineTextPanelPrimitive(parent)
{
    FirstLine()->SetTextFlags(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
    SecondLine()->SetTextFlags(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
    ApplyTheme(this, false);
}

void RubricPanel::SetActiveObject(const System::IActiveObjectPtr& object)
{
    // The same rubric again returns before match_ is cleared, so its search match stays on the
    // second line. Null fails this test and ends in Reset.
    if (object && object == rubric_)
        return;
    match_.reset();
    if (IsRubric(object)) {
        rubric_ = object;
        UpdateTexts();
    } else {
        Reset();
    }
}

void RubricPanel::Reset()
{
    rubric_.reset();
    match_.reset();
    SetTexts(QString(), QString());
}

void RubricPanel::SetSearchMatch(const System::IActiveObjectPtr& match)
{
    match_ = match;
    UpdateTexts();
}

void RubricPanel::UpdateTexts()
{
    if (!rubric_) {
        SetTexts(QString(), QString());
        return;
    }
    QString second;
    // A match takes the whole second line. Otherwise a first-level rubric with at least two
    // children lists those at indexes 0 to 4, a null one using up its place: seven children with
    // the third null give four names. A single child leaves the line empty.
    if (match_) {
        second = match_->Caption();
    } else if (auto first = boost::dynamic_pointer_cast<Rubric1>(rubric_)) {
        const QList<boost::shared_ptr<Rubric2>> children = first->Rubric2List();
        if (children.size() >= 2) {
            QStringList names;
            for (int i = 0; i < children.size() && i < 5; ++i)
                if (children[i])
                    names.append(children[i]->Caption());
            second = names.join(QStringLiteral(", "));
        }
    }
    SetTexts(rubric_->Caption(), second);
}

RubAdvertisementPanel::RubAdvertisementPanel() : GraphicsPanelPrimitive(Qt::Vertical)
{
    ApplyTheme(this, false);
    SetStyleName(QStringLiteral("RubAdvertisementPanel"));
    auto make = [this](const char* style) {
        auto* text = new GraphicsTextPrimitive(this);
        text->SetStyleName(QString::fromLatin1(style));
        AddItem(text, StretchMinimal);
        return text;
    };
    caption_ = make("RubAdvertisementPanel-caption");
    text_ = make("RubAdvertisementPanel-text");
    warning_ = make("RubAdvertisementPanel-warning");
}

void RubAdvertisementPanel::SetActiveObject(const System::IActiveObjectPtr& object)
{
    boost::shared_ptr<RubAdvertisement> advert = boost::dynamic_pointer_cast<RubAdvertisement>(object);
    // An object of another type casts to null, and null is not cut short here, so the three texts
    // go empty and their items are hidden.
    if (advert && advert == advert_)
        return;
    advert_ = advert;
    const QString texts[3] = {advert ? advert->Caption() : QString(), advert ? advert->Text() : QString(),
                              advert ? advert->Warning() : QString()};
    GraphicsTextPrimitive* widgets[3] = {caption_, text_, warning_};
    for (int i = 0; i < 3; ++i) {
        if (!widgets[i])
            continue;
        widgets[i]->SetText(texts[i]);
        widgets[i]->setVisible(!texts[i].isEmpty());
    }
    DoLayout();
}

} // namespace Directory
