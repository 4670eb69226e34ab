#pragma once

#include <QFont>
#include <QObject>
#include <QRect>

class QWidget;

namespace ui {

// Dialog units to pixels the way the platform's dialog manager converts a
// dialog template: a horizontal unit is a quarter of the dialog font's average
// character width, a vertical unit an eighth of its height. Layouts made from
// them keep their designed proportions with any font.
class DialogUnits
{
public:
    // The base units of `font`: the average width of the 52 Latin letters
    // (rounded the platform's way) and the line height, in pixels.
    explicit DialogUnits(const QFont& font);

    int BaseX() const { return m_BaseX; }
    int BaseY() const { return m_BaseY; }

    // The rectangle of a template control given in dialog units, in pixels.
    QRect MapDialogRect(int x, int y, int width, int height) const;

    // Gives `control` the id `id` (its object name, so tests and hosts find it
    // with GetDlgItem) and the template rectangle in dialog units.
    void Place(QWidget& control, int id, int x, int y, int width, int height) const;

    // The dialogs' font: Liberation Sans (the metrics of Arial, which the
    // templates name) at 12 pixels, whose 14-pixel line height is the vertical
    // base unit the templates' fixed pixel moves were drawn for: the
    // add-bookmark dialog's 455 pixels are exactly 260 units, which bring its
    // collapsed form onto the new-folder dialog's (OK from 284 up to 24, 305
    // high down to 45). At 8 points on a 96-dpi screen the unit would be 12
    // pixels and the collapsed form 3 pixels high.
    static QFont DialogFont();

private:
    int m_BaseX;
    int m_BaseY;
};

// The id of a static control that no code addresses.
constexpr int IDC_STATIC = -1;
// The ids of the OK and Cancel buttons, which are also the results they close with.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// The child of `dialog` with control id `id`, or null.
QWidget* GetDlgItem(const QWidget& dialog, int id);

// The same as a `Control`, or null when it is not one.
template <typename Control>
Control* GetDlgItem(const QWidget& dialog, int id)
{
    return qobject_cast<Control*>(GetDlgItem(dialog, id));
}

} // namespace ui
