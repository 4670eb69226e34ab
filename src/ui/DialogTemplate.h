#pragma once

#include <QString>

#include <initializer_list>

class QWidget;

namespace ui {

// The kinds of control a dialog template holds, named after the resource
// statements that declare them.
enum class ControlKind
{
    Label,         // LTEXT: a static text
    Icon,          // ICON: a static that shows an icon at kIconPixels
    Edit,          // EDITTEXT: a one-line edit
    MultiLineEdit, // EDITTEXT with ES_MULTILINE: Tab moves on instead of typing
    PushButton,    // PUSHBUTTON
    DefPushButton, // DEFPUSHBUTTON: Enter presses it
    TreeView,      // the common tree control: no header, one column, small icons
    ProgressBar,   // the common progress bar: no text
};

// Style flags of a template control.
enum ControlStyle : unsigned
{
    kNoStyle = 0,
    // Left without WS_VISIBLE: hidden until the dialog shows it.
    kHidden = 1u << 0,
    // WS_VSCROLL on a multi-line edit: the scroll bar is always there.
    kVScroll = 1u << 1,
    // A label whose text is set at run time: shown as it is, never as markup.
    kPlainText = 1u << 2,
};

// The edge of the square an icon control shows its icon in: the platform's
// standard icon size, which the control grows to when its rectangle is smaller.
constexpr int kIconPixels = 32;

// One line of a dialog template, in the resource script's order: kind, text
// (an edit's initial content), id, rectangle in dialog units, style.
struct DialogControl
{
    ControlKind Kind;
    QString Text;
    int Id;
    int X;
    int Y;
    int Width;
    int Height;
    unsigned Style = kNoStyle;
};

// The frame of template `id`: the id as the dialog's object name, `title`, the
// dialogs' font and the fixed size of `width` x `height` dialog units.
void SetUpDialog(QWidget& dialog, int id, const QString& title, int width, int height);

// Makes `controls` children of `dialog`, in their order, which becomes their
// tab order, each with its id (GetDlgItem finds it) and its rectangle in the
// dialog font's units. A label whose text has a mnemonic gets the next control
// as its buddy, so the mnemonic moves the focus there as the dialog manager does.
void CreateControls(QWidget& dialog, std::initializer_list<DialogControl> controls);

} // namespace ui
