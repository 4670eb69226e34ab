#pragma once

#include <QWidget>

class QLineEdit;

namespace desktop {

// The page the user is on, as a browser's address bar shows it: its link and
// its title, both editable. "Add" files this page.
class CurrentPageBar : public QWidget
{
    Q_OBJECT
public:
    explicit CurrentPageBar(QWidget* parent = nullptr);

    void SetPage(const QString& title, const QString& link);
    QString Title() const;
    QString Link() const;

signals:
    // The user pressed Enter in the link field.
    void LinkEntered(const QString& link);

private:
    QLineEdit* m_Link;
    QLineEdit* m_Title;
};

} // namespace desktop
