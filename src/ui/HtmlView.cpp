/*
 * Shows a well-formed HTML page through litehtml inside a QWidget, keeping the page as an
 * xml::Document so that element texts can be edited by id. SetHtml drops the old controls, parses
 * the text and makes a native QPushButton or QCheckBox for each input with a plain id. Rebuild
 * then loads the page text, plus CSS that sizes those controls, into the container. Layout renders
 * at the widget's width and moves each control onto its element's box. Text edits rerun Rebuild,
 * resizes rerun Layout, and mouse events go to the litehtml document.
 */
#include "ui/HtmlView.h"

#include "ui/detail/HtmlContainer.h"
#include "xml/Document.h"
#include "xml/Node.h"

#include <QCheckBox>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <fmt/format.h>

#include <cctype>

namespace ui {
namespace {

// Ids that may be looked up: a CSS identifier without escapes, so an id can
// never change what a selector selects.
bool IsPlainId(const std::string& id)
{
    // Accepts ids such as "btn-1" and rejects "", "1st", "a.b" or anything over 128 characters,
    // because the id is pasted into a "#id" selector.
    if (id.empty() || id.size() > 128 || !std::isalpha(static_cast<unsigned char>(id.front())))
        return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            return false;
    return true;
}

litehtml::element::ptr ElementById(const litehtml::document::ptr& document, const std::string& id)
{
    if (!document || !document->root() || !IsPlainId(id))
        return nullptr;
    return document->root()->select_one("#" + id);
}

} // namespace

HtmlView::HtmlView(QWidget* parent)
    : QWidget(parent)
    , m_Container(std::make_unique<detail::HtmlContainer>(*this))
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

HtmlView::~HtmlView() = default;

QByteArray HtmlView::Resource(int id)
{
    // Each number maps to one file in the Qt resource system; for example, 10001 reads
    // ":/larkspur/html/10001.html".
    QFile file(QStringLiteral(":/larkspur/html/%1.html").arg(id));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool HtmlView::LoadResource(int id)
{
    const QByteArray html = Resource(id);
    return !html.isEmpty() && SetHtml(html);
}

bool HtmlView::SetHtml(const QByteArray& html)
{
    // The old controls are deleted even when parsing then fails, and the container is given empty
    // texts, so a failed load shows neither the old page nor its controls.
    for (auto& [id, control] : m_Controls)
        delete control;
    m_Controls.clear();
    auto page = std::make_unique<xml::Document>();
    if (!page->LoadXml(std::string_view(html.constData(), static_cast<std::size_t>(html.size())))) {
        m_Page.reset();
        m_Container->Load(std::string(), std::string());
        update();
        return false;
    }
    m_Page = std::move(page);
    MakeControls();
    Rebuild();
    return true;
}

void HtmlView::MakeControls()
{
    for (const xml::Node& input : m_Page->SelectNodes("//input[@id]")) {
        const std::string id = input.AttributeText("id");
        const std::string type = input.AttributeText("type");
        // With duplicate ids only the first input gets a control, since the map and the "#id"
        // lookup address one element per id.
        if (!IsPlainId(id) || m_Controls.contains(id))
            continue;
        QWidget* control = nullptr;
        if (type == "button" || type == "submit" || type == "reset") {
            auto* button = new QPushButton(QString::fromStdString(input.AttributeText("value")), this);
            // Not auto-default, so giving the button focus does not make it the dialog's default
            // button.
            button->setAutoDefault(false);
            control = button;
        } else if (type == "checkbox") {
            auto* box = new QCheckBox(this);
            box->setChecked(input.HasAttribute("checked"));
            control = box;
        } else {
            continue;
        }
        control->setObjectName(QString::fromStdString(id));
        control->setEnabled(!input.HasAttribute("disabled"));
        control->show();
        m_Controls.emplace(id, control);
    }
}

void HtmlView::Rebuild()
{
    if (!m_Page) {
        m_Container->Load(std::string(), std::string());
        return;
    }
    // Each control's element gets the control's natural size, which the
    // page's own styles may override.
    std::string controlCss;
    for (const auto& [id, control] : m_Controls) {
        // For example, a check box with id "remindLater" and a 13x13 hint yields "#remindLater {
        // width: 17px; height: 13px; }" after the 4-pixel gap is added.
        QSize hint = control->sizeHint();
        if (qobject_cast<QCheckBox*>(control) != nullptr)
            hint.rwidth() += 4; // the gap a browser leaves between the box and its label
        controlCss += fmt::format("#{} {{ width: {}px; height: {}px; }}\n", id, hint.width(), hint.height());
    }
    if (!controlCss.empty())
        controlCss = "input { vertical-align: middle; }\n" + controlCss;
    m_Container->Load(m_Page->Xml(), controlCss);
    Layout();
}

void HtmlView::Layout()
{
    // The width is at least 1, so a widget that has not been sized yet is still laid out.
    m_Container->Render(std::max(1, width()));
    PlaceControls();
    update();
}

void HtmlView::PlaceControls()
{
    for (const auto& [id, control] : m_Controls) {
        const litehtml::element::ptr element = ElementById(m_Container->Document(), id);
        // A control whose element is missing or hidden by the page's styles is hidden too, rather
        // than keeping its old place.
        if (!element || !element->is_visible()) {
            control->hide();
            continue;
        }
        const litehtml::position box = element->get_placement();
        control->setGeometry(box.x, box.y, box.width, box.height);
        control->show();
    }
}

bool HtmlView::HasElement(const std::string& id) const
{
    // The id is bound as an XPath variable rather than spliced into the expression, and it must
    // still be plain so that it agrees with the "#id" lookups used for layout.
    return m_Page && IsPlainId(id) && m_Page->SelectSingleNode("//*[@id=$id]", { { "id", id } });
}

std::string HtmlView::ElementText(const std::string& id) const
{
    if (!HasElement(id))
        return {};
    return m_Page->SelectSingleNode("//*[@id=$id]", { { "id", id } }).Text();
}

bool HtmlView::SetElementText(const std::string& id, const std::string& text)
{
    if (!HasElement(id))
        return false;
    xml::Node element = m_Page->SelectSingleNode("//*[@id=$id]", { { "id", id } });
    element.SetText(text);
    // Rebuild reloads the container from the edited text without calling MakeControls, so the
    // existing controls keep their checked and enabled states.
    Rebuild();
    return true;
}

QWidget* HtmlView::Control(const std::string& id) const
{
    const auto found = m_Controls.find(id);
    return found != m_Controls.end() ? found->second : nullptr;
}

QRect HtmlView::ElementRect(const std::string& id) const
{
    const litehtml::element::ptr element = ElementById(m_Container->Document(), id);
    if (!element || !element->is_visible())
        return {};
    const litehtml::position box = element->get_placement();
    const litehtml::margins padding = element->get_paddings();
    const litehtml::margins border = element->get_borders();
    // get_placement gives the content box, so paddings and borders are added back: a 100x20 box at
    // (10,10) with 2px padding and a 1px border all round becomes 106x26 at (7,7).
    return QRect(box.x - padding.left - border.left, box.y - padding.top - border.top,
                 box.width + padding.left + padding.right + border.left + border.right,
                 box.height + padding.top + padding.bottom + border.top + border.bottom);
}

void HtmlView::AnchorClicked(const std::string& href, const std::string& target)
{
    // A relative href resolves against m_BaseUrl; an absolute href comes through unchanged.
    const QUrl url = m_BaseUrl.resolved(QUrl(QString::fromStdString(href)));
    emit LinkClicked(url, QString::fromStdString(target));
}

void HtmlView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // White is filled first because the widget is marked opaque, so Qt paints no background
    // beneath it.
    painter.fillRect(event->rect(), Qt::white);
    m_Container->Draw(painter, event->rect());
}

void HtmlView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_Container->Document())
        Layout();
}

void HtmlView::mouseMoveEvent(QMouseEvent* event)
{
    const auto& document = m_Container->Document();
    litehtml::position::vector redraw;
    const QPoint at = event->position().toPoint();
    if (document && document->on_mouse_over(at.x(), at.y(), at.x(), at.y(), redraw))
        update();
    QWidget::mouseMoveEvent(event);
}

void HtmlView::mousePressEvent(QMouseEvent* event)
{
    const auto& document = m_Container->Document();
    litehtml::position::vector redraw;
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && document && document->on_lbutton_down(at.x(), at.y(), at.x(), at.y(), redraw))
        update();
    QWidget::mousePressEvent(event);
}

void HtmlView::mouseReleaseEvent(QMouseEvent* event)
{
    // This holds a copy of the shared pointer, not a reference, so the document stays alive if
    // on_lbutton_up replaces it during this handler.
    const litehtml::document::ptr document = m_Container->Document(); // a click may load another page
    const QPoint at = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !document) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A label's click goes to its control, as in a browser.
    QWidget* labelled = nullptr;
    // Walks from the element under the pointer up through its ancestors to the nearest label; a
    // label without a "for", or with an unknown one, gives a null control.
    for (litehtml::element::ptr element = document->root()->get_element_by_point(at.x(), at.y(), at.x(), at.y());
         element; element = element->parent()) {
        const char* tag = element->get_tagName();
        if (tag != nullptr && std::string_view(tag) == "label") {
            const char* target = element->get_attr("for", "");
            labelled = Control(target != nullptr ? target : "");
            break;
        }
    }
    litehtml::position::vector redraw;
    if (document->on_lbutton_up(at.x(), at.y(), at.x(), at.y(), redraw))
        update();
    // The control is clicked only after litehtml has seen the release, and only while the control
    // is enabled.
    if (auto* box = qobject_cast<QCheckBox*>(labelled); box != nullptr && box->isEnabled())
        box->click();
    else if (auto* button = qobject_cast<QPushButton*>(labelled); button != nullptr && button->isEnabled())
        button->click();
    QWidget::mouseReleaseEvent(event);
}

void HtmlView::leaveEvent(QEvent* event)
{
    const auto& document = m_Container->Document();
    litehtml::position::vector redraw;
    if (document && document->on_mouse_leave(redraw))
        update();
    unsetCursor();
    QWidget::leaveEvent(event);
}

} // namespace ui
