#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

namespace xml {
class Document;
}

namespace ui {

namespace detail {
class HtmlContainer;
}

// A small HTML page laid out by litehtml and painted with QPainter. The page's
// buttons and check boxes (<input type="button"> and <input type="checkbox">)
// are native Qt controls placed on the boxes the layout gives them; each is
// named after its element's id. Links are never followed here: a click on one
// is announced through LinkClicked with the address resolved against BaseUrl.
//
// The page is kept as a document of its own, so its texts can be changed by
// element id; a change lays the page out again and keeps the controls' states.
// A page must therefore be well-formed (XHTML-style empty elements).
class HtmlView : public QWidget
{
    Q_OBJECT
public:
    explicit HtmlView(QWidget* parent = nullptr);
    ~HtmlView() override;

    // Loads a page from its text; false (and an empty view) when it is not
    // well-formed.
    bool SetHtml(const QByteArray& html);
    // Loads the library's HTML resource `id`; false when there is none.
    bool LoadResource(int id);
    // The text of the library's HTML resource `id`, empty when there is none.
    static QByteArray Resource(int id);

    // Whether the page has an element with this id.
    bool HasElement(const std::string& id) const;
    // All text below the element with this id ("" without one).
    std::string ElementText(const std::string& id) const;
    // Replaces the content of the element with this id by `text`; false when
    // there is no such element.
    bool SetElementText(const std::string& id, const std::string& text);

    // The native control standing in for the input element with this id, or null.
    QWidget* Control(const std::string& id) const;
    // The element's border box in this widget's coordinates (empty when the
    // element is missing or not shown).
    QRect ElementRect(const std::string& id) const;

    // Relative links resolve against this address.
    void SetBaseUrl(const QUrl& url) { m_BaseUrl = url; }
    const QUrl& BaseUrl() const { return m_BaseUrl; }
    // The page's <title>.
    QString Title() const { return m_Title; }

    // Called by the layout engine's container.
    void AnchorClicked(const std::string& href, const std::string& target);
    void SetTitle(const QString& title) { m_Title = title; }

signals:
    // A link was clicked: its resolved address and its target ("" or "_blank"...).
    void LinkClicked(const QUrl& url, const QString& target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Parses the page's current text into the layout engine and lays it out.
    void Rebuild();
    void Layout();
    void PlaceControls();
    void MakeControls();

    std::unique_ptr<xml::Document> m_Page;
    std::unique_ptr<detail::HtmlContainer> m_Container;
    std::map<std::string, QWidget*> m_Controls; // children of this widget
    QUrl m_BaseUrl;
    QString m_Title;
};

} // namespace ui
