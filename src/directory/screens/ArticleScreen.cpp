/*
 * Shows an organization's advertising article as a page of two rows, a caption and a rich-text
 * label. The frame takes the organization from the switch parameters and passes it to the list
 * widget, which builds the rows; GraphicsLabel sends the article through ArticleHtml before the
 * embedded QLabel sees it. ArticleHtml rebuilds the markup without pictures, background images and
 * links, in a document that loads no resources. The label keeps the source article beside the
 * processed one, because the font becomes part of the markup and a change of font means converting
 * again.
 */
#include "directory/screens/ArticleScreen.h"

#include "gui/Primitives/GraphicsTextPrimitive.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <vector>

namespace Directory {

namespace {

// A document that never loads anything its markup names.
class OfflineDocument : public QTextDocument {
public:
    OfflineDocument() = default;

protected:
    // An invalid variant for every request means that neither a picture nor a style sheet named by
    // the article is fetched while the markup is parsed.
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// Walks the frame tree from the given frame down. Formats are copies of values, so each changed
// one has to be set back to take effect.
void ClearFrameImages(QTextFrame* frame)
{
    QTextFrameFormat format = frame->frameFormat();
    if (format.hasProperty(QTextFormat::BackgroundImageUrl)) {
        format.clearProperty(QTextFormat::BackgroundImageUrl);
        frame->setFrameFormat(format);
    }
    // A table is a frame too, but its cells carry formats of their own that the frame format does
    // not cover. Frames nested in cells are reached through the child frames below.
    if (QTextTable* table = qobject_cast<QTextTable*>(frame))
        for (int row = 0; row < table->rows(); ++row)
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                QTextCharFormat cellFormat = cell.format();
                if (cellFormat.hasProperty(QTextFormat::BackgroundImageUrl)) {
                    cellFormat.clearProperty(QTextFormat::BackgroundImageUrl);
                    cell.setFormat(cellFormat);
                }
            }
    for (QTextFrame* child : frame->childFrames())
        ClearFrameImages(child);
}

} // namespace

QString ArticleHtml(const QString& article, const QFont& font)
{
    OfflineDocument doc;
    // Set before the markup is read, because toHtml writes the default font into its output.
    doc.setDefaultFont(font);
    doc.setHtml(article);
    ClearFrameImages(doc.rootFrame());
    struct Span {
        int start, length;
        bool image;
        QTextCharFormat format;
    };
    // Changes are collected first and applied after the walk, since editing the document would
    // disturb the block and fragment iterators in use.
    std::vector<Span> spans;
    std::vector<std::pair<int, QTextBlockFormat>> blocks;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        if (blockFormat.hasProperty(QTextFormat::BackgroundImageUrl)) {
            blockFormat.clearProperty(QTextFormat::BackgroundImageUrl);
            blocks.emplace_back(block.position(), blockFormat);
        }
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            // Pictures are removed as text, so their format needs no change; the other fragments
            // keep their text and only lose properties.
            if (format.isImageFormat()) {
                spans.push_back({fragment.position(), fragment.length(), true, format});
                continue;
            }
            if (format.isAnchor() || format.hasProperty(QTextFormat::AnchorHref)
                || format.hasProperty(QTextFormat::BackgroundImageUrl)) {
                // Only the link and background properties are taken out of the copy, so bold, size
                // and the rest survive when the format is set back.
                format.setAnchor(false);
                format.clearProperty(QTextFormat::AnchorHref);
                format.clearProperty(QTextFormat::AnchorName);
                format.clearProperty(QTextFormat::BackgroundImageUrl);
                spans.push_back({fragment.position(), fragment.length(), false, format});
            }
        }
    }
    QTextCursor cursor(&doc);
    // Block formats go first, while the recorded positions still hold: setting a format moves no
    // text, but removing a picture does.
    for (const auto& block : blocks) {
        cursor.setPosition(block.first);
        cursor.setBlockFormat(block.second);
    }
    // From the end, so that removed pictures move nothing still to be done.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start > b.start; });
    // With a picture at 5 and a link at 10, the link is handled first; in ascending order,
    // removing the one-character picture would have moved the link to 9.
    for (const Span& span : spans) {
        cursor.setPosition(span.start);
        cursor.setPosition(span.start + span.length, QTextCursor::KeepAnchor);
        if (span.image)
            cursor.removeSelectedText();
        else
            cursor.setCharFormat(span.format);
    }
    return doc.toHtml();
}

// ---------------------------------------------------------------------------

LabelWrapper::LabelWrapper(QGraphicsItem* parent) : QGraphicsProxyWidget(parent)
{
    // Zero minimums let the owner give the proxy any size, instead of being held to the label's
    // own size hints.
    setMinimumWidth(0);
    setMinimumHeight(0);
    setPreferredWidth(0);
    // Created without a parent, because a proxy can embed only a top-level widget; setWidget then
    // ties the lifetime of the label to the proxy.
    label_ = new QLabel();
    label_->setAttribute(Qt::WA_NoSystemBackground);
    label_->setAutoFillBackground(false);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::RichText);
    label_->setOpenExternalLinks(false);
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    setWidget(label_);
}

GraphicsLabel::GraphicsLabel(QGraphicsItem* parent) : QGraphicsTarnWidget(parent)
{
    wrapper_ = new LabelWrapper(this);
    QPalette palette = wrapper_->Label()->palette();
    // All colour groups are set, so the text stays black on a transparent ground in the inactive
    // and disabled states as well.
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        const QPalette::ColorGroup g = QPalette::ColorGroup(group);
        palette.setBrush(g, QPalette::Base, Qt::transparent);
        palette.setBrush(g, QPalette::Window, Qt::transparent);
        for (QPalette::ColorRole role :
             {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::BrightText, QPalette::ToolTipText})
            palette.setBrush(g, role, Qt::black);
    }
    wrapper_->Label()->setPalette(palette);
    wrapper_->Label()->setFont(FontSpec()->Font());
}

void GraphicsLabel::SetText(const QString& text)
{
    text_ = text;
    // The document's default font is written into the markup, so the text
    // is made again with the label's font.
    wrapper_->Label()->setText(ArticleHtml(text_, wrapper_->Label()->font()));
    updateGeometry();
}

// The label must have the new font before SetText runs, because SetText reads the font back from
// the label and writes it into the markup.
void GraphicsLabel::SetFontStyleName(const QString& name)
{
    QGraphicsTarnWidget::SetFontStyleName(name);
    wrapper_->Label()->setFont(FontSpec()->Font());
    if (!text_.isEmpty())
        SetText(text_);
    updateGeometry();
}

QSizeF GraphicsLabel::SizeForWidth(int width)
{
    const QMargins& m = Margins();
    // The text wraps inside the margins: width 300 with 10 on each side leaves 280. A width
    // smaller than the margins counts as 0, and the returned size includes the margins again.
    const int inner = std::max(0, width - m.left() - m.right());
    return QSizeF(width, wrapper_->Label()->heightForWidth(inner) + m.top() + m.bottom());
}

QSizeF GraphicsLabel::sizeHint(Qt::SizeHint which, const QSizeF& constraint) const
{
    // Only a preferred size with a known width depends on the wrapping; other requests go to the
    // base. The cast is needed because SizeForWidth is not const.
    if (which == Qt::PreferredSize && constraint.width() > 0)
        return const_cast<GraphicsLabel*>(this)->SizeForWidth(int(constraint.width()));
    return QGraphicsTarnWidget::sizeHint(which, constraint);
}

void GraphicsLabel::setGeometry(const QRectF& rect)
{
    QGraphicsTarnWidget::setGeometry(rect);
    const QMargins& m = Margins();
    // The wrapper is a child item placed in this item's own coordinates, so it starts at the
    // margins and not at the position of rect.
    wrapper_->setGeometry(QRectF(m.left(), m.top(), std::max<qreal>(0, rect.width() - m.left() - m.right()),
                                 std::max<qreal>(0, rect.height() - m.top() - m.bottom())));
}

// ---------------------------------------------------------------------------

AdvertisingArticleWidget::AdvertisingArticleWidget() : GraphicsListWidget(nullptr, Qt::Vertical)
{
    SetOption(true);
    ApplyTheme(this, false);
}

void AdvertisingArticleWidget::Empty()
{
    organization_.reset();
    Clear();
}

// Adds rows without removing earlier ones, so Empty has to be called before the widget is filled
// again. A null organization still gives the caption, above an empty article.
void AdvertisingArticleWidget::SetOrganization(const OrganizationPtr& organization)
{
    organization_ = organization;
    auto* caption = new GraphicsTextPrimitive(
        QCoreApplication::translate("Directory::AdvertisingArticleWidget", "The information from the owner"),
        GraphicsTextPrimitive::DefaultFlags);
    caption->SetStyleName(QStringLiteral("AdvertisingArticleWidget-captionText"));
    AddItem(caption);
    auto* label = new GraphicsLabel();
    // A card's row: the page keeps the margins and the face of the other cards.
    label->SetStyleName(QStringLiteral("AdvertisingArticleWidget-articleText"));
    // The text comes after the style name, since SetText fixes the label's font of that moment in
    // the markup.
    label->SetText(organization ? organization->AdArticle() : QString());
    AddItem(label);
}

// ---------------------------------------------------------------------------

AdvertisingArticleFrame::AdvertisingArticleFrame() : WidgetFrame("AdvertisingArticleFrame") {}

void AdvertisingArticleFrame::Initialize()
{
    ScreenFrame::Initialize();
    RegisterInterface<AdvertisingArticleFrame>(this);
}

// Without a widget, or before an organization is set, the translated general title is used.
QString AdvertisingArticleFrame::GetCaption() const
{
    if (widget_ && widget_->Organization())
        return widget_->Organization()->Caption();
    return QCoreApplication::translate("System::NVComponentBase", "Article");
}

System::ScreenOptions AdvertisingArticleFrame::GetScreenOptions() const
{
    System::ScreenOptions options;
    options[3] = 2;
    return options;
}

void AdvertisingArticleFrame::OnShowing(const System::SwitchFrameContextPtr& context)
{
    if (!widget_)
        return;
    // Emptied before the parameters are examined, so a switch with a missing or null organization
    // shows a blank page and not the previous article.
    widget_->Empty();
    if (context && context->parameters.Has<OrganizationPtr>("organization"))
        if (const OrganizationPtr organization = context->parameters.Get<OrganizationPtr>("organization"))
            widget_->SetOrganization(organization);
}

void AdvertisingArticleFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    // The widget is disposed of while widget_ still refers to it. Clearing the pointer afterwards
    // makes GetCaption fall back to the general title and OnShowing return early until a widget is
    // set again.
    DisposeWidget();
    widget_.clear();
}

} // namespace Directory
