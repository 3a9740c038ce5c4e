// The "Drives" page of the main window: every drive of the last refresh in one list, a row each
// (core/DriveList.h), sortable by each column, the hottest and the failing easy to spot. A double
// click (or Enter) on a row asks for the drive's own page.
//
// A refresh is calm: the rows are the drives' own items, updated in place by drive, so the sort
// column and order, the selection and the scroll position stay where the user left them.
#pragma once

#include <QWidget>
#include <vector>

#include "DriveList.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace korvane {

class DrivesPage : public QWidget {
  Q_OBJECT
 public:
  // What tells the drives apart first, then what a user watches them for (seen at the window's
  // first size), then the rest.
  enum Column {
    DeviceColumn,
    ModelColumn,
    TemperatureColumn,
    LimitColumn,
    HealthColumn,
    PowerColumn,
    CapacityColumn,
    InterfaceColumn,
    HoursColumn,
    ColumnCount
  };

  explicit DrivesPage(QWidget* parent = nullptr);

  // The rows of a refresh. A drive listed before keeps its item (its selection with it); a
  // drive gone loses it. Columns are fitted to their texts when a drive not listed before comes.
  void showDrives(const std::vector<DriveRow>& rows);

  QTreeWidget* list() const { return list_; }
  // The row key (DriveRow::key) and the scan's page of an item of the list.
  static std::string keyOf(const QTreeWidgetItem& item);
  static int pageOf(const QTreeWidgetItem& item);

 signals:
  // The drive's own page, by its number among the scan's pages (DriveRow::page).
  void pageRequested(int scanPage);

 private:
  void fill(QTreeWidgetItem& item, const DriveRow& row, int hottest) const;
  void fitColumns();

  QTreeWidget* list_;
  bool fitted_ = false;  // the columns were fitted once: from then on they only widen
};

}  // namespace korvane
