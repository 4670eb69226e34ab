/*
 * Holds two editable fields for the current page, its link and its title, in one row with mnemonic
 * labels. SetPage writes both fields, Title and Link read them back, and Enter in the link field
 * emits LinkEntered with the field's text.
 */
#include "CurrentPageBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace desktop {

CurrentPageBar::CurrentPageBar(QWidget* parent)
    : QWidget(parent)
    , m_Link(new QLineEdit(this))
    , m_Title(new QLineEdit(this))
{
    m_Link->setObjectName(QStringLiteral("pageLink"));
    m_Title->setObjectName(QStringLiteral("pageTitle"));
    m_Link->setPlaceholderText(QStringLiteral("Link of the current page"));
    m_Title->setPlaceholderText(QStringLiteral("Title"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    auto* linkLabel = new QLabel(QStringLiteral("&Page:"), this);
    // The buddy lets the label's mnemonic, Alt+P here and Alt+T below, move the focus into its
    // field.
    linkLabel->setBuddy(m_Link);
    auto* titleLabel = new QLabel(QStringLiteral("&Title:"), this);
    titleLabel->setBuddy(m_Title);
    layout->addWidget(linkLabel);
    // Stretch factors 3 and 2 give the link three fifths of the spare width and the title two
    // fifths.
    layout->addWidget(m_Link, 3);
    layout->addWidget(titleLabel);
    layout->addWidget(m_Title, 2);
    connect(m_Link, &QLineEdit::returnPressed, this, [this] { emit LinkEntered(m_Link->text()); });
}

void CurrentPageBar::SetPage(const QString& title, const QString& link)
{
    m_Title->setText(title);
    m_Link->setText(link);
    // The cursor goes to the start of each field, so a long link or title shows its beginning
    // rather than its end.
    m_Link->setCursorPosition(0);
    m_Title->setCursorPosition(0);
}

QString CurrentPageBar::Title() const
{
    return m_Title->text();
}

QString CurrentPageBar::Link() const
{
    return m_Link->text();
}

} // namespace desktop
