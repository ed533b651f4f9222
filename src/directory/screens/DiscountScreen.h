#pragma once
// The discount card: one scrolling page with a branch's discount (title,
// description, conditions, promotional code, web link, validity, warning)
// and the fixed notice that the advertiser answers for the information.
#include "directory/objects/Organization.h"
#include "directory/screens/WidgetFrame.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/ListWidget/GraphicsListWidget.h"

#include <QPointer>

namespace Directory {

// A key text above a value text.
class DiscountPropertyText : public GraphicsPanelPrimitive {
    Q_OBJECT
public:
    DiscountPropertyText(const QString& key, QGraphicsItem* parent = nullptr);
    void SetValue(const QString& value) { value_->SetText(value); }
    GraphicsTextPrimitive* KeyText() const { return key_; }
    GraphicsTextPrimitive* ValueText() const { return value_; }

private:
    GraphicsTextPrimitive* key_;
    GraphicsTextPrimitive* value_;
};

// The link row: shows its caption (the address when there is none) and opens
// the address through the web opener.
class DiscountPropertyWeb : public GraphicsAdvButtonPrimitive {
    Q_OBJECT
public:
    explicit DiscountPropertyWeb(QGraphicsItem* parent = nullptr);
    void SetLink(const QString& caption, const QString& address);
    const QString& Address() const { return address_; }

public Q_SLOTS:
    void OnClick();

private:
    QString address_;
};

class DiscountWidget : public GraphicsListWidget {
    Q_OBJECT
public:
    DiscountWidget();
    void Fill(int filialId, int discountKey);

    // The validity text of a record ("in <date>", "to <date>" or both);
    // empty when neither is set.
    static QString ValidityText(int begin, int end);

    GraphicsTextPrimitive* Header() const { return header_; }
    GraphicsTextPrimitive* Description() const { return description_; }
    DiscountPropertyText* Conditions() const { return conditions_; }
    DiscountPropertyText* Promocode() const { return promocode_; }
    DiscountPropertyWeb* Web() const { return web_; }
    DiscountPropertyText* Date() const { return date_; }
    GraphicsTextPrimitive* Warning() const { return warning_; }
    GraphicsTextPrimitive* Notification() const { return notification_; }

private:
    GraphicsPanelPrimitive* panel_;
    GraphicsTextPrimitive* header_;
    GraphicsTextPrimitive* description_;
    DiscountPropertyText* conditions_;
    DiscountPropertyText* promocode_;
    DiscountPropertyWeb* web_;
    DiscountPropertyText* date_;
    GraphicsTextPrimitive* warning_;
    GraphicsTextPrimitive* notification_;
};

class DiscountFrame : public WidgetFrame<DiscountWidget> {
    Q_OBJECT
public:
    DiscountFrame();

    void Initialize() override;
    void Activate() override;
    QString GetCaption() const override;
    void SetParameters(const System::PropertyList& parameters) override { RestoreState(parameters); }
    void RestoreState(const System::PropertyList& state) override;
    void SaveState(System::PropertyList& state) override;

    // Opens the card of a branch's discount.
    void Show(int filialId, unsigned discountKey);

    DiscountWidget* Card() const { return widget_.data(); }
    const OrganizationFilialPtr& Filial() const { return filial_; }

protected:
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

private:
    OrganizationFilialPtr filial_;
    System::PropertyList state_;
};

} // namespace Directory
