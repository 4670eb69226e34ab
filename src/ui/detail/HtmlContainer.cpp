/*
 * Serves as litehtml's document container for an HtmlView. It loads a page with a built-in
 * user-agent style sheet, lays it out at a width and paints it through a QPainter, answering
 * litehtml's callbacks for fonts, text, images, backgrounds, borders, clipping and media queries.
 * Fonts are kept in m_Fonts and handed out as 1-based indexes. Images come only from BImage and
 * are cached by source string in m_Images. Draw lends the painter to the clip callbacks through
 * m_Painter for one draw, each paint callback reads that painter back from the hdc handle, and
 * title, link clicks and cursor changes go to the view.
 */
#include "ui/detail/HtmlContainer.h"

#include "ui/BImage.h"
#include "ui/HtmlView.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace ui::detail {
namespace {

// What a browser gives every page before its own styles: the elements the
// library's pages use, with the usual defaults.
constexpr std::string_view kUserAgentCss = R"css(
html, body, div, p, h1, h2, h3, h4, h5, h6, ul, ol, li, dl, dt, dd, pre, blockquote, form,
header, footer, section, article, nav, aside, main, address, center, hr { display: block; }
head, title, meta, link, style, script { display: none; }
li { display: list-item; }
body { margin: 8px; }
/* litehtml 0.6 counts a top margin that collapses through two nested blocks
   twice; a floated body ends the chain there and looks the same, since the
   view paints the page background itself. */
body { float: left; width: 100%; }
h1 { font-size: 2em; font-weight: bold; margin: 0.67em 0; }
h2 { font-size: 1.5em; font-weight: bold; margin: 0.83em 0; }
h3 { font-size: 1.17em; font-weight: bold; margin: 1em 0; }
h4 { font-weight: bold; margin: 1.33em 0; }
h5 { font-size: 0.83em; font-weight: bold; margin: 1.67em 0; }
h6 { font-size: 0.67em; font-weight: bold; margin: 2.33em 0; }
p, ul, ol, dl, blockquote { margin: 1em 0; }
ul, ol { padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
b, strong { font-weight: bold; }
i, em { font-style: italic; }
u { text-decoration: underline; }
pre { white-space: pre; font-family: monospace; }
a[href] { color: #0000ff; text-decoration: underline; cursor: pointer; }
img { display: inline-block; }
input { display: inline-block; }
label { display: inline; }
)css";

// Used both when litehtml asks for the default size and when create_font is given a size of zero
// or below.
constexpr int kDefaultFontSize = 16;

} // namespace

HtmlContainer::HtmlContainer(HtmlView& view)
    : m_View(view)
{
}

HtmlContainer::~HtmlContainer()
{
    m_Document.reset(); // hands its fonts back while the container still exists
}

// The old document is dropped before the context is replaced, since it was created with a pointer
// to that context. The master sheet is the user-agent CSS followed by defaultCss, so at equal
// specificity the caller's rules come later and take precedence.
void HtmlContainer::Load(const std::string& html, const std::string& defaultCss)
{
    m_Document.reset();
    m_Context = std::make_unique<litehtml::context>();
    m_Context->load_master_stylesheet((std::string(kUserAgentCss) + defaultCss).c_str());
    m_Document = litehtml::document::createFromString(html.c_str(), this, m_Context.get());
}

// Lays the page out for the given width; does nothing before the first Load or when litehtml could
// not create the document.
void HtmlContainer::Render(int width)
{
    if (m_Document)
        m_Document->render(width);
}

void HtmlContainer::Draw(QPainter& painter, const QRect& clip)
{
    if (!m_Document)
        return;
    // The painter is published to set_clip and del_clip only while litehtml draws, and the clip
    // stack is emptied afterwards so a set_clip left without its del_clip cannot carry into the
    // next Draw. Only the part inside clip is asked for, with the page at offset 0,0.
    m_Painter = &painter;
    const litehtml::position area(clip.x(), clip.y(), clip.width(), clip.height());
    m_Document->draw(reinterpret_cast<litehtml::uint_ptr>(&painter), 0, 0, &area);
    m_Painter = nullptr;
    m_Clips.clear();
}

// Goes through a CSS font-family list in order, strips one pair of matching quotes from each name
// and returns the first installed name, compared without case. A missing common face or generic
// family maps to a Liberation font if that is installed, and a missing generic family then falls
// back to Qt's system font. Example: '"Arial", sans-serif' with neither Arial nor Liberation Sans
// installed skips Arial, which is not generic, and returns the system general font's family for
// sans-serif. An empty result leaves the family to the caller.
QString HtmlContainer::PickFamily(const std::string& faceNames)
{
    const QStringList installed = QFontDatabase::families();
    const auto have = [&installed](const QString& name) { return installed.contains(name, Qt::CaseInsensitive); };
    for (QString name : QString::fromUtf8(faceNames.c_str()).split(u',')) {
        name = name.trimmed();
        if (name.size() >= 2 && (name.front() == u'"' || name.front() == u'\'') && name.back() == name.front())
            name = name.mid(1, name.size() - 2).trimmed();
        if (name.isEmpty())
            continue;
        if (have(name))
            return name;
        const QString lower = name.toLower();
        QString substitute;
        if (lower == u"arial" || lower == u"helvetica" || lower == u"sans-serif")
            substitute = QStringLiteral("Liberation Sans");
        else if (lower == u"times new roman" || lower == u"times" || lower == u"serif")
            substitute = QStringLiteral("Liberation Serif");
        else if (lower == u"courier new" || lower == u"courier" || lower == u"monospace")
            substitute = QStringLiteral("Liberation Mono");
        if (!substitute.isEmpty() && have(substitute))
            return substitute;
        if (lower == u"sans-serif" || lower == u"serif" || lower == u"monospace")
            return QFontDatabase::systemFont(lower == u"monospace" ? QFontDatabase::FixedFont
                                                                   : QFontDatabase::GeneralFont)
                .family();
    }
    return {};
}

// The handle returned is the font's position in m_Fonts plus one, so the first font is 1 and 0 is
// never a valid handle. A size of zero or less becomes kDefaultFontSize, and the weight is clamped
// to the CSS range 100 to 900 before the cast. When fm is given, it is filled from the metrics of
// the finished font.
litehtml::uint_ptr HtmlContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics* fm)
{
    auto font = std::make_unique<QFont>();
    const QString family = PickFamily(faceName != nullptr ? faceName : "");
    if (!family.isEmpty())
        font->setFamily(family);
    // The hint matters only when no family was set or the set family cannot be matched.
    font->setStyleHint(QFont::SansSerif);
    font->setPixelSize(size > 0 ? size : kDefaultFontSize);
    font->setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    font->setItalic(italic == litehtml::fontStyleItalic);
    font->setUnderline((decoration & litehtml::font_decoration_underline) != 0);
    font->setStrikeOut((decoration & litehtml::font_decoration_linethrough) != 0);
    font->setOverline((decoration & litehtml::font_decoration_overline) != 0);
    if (fm != nullptr) {
        const QFontMetrics metrics(*font);
        fm->ascent = metrics.ascent();
        fm->descent = metrics.descent();
        fm->height = metrics.height();
        fm->x_height = metrics.xHeight();
        // Set for italic or decorated fonts so space runs are drawn too, letting underline,
        // overline and strike-out run across them.
        fm->draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
    }
    m_Fonts.push_back(std::move(font));
    return static_cast<litehtml::uint_ptr>(m_Fonts.size());
}

// Frees the font but keeps its slot, so the handles of later fonts stay valid. A handle out of
// range is ignored, and later calls that use a freed handle find the null slot.
void HtmlContainer::delete_font(litehtml::uint_ptr hFont)
{
    if (hFont >= 1 && hFont <= m_Fonts.size())
        m_Fonts[hFont - 1].reset();
}

// Returns 0 for a handle that is out of range or whose font was deleted.
int HtmlContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont)
{
    if (hFont < 1 || hFont > m_Fonts.size() || !m_Fonts[hFont - 1])
        return 0;
    return QFontMetrics(*m_Fonts[hFont - 1]).horizontalAdvance(QString::fromUtf8(text));
}

void HtmlContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                              litehtml::web_color color, const litehtml::position& pos)
{
    if (hFont < 1 || hFont > m_Fonts.size() || !m_Fonts[hFont - 1])
        return;
    // hdc is the QPainter address that Draw passed to litehtml.
    auto& painter = *reinterpret_cast<QPainter*>(hdc);
    const QFont& font = *m_Fonts[hFont - 1];
    painter.setFont(font);
    painter.setPen(QColor(color.red, color.green, color.blue, color.alpha));
    // litehtml gives the top of the text box, while drawText with a point takes the baseline, so
    // the ascent is added.
    painter.drawText(QPoint(pos.x, pos.y + QFontMetrics(font).ascent()), QString::fromUtf8(text));
}

int HtmlContainer::pt_to_px(int pt) const
{
    return pt * 96 / 72; // the pages were drawn for 96 dots per inch
}

int HtmlContainer::get_default_font_size() const
{
    return kDefaultFontSize;
}

const litehtml::tchar_t* HtmlContainer::get_default_font_name() const
{
    return "sans-serif";
}

// Square markers fill the box and circle markers outline it; every other type, disc included, is
// drawn as a filled circle. The save and restore pair keeps the antialiasing hint, pen and brush
// from reaching later drawing.
void HtmlContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker)
{
    auto& painter = *reinterpret_cast<QPainter*>(hdc);
    const QColor color(marker.color.red, marker.color.green, marker.color.blue, marker.color.alpha);
    const QRect box(marker.pos.x, marker.pos.y, marker.pos.width, marker.pos.height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (marker.marker_type) {
    case litehtml::list_style_type_none:
        break;
    case litehtml::list_style_type_square:
        painter.fillRect(box, color);
        break;
    case litehtml::list_style_type_circle:
        painter.setPen(color);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box);
        break;
    default:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(box);
        break;
    }
    painter.restore();
}

// Null both for a source never loaded and for one whose load gave a null image.
const QImage* HtmlContainer::Image(const std::string& src) const
{
    const auto found = m_Images.find(src);
    return found != m_Images.end() && !found->second.isNull() ? &found->second : nullptr;
}

// Every source is cached after its first request, a failed one as a null image, so it is not tried
// again. Only names of the form res:/IMG/# followed by one to six decimal digits reach
// BImage::Image, and the digit limit keeps std::atoi within int range. Example: 'res:/IMG/#42'
// asks for picture 42, while 'res:/IMG/#4a' and 'res:/IMG/#' store a null image.
void HtmlContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* /*baseurl*/,
                               bool /*redraw_on_ready*/)
{
    // Only the library's own pictures: a page never reaches the network or the disk.
    const std::string name = src != nullptr ? src : "";
    if (m_Images.contains(name))
        return;
    QImage image;
    static constexpr std::string_view prefix = "res:/IMG/#";
    if (name.starts_with(prefix)) {
        const std::string digits = name.substr(prefix.size());
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 7)
            image = BImage::Image(std::atoi(digits.c_str()));
    }
    m_Images.emplace(name, image);
}

// An unknown or failed image reports a size of 0 by 0.
void HtmlContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* /*baseurl*/,
                                   litehtml::size& sz)
{
    const QImage* image = Image(src != nullptr ? src : "");
    sz.width = image != nullptr ? image->width() : 0;
    sz.height = image != nullptr ? image->height() : 0;
}

// A fully transparent colour is not painted. The image is drawn only inside the background's clip
// box and is smoothed only when drawn at a size other than its own.
void HtmlContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg)
{
    auto& painter = *reinterpret_cast<QPainter*>(hdc);
    const QRect clip(bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
    if (bg.color.alpha != 0)
        painter.fillRect(clip, QColor(bg.color.red, bg.color.green, bg.color.blue, bg.color.alpha));
    if (bg.image.empty())
        return;
    const QImage* image = Image(bg.image);
    if (image == nullptr)
        return;
    painter.save();
    painter.setClipRect(clip, Qt::IntersectClip);
    const QRect target(bg.position_x, bg.position_y, bg.image_size.width, bg.image_size.height);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != image->size());
    switch (bg.repeat) {
    case litehtml::background_repeat_no_repeat:
        painter.drawImage(target, *image);
        break;
    // Each loop starts at the picture's position moved back by whole tiles, rounded up, until it
    // reaches or passes the clip's start. Example: target y 50, height 30, clip y 0 gives (50 - 0
    // + 29) / 30 = 2, so rows start at 50 - 60 = -10 and continue at 20, 50 and on until past the
    // clip's bottom. std::max(1, …) keeps a zero-sized picture from dividing by zero or never
    // advancing. Every repeat mode other than no-repeat tiles in both directions here.
    default:
        // Tiles cover the clip box from the picture's position.
        for (int y = target.y() - ((target.y() - clip.y() + target.height() - 1) / std::max(1, target.height())) * target.height();
             y < clip.bottom() + 1; y += std::max(1, target.height()))
            for (int x = target.x() - ((target.x() - clip.x() + target.width() - 1) / std::max(1, target.width())) * target.width();
                 x < clip.right() + 1; x += std::max(1, target.width()))
                painter.drawImage(QRect(QPoint(x, y), target.size()), *image);
        break;
    }
    painter.restore();
}

// Each side is a solid filled strip inside draw_pos for any style other than none or hidden. The
// strips overlap at the corners, and no radius is applied. A side whose width is zero or less is
// skipped.
void HtmlContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                 const litehtml::position& draw_pos, bool /*root*/)
{
    auto& painter = *reinterpret_cast<QPainter*>(hdc);
    const auto side = [&painter](const litehtml::border& border, const QRect& rect) {
        if (border.width <= 0 || border.style == litehtml::border_style_none || border.style == litehtml::border_style_hidden)
            return;
        painter.fillRect(rect, QColor(border.color.red, border.color.green, border.color.blue, border.color.alpha));
    };
    const int x = draw_pos.x;
    const int y = draw_pos.y;
    const int w = draw_pos.width;
    const int h = draw_pos.height;
    side(borders.top, QRect(x, y, w, borders.top.width));
    side(borders.bottom, QRect(x, y + h - borders.bottom.width, w, borders.bottom.width));
    side(borders.left, QRect(x, y, borders.left.width, h));
    side(borders.right, QRect(x + w - borders.right.width, y, borders.right.width, h));
}

// A null caption becomes an empty title.
void HtmlContainer::set_caption(const litehtml::tchar_t* caption)
{
    m_View.SetTitle(QString::fromUtf8(caption != nullptr ? caption : ""));
}

void HtmlContainer::set_base_url(const litehtml::tchar_t* /*base_url*/)
{
    // The view's base address is set by its owner; a page cannot move it.
}

void HtmlContainer::link(const std::shared_ptr<litehtml::document>& /*doc*/, const litehtml::element::ptr& /*el*/)
{
    // No style sheets or other files are fetched.
}

// The anchor's target attribute goes to the view with the URL, or an empty string when there is no
// element or no attribute.
void HtmlContainer::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el)
{
    const char* target = el ? el->get_attr("target", "") : "";
    m_View.AnchorClicked(url != nullptr ? url : "", target != nullptr ? target : "");
}

// Only the CSS cursor 'pointer' gets the hand; any other value returns the view to its inherited
// cursor.
void HtmlContainer::set_cursor(const litehtml::tchar_t* cursor)
{
    const std::string name = cursor != nullptr ? cursor : "";
    if (name == "pointer")
        m_View.setCursor(Qt::PointingHandCursor);
    else
        m_View.unsetCursor();
}

// Capitalize uppercases only the first character of the whole text, not of each word. Transforms
// not listed return early and leave the text as it was, without a round trip through QString.
void HtmlContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt)
{
    QString value = QString::fromUtf8(text.c_str());
    switch (tt) {
    case litehtml::text_transform_uppercase:
        value = value.toUpper();
        break;
    case litehtml::text_transform_lowercase:
        value = value.toLower();
        break;
    case litehtml::text_transform_capitalize:
        if (!value.isEmpty())
            value[0] = value[0].toUpper();
        break;
    default:
        return;
    }
    text = value.toStdString();
}

// Emptying the text makes every @import contribute nothing.
void HtmlContainer::import_css(litehtml::tstring& text, const litehtml::tstring& /*url*/, litehtml::tstring& /*baseurl*/)
{
    text.clear(); // pages carry their styles inline
}

// Every set_clip pushes onto m_Clips and, during Draw, saves the painter and narrows its clip, so
// the matching del_clip restores exactly that state. Radii are ignored, and the clip is the plain
// rectangle.
void HtmlContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses& /*bdr_radius*/,
                             bool /*valid_x*/, bool /*valid_y*/)
{
    const QRect rect(pos.x, pos.y, pos.width, pos.height);
    m_Clips.push_back(rect);
    if (m_Painter != nullptr) {
        m_Painter->save();
        m_Painter->setClipRect(rect, Qt::IntersectClip);
    }
}

// A del_clip with nothing pushed is ignored, so the painter is never restored past the states that
// set_clip saved.
void HtmlContainer::del_clip()
{
    if (m_Clips.empty())
        return;
    m_Clips.pop_back();
    if (m_Painter != nullptr)
        m_Painter->restore();
}

// The client area is the whole view, starting at 0,0.
void HtmlContainer::get_client_rect(litehtml::position& client) const
{
    client = litehtml::position(0, 0, m_View.width(), m_View.height());
}

std::shared_ptr<litehtml::element> HtmlContainer::create_element(const litehtml::tchar_t* /*tag_name*/,
                                                                 const litehtml::string_map& /*attributes*/,
                                                                 const std::shared_ptr<litehtml::document>& /*doc*/)
{
    return nullptr; // litehtml's own elements; controls are placed over their boxes
}

// Media queries see the view's size as both viewport and device, on a colour screen at 96 dots per
// inch.
void HtmlContainer::get_media_features(litehtml::media_features& media) const
{
    media.type = litehtml::media_type_screen;
    media.width = m_View.width();
    media.height = m_View.height();
    media.device_width = m_View.width();
    media.device_height = m_View.height();
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
}

// Every page is told English, with an empty culture.
void HtmlContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const
{
    language = "en";
    culture.clear();
}

} // namespace ui::detail
