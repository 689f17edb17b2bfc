#include "views/IndexGrid.h"

#include <QColor>
#include <QHeaderView>
#include <QTableWidget>

#include "analysis/IndexTable.h"
#include "core/MVariant.h"
#include "core/qt/QtText.h"

namespace indexgrid {

namespace {

// The text of child `key` of an entry; empty when it has none.
QString ChildText(const MVarArray& entry, const char16_t* key) {
  const int32_t i = entry.IndexOf(MVariant(key));
  return i >= 0 ? ToQString(entry.At(i)->Value().ToString()) : QString();
}

}  // namespace

QTableWidget* Make(QWidget* parent) {
  auto* grid = new QTableWidget(0, 2, parent);
  grid->setObjectName(QStringLiteral("ResSG"));
  grid->setHorizontalHeaderLabels({QStringLiteral("Параметр"), QStringLiteral("Значение")});
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->verticalHeader()->setDefaultSectionSize(20);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setWordWrap(false);
  grid->setTextElideMode(Qt::ElideRight);
  return grid;
}

void Fill(QTableWidget& grid, const MVarArray& table, bool emptyRow) {
  const int count = table.Count();
  grid.clearContents();
  grid.setRowCount(count > 0 ? count : emptyRow ? 1 : 0);
  for (int row = 0; row < count; ++row) {
    const MVarArray& entry = *table.At(row);
    const QString norm = ChildText(entry, u"Lim");
    const QString description = ChildText(entry, u"Des");
    QString hint = QStringLiteral("Норма: ") + norm;
    if (!description.isEmpty()) hint += QStringLiteral("\n") + description;
    // An index the fragment could not give says why first, where the value
    // would have been read.
    const bool missing = indextable::IsMissing(entry);
    if (missing) hint = ToQString(indextable::Reason(entry)) + QStringLiteral("\n") + hint;
    auto* name = new QTableWidgetItem(ToQString(entry.Key().ToString()));
    auto* value = new QTableWidgetItem(ChildText(entry, u"Val"));
    name->setToolTip(hint);
    value->setToolTip(hint);
    if (missing) value->setForeground(QColor(128, 128, 128));
    grid.setItem(row, 0, name);
    grid.setItem(row, 1, value);
  }
}

}  // namespace indexgrid
