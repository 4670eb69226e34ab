#pragma once

#include "ItemMenu.h"

#include "SearchIndex.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>

#include <memory>

class BItem;
class BTree;
class QLineEdit;
class QStackedWidget;
class QTreeView;

namespace desktop {

// The matches of a search as rows: name and link.
class SearchResultsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit SearchResultsModel(const SearchIndex& index, QObject* parent = nullptr);
    // The index's matches changed.
    void Reset();
    std::shared_ptr<BItem> ItemAt(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const SearchIndex& m_Index;
};

// The search box over the tree view: while it holds text, the view gives way
// to the flat list of matching folders and bookmarks (by name, link and
// description). Typing restarts a short timer; the filter then runs once,
// over the previous matches when the query only grew.
class SearchPanel : public QWidget
{
    Q_OBJECT
public:
    // `treeView` is shown while the box is empty; the panel takes it as a child.
    SearchPanel(QWidget* treeView, QWidget* parent = nullptr);

    // The tree changed: the index is read again (now if a search shows, else
    // at the next search).
    void SetTree(std::shared_ptr<BTree> tree);
    void TreeChanged();
    // Runs the pending filter at once (for tests and the benchmark).
    void FilterNow();

    QLineEdit& Box() { return *m_Box; }
    QTreeView& Results() { return *m_Results; }
    SearchResultsModel& Model() { return *m_Model; }
    SearchIndex& Index() { return m_Index; }
    // Edits through the results' context menu are offered only while on.
    void EnableEdits(bool enable) { m_Menu.EnableEdits(enable); }
    void EnablePropertyCommand(bool enable) { m_Menu.EnableProperty(enable); }

signals:
    void OpenRequested(std::shared_ptr<BItem> item);
    void PropertyRequested(std::shared_ptr<BItem> item);
    void DeleteRequested(std::shared_ptr<BItem> item);

private:
    void ShowMenu(const QPoint& at);

    QLineEdit* m_Box;
    QStackedWidget* m_Pages;
    QTreeView* m_Results;
    SearchIndex m_Index;
    SearchResultsModel* m_Model;
    QTimer m_Debounce;
    std::shared_ptr<BTree> m_Tree;
    bool m_Stale = true;
    ItemMenu m_Menu;
};

} // namespace desktop
