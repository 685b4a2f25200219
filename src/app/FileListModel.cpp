/*
 * Holds the rows of a found-file list for a Qt view. Each row keeps a file record, its check state
 * and an index into a per-extension icon list. FileCellText gives each column's text and serves
 * both display and the locale sort of text columns. SetRecords resets the model and drops the
 * icons, so AssignIcons must run again to fill ImageIndex; Append adds one unchecked row with no
 * icon. Sort reorders rows stably in ascending order and remaps persistent indexes so selections
 * follow their rows.
 */
#include "FileListModel.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "LocaleFormats.h"

namespace {

constexpr const char* ColumnCaptions[FileColumnCount] = {"Name", "Size", "Type", "Date", "Condition", "Folder"};

}  // namespace

// The extension is upper-cased, so sorting by Type groups case variants together.
std::string FileTypeText(const TFileRecord& Record) { return UpperCase(ExtractFileExt(GetDisplayName(Record))); }

std::string ConditionText(const TFileRecord& Record) {
  // Any condition other than fcGood reads as Poor.
  std::string Text = Record.Condition == fcGood ? "Good" : "Poor";
  if (Record.Compressed) Text += " (compressed)";
  return Text;
}

QString FileDateText(TDateTime Value) { return QString::fromStdString(platform::DateTimeToLocaleText(Value)); }

QString FileCellText(const TFileRecord& Record, int Column) {
  switch (Column) {
    case fcName: return QString::fromStdString(GetDisplayName(Record));
    // Size shows as a plain byte count; the Size sort compares the number, not this text.
    case fcSize: return QString::number(Record.FileSize);
    case fcType: return QString::fromStdString(FileTypeText(Record));
    case fcDate: return FileDateText(Record.Modified);
    case fcCondition: return QString::fromStdString(ConditionText(Record));
    case fcFolder: return QString::fromStdString(Record.FolderPath());
    default: return QString();
  }
}

// ---------------------------------------------------------------- TFileListModel

TFileListModel::TFileListModel(QObject* Parent) : QAbstractTableModel(Parent) {
  // Case-sensitive, so names that differ only in case compare unequal instead of keeping their
  // current order under the stable sort.
  FCollator.setCaseSensitivity(Qt::CaseSensitive);
}

// A flat table: only the invalid root has rows.
int TFileListModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : Count(); }

int TFileListModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FileColumnCount; }

QVariant TFileListModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= Count()) return QVariant();
  const TRow& Row = FRows[static_cast<std::size_t>(Index.row())];
  switch (Role) {
    case Qt::DisplayRole: return FileCellText(*Row.Record, Index.column());
    case Qt::CheckStateRole:
      // Only the Name column carries the check box and the icon.
      if (Index.column() == fcName) return Row.Checked ? Qt::Checked : Qt::Unchecked;
      break;
    case Qt::DecorationRole:
      // ImageIndex -1 (no icons assigned yet) or an index past the icon list shows no icon.
      if (Index.column() == fcName && Row.ImageIndex >= 0 &&
          Row.ImageIndex < static_cast<int>(ImgListExt.size()))
        return ImgListExt[static_cast<std::size_t>(Row.ImageIndex)];
      break;
    case Qt::TextAlignmentRole:
      if (Index.column() == fcSize) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      break;
  }
  return QVariant();
}

bool TFileListModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  // Only check-state edits of the Name column on an existing row are accepted.
  if (Role != Qt::CheckStateRole || !Index.isValid() || Index.column() != fcName || Index.row() >= Count())
    return false;
  // Any value other than Qt::Checked, PartiallyChecked included, unchecks the row.
  SetChecked(Index.row(), Value.toInt() == Qt::Checked);
  return true;
}

QVariant TFileListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < FileColumnCount)
    return QString::fromLatin1(ColumnCaptions[Section]);
  return QVariant();
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags F = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (Index.column() == fcName) F |= Qt::ItemIsUserCheckable;
  return F;
}

void TFileListModel::Clear() { SetRecords({}); }

void TFileListModel::SetRecords(std::vector<PFileRecord> Records) {
  beginResetModel();
  FRows.clear();
  FRows.reserve(Records.size());
  // Every new row starts unchecked, with no icon.
  for (PFileRecord R : Records) FRows.push_back(TRow{R, false, -1});
  // The icon lists go with the rows, since ImageIndex values refer to positions in them.
  ImgListExt.clear();
  ExtList.clear();
  endResetModel();
}

void TFileListModel::Append(PFileRecord Record) {
  beginInsertRows(QModelIndex(), Count(), Count());
  FRows.push_back(TRow{Record, false, -1});
  endInsertRows();
}

PFileRecord TFileListModel::Record(int Row) const {
  return Row >= 0 && Row < Count() ? FRows[static_cast<std::size_t>(Row)].Record : nullptr;
}

bool TFileListModel::Checked(int Row) const {
  return Row >= 0 && Row < Count() && FRows[static_cast<std::size_t>(Row)].Checked;
}

void TFileListModel::SetChecked(int Row, bool Checked) {
  if (Row < 0 || Row >= Count()) return;
  TRow& R = FRows[static_cast<std::size_t>(Row)];
  if (R.Checked == Checked) return;
  R.Checked = Checked;
  const QModelIndex I = index(Row, fcName);
  emit dataChanged(I, I, {Qt::CheckStateRole});
}

void TFileListModel::SetAllChecks(int Mode) {
  if (FRows.empty()) return;
  // Mode 0 checks all rows, 1 unchecks all, and any other value inverts each row.
  for (TRow& R : FRows) R.Checked = Mode == 0 ? true : Mode == 1 ? false : !R.Checked;
  // One signal covers the whole Name column, even rows whose state did not change.
  emit dataChanged(index(0, fcName), index(Count() - 1, fcName), {Qt::CheckStateRole});
}

void TFileListModel::GetCheckedTotal(int& Count, std::uint64_t& Size) const {
  Count = 0;
  Size = 0;
  for (const TRow& R : FRows)
    if (R.Checked) {
      ++Count;
      // Sizes come from the volume: a sum that would overflow stays at the top.
      if (__builtin_add_overflow(Size, R.Record->FileSize, &Size)) Size = ~std::uint64_t{0};
    }
}

// Gives each distinct extension one icon. Load runs once per extension, in the order rows first
// meet it, and every row with that extension shares its index.
void TFileListModel::AssignIcons(const std::function<QIcon(const std::string&)>& Load) {
  ImgListExt.clear();
  ExtList.clear();
  std::unordered_map<std::string, int> Known;
  for (TRow& R : FRows) {
    // The key is upper-cased, so "a.TXT" and "b.txt" share one icon.
    std::string Ext = UpperCase(ExtractFileExt(Trim(GetDisplayName(*R.Record))));
    // The index is taken before the push below, so it equals the icon's position; a repeated
    // extension keeps its first index.
    auto [It, Added] = Known.try_emplace(Ext, static_cast<int>(ExtList.size()));
    if (Added) {
      ImgListExt.push_back(Load(Ext));
      ExtList.push_back(std::move(Ext));
    }
    R.ImageIndex = It->second;
  }
  if (!FRows.empty()) emit dataChanged(index(0, fcName), index(Count() - 1, fcName), {Qt::DecorationRole});
}

int TFileListModel::ImageIndex(int Row) const {
  return Row >= 0 && Row < Count() ? FRows[static_cast<std::size_t>(Row)].ImageIndex : -1;
}

void TFileListModel::Sort(int Column) {
  // An unknown column or fewer than two rows leaves the order as it is.
  if (Column < 0 || Column >= FileColumnCount || FRows.size() < 2) return;
  const std::size_t N = FRows.size();
  // Order holds old row positions in their new order; the rows themselves are moved once, after
  // sorting.
  std::vector<std::size_t> Order(N);
  std::iota(Order.begin(), Order.end(), std::size_t(0));
  auto Rec = [this](std::size_t i) -> const TFileRecord& { return *FRows[i].Record; };

  if (Column == fcSize) {
    std::stable_sort(Order.begin(), Order.end(),
                     [&](std::size_t A, std::size_t B) { return Rec(A).FileSize < Rec(B).FileSize; });
  } else if (Column == fcDate) {
    std::stable_sort(Order.begin(), Order.end(),
                     [&](std::size_t A, std::size_t B) { return Rec(A).Modified < Rec(B).Modified; });
  } else {
    // Text columns by the user's locale: each text's collation key is made
    // once, so a sort costs N keys and N log N cheap key comparisons. The
    // rows of one folder share their folder's key: its path is built once.
    std::vector<QCollatorSortKey> Keys;
    std::vector<std::size_t> KeyOf(N);
    std::unordered_map<const TFoundFolder*, std::size_t> FolderKeys;
    for (std::size_t i = 0; i < N; ++i) {
      if (Column == fcFolder) {
        // A folder's first row builds its key, and later rows of that folder reuse its index and
        // skip the push. Rows in folders A, B, A get KeyOf 0, 1, 0 and two keys.
        const auto [It, New] = FolderKeys.emplace(Rec(i).Folder.get(), Keys.size());
        KeyOf[i] = It->second;
        if (!New) continue;
      } else {
        KeyOf[i] = Keys.size();
      }
      Keys.push_back(FCollator.sortKey(FileCellText(Rec(i), Column)));
    }
    std::stable_sort(Order.begin(), Order.end(),
                     [&](std::size_t A, std::size_t B) { return Keys[KeyOf[A]].compare(Keys[KeyOf[B]]) < 0; });
  }

  // Views are told before the rows move, as Qt's layout-change protocol requires.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<TRow> Sorted;
  Sorted.reserve(N);
  std::vector<int> NewRow(N);
  for (std::size_t i = 0; i < N; ++i) {
    // NewRow inverts Order: the old row Order[i] now sits at i. Order {2,0,1} gives NewRow
    // {1,2,0}.
    NewRow[Order[i]] = static_cast<int>(i);
    Sorted.push_back(FRows[Order[i]]);
  }
  FRows.swap(Sorted);
  // Persistent indexes still hold old row numbers; each one is moved to its row's new position,
  // keeping its column.
  const QModelIndexList Old = persistentIndexList();
  QModelIndexList New;
  New.reserve(Old.size());
  for (const QModelIndex& I : Old) New.push_back(index(NewRow[static_cast<std::size_t>(I.row())], I.column()));
  changePersistentIndexList(Old, New);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
