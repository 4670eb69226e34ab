/*
 * Puts a search box over a two-page stack. Page 0 is the caller's tree view and page 1 a flat
 * result list whose model reads rows straight from the panel's SearchIndex. Each edit restarts a
 * single-shot timer, and its timeout runs FilterNow. FilterNow rebuilds the index only after
 * SetTree or TreeChanged marked it stale, then filters and resets the model. Activating a bookmark
 * row emits OpenRequested, and the context menu goes through ItemMenu and Request.
 */
#include "SearchPanel.h"

#include "foundation/BBookmark.h"
#include "tree/BTree.h"
#include "ui/TreeControl.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace desktop {

namespace {

// Long enough to let a fast typist finish a word, short enough to feel immediate.
constexpr int kDebounceMs = 120;

} // namespace

// Keeps only a reference, so rows always reflect the index's current Matches and the owner must
// call Reset after each Filter.
SearchResultsModel::SearchResultsModel(const SearchIndex& index, QObject* parent)
    : QAbstractTableModel(parent)
    , m_Index(index)
{
}

void SearchResultsModel::Reset()
{
    // An empty reset pair is enough: the model copies nothing, so views simply query rowCount and
    // data again against the new matches.
    beginResetModel();
    endResetModel();
}

std::shared_ptr<BItem> SearchResultsModel::ItemAt(const QModelIndex& index) const
{
    // Rows past the current matches give nullptr, so an index the view kept from before a Reset
    // reaches no entry.
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= m_Index.Matches().size())
        return nullptr;
    return m_Index.At(m_Index.Matches()[index.row()]).item;
}

int SearchResultsModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_Index.Matches().size());
}

int SearchResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const
{
    std::shared_ptr<BItem> item = ItemAt(index);
    if (!item)
        return {};
    // The static_cast below relies on items reporting "Bookmark" being BBookmark objects, as
    // SearchIndex::Build creates them.
    const bool bookmark = item->IAm() == "Bookmark";
    if (role == Qt::DisplayRole) {
        if (index.column() == 0)
            return QString::fromStdString(item->Name());
        // Folders leave the link column empty.
        return bookmark ? QString::fromStdString(static_cast<const BBookmark&>(*item).Link()) : QString();
    }
    if (role == Qt::ToolTipRole && bookmark)
        return QString::fromStdString(static_cast<const BBookmark&>(*item).Description());
    if (role == Qt::DecorationRole && index.column() == 0)
        return ui::TreeImageList()[bookmark ? ui::TreeControlItem::BookmarkImage : ui::TreeControlItem::FolderImage];
    return {};
}

QVariant SearchResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Any section but 0 is labelled "Link"; columnCount gives just two.
    return section == 0 ? QStringLiteral("Name") : QStringLiteral("Link");
}

SearchPanel::SearchPanel(QWidget* treeView, QWidget* parent)
    : QWidget(parent)
    , m_Box(new QLineEdit(this))
    , m_Pages(new QStackedWidget(this))
    , m_Results(new QTreeView(this))
    , m_Model(new SearchResultsModel(m_Index, this))
{
    m_Box->setObjectName(QStringLiteral("search"));
    m_Box->setPlaceholderText(QStringLiteral("Search names, links and descriptions"));
    m_Box->setClearButtonEnabled(true);
    m_Results->setObjectName(QStringLiteral("searchResults"));
    m_Results->setModel(m_Model);
    m_Results->setRootIsDecorated(false);
    m_Results->setUniformRowHeights(true);
    m_Results->setIconSize(QSize(16, 16));
    m_Results->setContextMenuPolicy(Qt::CustomContextMenu);
    m_Results->header()->resizeSection(0, 280);
    // The tree view is page 0 and the results page 1; FilterNow switches between these two
    // indices.
    m_Pages->addWidget(treeView);
    m_Pages->addWidget(m_Results);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_Box);
    layout->addWidget(m_Pages, 1);

    m_Debounce.setSingleShot(true);
    m_Debounce.setInterval(kDebounceMs);
    connect(&m_Debounce, &QTimer::timeout, this, &SearchPanel::FilterNow);
    // Every keystroke restarts the timer, so the filter runs once, kDebounceMs after the last
    // change.
    connect(m_Box, &QLineEdit::textChanged, this, [this] { m_Debounce.start(); });
    connect(m_Results, &QTreeView::activated, this, [this](const QModelIndex& index) {
        // Only bookmarks open; activating a folder row does nothing.
        if (std::shared_ptr<BItem> item = m_Model->ItemAt(index); item && item->IAm() == "Bookmark")
            emit OpenRequested(item);
    });
    connect(m_Results, &QWidget::customContextMenuRequested, this, &SearchPanel::ShowMenu);
}

void SearchPanel::SetTree(std::shared_ptr<BTree> tree)
{
    m_Tree = std::move(tree);
    TreeChanged();
}

void SearchPanel::TreeChanged()
{
    // The rebuild waits for FilterNow; with an empty box nothing is read until the next search.
    m_Stale = true;
    if (!m_Box->text().trimmed().isEmpty())
        m_Debounce.start();
}

void SearchPanel::FilterNow()
{
    m_Debounce.stop();
    const std::string query = m_Box->text().toStdString();
    // A query of only spaces and tabs shows the tree again and leaves the index and its matches as
    // they were.
    if (query.find_first_not_of(" \t") == std::string::npos) {
        m_Pages->setCurrentIndex(0);
        return;
    }
    // Without a tree, the index built earlier (or an empty one) is filtered.
    if (m_Stale && m_Tree) {
        m_Index.Build(*m_Tree);
        m_Stale = false;
    }
    m_Index.Filter(query);
    m_Model->Reset();
    m_Pages->setCurrentIndex(1);
}

void SearchPanel::ShowMenu(const QPoint& at)
{
    const QModelIndex index = m_Results->indexAt(at);
    std::shared_ptr<BItem> item = m_Model->ItemAt(index);
    if (!item)
        return;
    // The view reports the point in viewport coordinates, which indexAt also takes; the menu needs
    // it on the screen. The chosen command goes to Request together with the item.
    Request(*this, m_Menu.Exec(this, *item, m_Results->viewport()->mapToGlobal(at)), item);
}

} // namespace desktop
