#pragma once
// Rows of the rubric catalogue: a rubric's name with, for a first-level
// rubric, the names of its first sub-rubrics (or the object a search matched)
// under it; and the advert of a third-level rubric with its caption, text and
// warning.
#include "directory/objects/Rubrics.h"
#include "gui/Basic/GraphicsActiveObject.h"
#include "gui/Primitives/DoubleLineTextPanelPrimitive.h"
#include "search/SearchInterfaces.h"

#include <QPointer>

namespace Directory {

class RubricPanel : public DoubleLineTextPanelPrimitive,
                    public virtual IGraphicsListPanel,
                    public virtual Search::IGraphicsSearchPanel {
    Q_OBJECT
    Q_INTERFACES(IGraphicsListPanel)
public:
    explicit RubricPanel(QGraphicsItem* parent = nullptr);

    System::IActiveObjectPtr GetActiveObject() const override { return rubric_; }
    // Another rubric rebuilds the texts; anything else empties the panel.
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }
    void Reset() override;

    // The object a search found under the rubric; shown on the second line.
    void SetSearchMatch(const System::IActiveObjectPtr& match) override;
    // A rubric found by a search is opened, never shown on the map.
    bool CanActivate() override { return true; }
    bool CanShowOnMap() override { return false; }
    void UpdateTexts();

private:
    System::IActiveObjectPtr rubric_;
    System::IActiveObjectPtr match_;
};

class RubAdvertisementPanel : public GraphicsPanelPrimitive, public virtual IGraphicsListPanel {
    Q_OBJECT
    Q_INTERFACES(IGraphicsListPanel)
public:
    RubAdvertisementPanel();

    System::IActiveObjectPtr GetActiveObject() const override { return advert_; }
    void SetActiveObject(const System::IActiveObjectPtr& object) override;
    QGraphicsWidget* GetWidget() override { return this; }

    GraphicsTextPrimitive* CaptionText() const { return caption_; }
    GraphicsTextPrimitive* BodyText() const { return text_; }
    GraphicsTextPrimitive* WarningText() const { return warning_; }

private:
    boost::shared_ptr<RubAdvertisement> advert_;
    QPointer<GraphicsTextPrimitive> caption_;
    QPointer<GraphicsTextPrimitive> text_;
    QPointer<GraphicsTextPrimitive> warning_;
};

} // namespace Directory
