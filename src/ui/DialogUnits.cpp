/*
 * Converts dialog units to pixels from a font's base units, and names controls by their id so that
 * GetDlgItem finds them among the dialog's direct children.
 */
#include "ui/DialogUnits.h"

#include <QFontMetrics>
#include <QWidget>

namespace ui {
namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c)
{
    const long long product = static_cast<long long>(a) * b;
    // Adding or subtracting half the divisor before truncating rounds to nearest: 7 units at base
    // 14 give 98 / 8, and (98 + 4) / 8 = 12.
    return static_cast<int>(product >= 0 ? (product + c / 2) / c : (product - c / 2) / c);
}

} // namespace

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Example: 52 letters 364 pixels wide give 364 / 26 = 14, and (14 + 1) / 2 = 7, the average
    // width with halves rounded up.
    m_BaseX = (letters / 26 + 1) / 2;
    m_BaseY = metrics.height();
}

QRect DialogUnits::MapDialogRect(int x, int y, int width, int height) const
{
    return QRect(MulDiv(x, m_BaseX, 4), MulDiv(y, m_BaseY, 8), MulDiv(width, m_BaseX, 4), MulDiv(height, m_BaseY, 8));
}

void DialogUnits::Place(QWidget& control, int id, int x, int y, int width, int height) const
{
    control.setObjectName(QString::number(id));
    control.setGeometry(MapDialogRect(x, y, width, height));
}

QFont DialogUnits::DialogFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    return font;
}

QWidget* GetDlgItem(const QWidget& dialog, int id)
{
    return dialog.findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

} // namespace ui
