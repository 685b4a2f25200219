// The rows of the file list: found records as the list view shows them,
// each with its check mark and its file-type icon, and the seven sorts.
//
// A row points at a record owned by the global FileList; the list must be
// emptied before the records go. Check marks belong to the rows: filling the
// list anew drops them.
#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "FSCommon.h"

enum TFileColumn : int { fcName = 0, fcSize, fcType, fcDate, fcCondition, fcFolder, FileColumnCount };

// The text of a record in one column of the list.
std::string FileTypeText(const TFileRecord& Record);   // ".DOC"; empty when the name has no extension
std::string ConditionText(const TFileRecord& Record);  // "Good", "Poor", with " (compressed)"
QString FileDateText(TDateTime Value);                 // locale's short date and time with seconds
QString FileCellText(const TFileRecord& Record, int Column);

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit TFileListModel(QObject* Parent = nullptr);

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

  // Empties the list.
  void Clear();
  // The list shows these records, in this order, none checked.
  void SetRecords(std::vector<PFileRecord> Records);
  // Appends one row, unchecked.
  void Append(PFileRecord Record);

  int Count() const { return static_cast<int>(FRows.size()); }
  PFileRecord Record(int Row) const;
  bool Checked(int Row) const;
  void SetChecked(int Row, bool Checked);
  // 0 checks every row, 1 unchecks every row, 2 inverts every row.
  void SetAllChecks(int Mode);
  // Number of checked rows and the sum of their records' sizes.
  void GetCheckedTotal(int& Count, std::uint64_t& Size) const;

  // The icon cache: one image per distinct extension of the listed names,
  // ImgListExt[n] standing for ExtList[n]. Rebuilt from scratch, loading each
  // extension's icon once through Load.
  void AssignIcons(const std::function<QIcon(const std::string&)>& Load);
  std::vector<QIcon> ImgListExt;
  std::vector<std::string> ExtList;
  int ImageIndex(int Row) const;

  // Sorts the rows ascending by a column (0 to 5); any other value compares
  // every row equal and keeps the order. The sort is stable; check marks,
  // icons and the highlighted row go with their rows.
  void Sort(int Column);

private:
  struct TRow {
    PFileRecord Record = nullptr;
    bool Checked = false;
    int ImageIndex = -1;
  };
  std::vector<TRow> FRows;
  QCollator FCollator;
};
