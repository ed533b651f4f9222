#pragma once
// The advertising article card: a caption row ("The information from the
// owner") and the organisation's article as rich text in one scrolling
// page. Articles come from the city file: they are shown without any outside
// resource (pictures, style sheets) and their links lead nowhere.
#include "directory/objects/Organization.h"
#include "directory/screens/WidgetFrame.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/ListWidget/GraphicsListWidget.h"

#include <QFont>
#include <QGraphicsProxyWidget>
#include <QPointer>

class QLabel;

namespace Directory {

// The article's markup reduced to what the page may show: no pictures, no
// links, no background pictures; nothing is loaded while reading it. Text
// without a font of its own is set in font (headings scale from it).
QString ArticleHtml(const QString& article, const QFont& font = QFont());

// Hosts the label that draws the rich text.
class LabelWrapper : public QGraphicsProxyWidget {
    Q_OBJECT
public:
    explicit LabelWrapper(QGraphicsItem* parent = nullptr);
    QLabel* Label() const { return label_; }

private:
    QLabel* label_;
};

class GraphicsLabel : public QGraphicsTarnWidget {
    Q_OBJECT
public:
    explicit GraphicsLabel(QGraphicsItem* parent = nullptr);
    // Shows the article text (see ArticleHtml) in the widget's theme font.
    void SetText(const QString& text);
    QLabel* Label() const { return wrapper_->Label(); }

    QSizeF SizeForWidth(int width) override;
    void setGeometry(const QRectF& rect) override;
    // The label draws in the widget's theme font.
    void SetFontStyleName(const QString& name) override;

protected:
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint = QSizeF()) const override;

private:
    LabelWrapper* wrapper_;
    QString text_;
};

class AdvertisingArticleWidget : public GraphicsListWidget {
    Q_OBJECT
public:
    AdvertisingArticleWidget();
    void Empty();
    void SetOrganization(const OrganizationPtr& organization);
    const OrganizationPtr& Organization() const { return organization_; }

private:
    OrganizationPtr organization_;
};

class AdvertisingArticleFrame : public WidgetFrame<AdvertisingArticleWidget> {
    Q_OBJECT
public:
    AdvertisingArticleFrame();

    void Initialize() override;
    QString GetCaption() const override;
    System::ScreenOptions GetScreenOptions() const override;

    AdvertisingArticleWidget* Page() const { return widget_.data(); }

protected:
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

private:
};

} // namespace Directory
