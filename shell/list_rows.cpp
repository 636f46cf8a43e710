/*
 * Sets up report-style QTreeWidget lists through a delegate that applies per-column alignment and
 * an optional fixed row height. setup_list_columns installs a new delegate that carries the
 * columns' alignments. set_list_row_height either sets the height on the installed delegate or
 * installs one without alignments. Calling setup_list_columns after set_list_row_height therefore
 * replaces the height-carrying delegate, and the row height returns to the style's.
 */
#include "shell/list_rows.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace tavlo {

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize s = QStyledItemDelegate::sizeHint(option, index);
  // A row_height of 0 keeps the style's own height.
  if (row_height > 0) s.setHeight(row_height);
  return s;
}

void ListRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // Columns beyond aligns_ keep the style's alignment; only the covered columns are also centred
  // vertically.
  if (index.column() >= 0 && std::size_t(index.column()) < aligns_.size())
    option->displayAlignment = aligns_[std::size_t(index.column())] | Qt::AlignVCenter;
}

void setup_list_columns(QTreeWidget* list, const std::vector<ListColumn>& columns) {
  std::vector<Qt::Alignment> aligns;
  QStringList captions;
  for (const ListColumn& c : columns) {
    captions << QString::fromUtf8(c.caption);
    aligns.push_back(c.align);
  }
  list->setColumnCount(int(columns.size()));
  list->setHeaderLabels(captions);
  list->setItemDelegate(new ListRowDelegate(aligns, list));
  list->header()->setStretchLastSection(false);
  list->header()->setSectionsMovable(false);
  list->header()->setMinimumSectionSize(0);
  for (int i = 0; i < int(columns.size()); ++i) {
    list->headerItem()->setTextAlignment(i, columns[std::size_t(i)].align | Qt::AlignVCenter);
    list->setColumnWidth(i, columns[std::size_t(i)].width);
    // A hidden column still exists, so the data kept in it stays readable.
    list->setColumnHidden(i, columns[std::size_t(i)].width == 0);
  }
}

void set_list_row_height(QTreeWidget* list) {
  if (auto* d = dynamic_cast<ListRowDelegate*>(list->itemDelegate())) {
    d->row_height = LIST_ROW_HEIGHT;
  } else {
    auto* nd = new ListRowDelegate({}, list);
    nd->row_height = LIST_ROW_HEIGHT;
    list->setItemDelegate(nd);
  }
  // With uniform heights, the view takes one row's size hint for every row.
  list->setUniformRowHeights(true);
  // Rows already shown take the new height at once; an empty list has nothing to lay out
  // (and laying it out would style it before it is ever seen).
  if (list->topLevelItemCount() > 0) list->doItemsLayout();
}

}  // namespace tavlo
