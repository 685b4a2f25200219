// Lists that own records and keep a running total of the bytes their
// records write, typed lists for one record class, and lists kept sorted by
// a key of their records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "UTbrMessages.h"
#include "UXlsBaseRecords.h"

class TBaseRecordList {
public:
  TBaseRecordList() = default;
  virtual ~TBaseRecordList() = default;
  TBaseRecordList(const TBaseRecordList&) = delete;
  TBaseRecordList& operator=(const TBaseRecordList&) = delete;

  std::size_t Count() const { return FList.size(); }
  bool Empty() const { return FList.empty(); }
  // The record at Index; outside the list: "Tabrune: Logical Error".
  TBaseRecord* Items(std::size_t Index) const;
  TBaseRecord* operator[](std::size_t Index) const { return Items(Index); }
  // The index of the record, or -1.
  int IndexOf(const TBaseRecord* Record) const;

  // Takes the record; the result is its index.
  std::size_t Add(std::unique_ptr<TBaseRecord> Record);
  void Insert(std::size_t Index, std::unique_ptr<TBaseRecord> Record) { DoInsert(Index, std::move(Record), true); }
  // Removes and frees the record at Index.
  void Delete(std::size_t Index);
  // Removes the record at Index and hands it over.
  std::unique_ptr<TBaseRecord> Extract(std::size_t Index);
  void Clear();
  // Makes room for Count records without changing the list.
  void Reserve(std::size_t Count) { FList.reserve(Count); }

  // Every record in list order.
  void SaveToStream(TStream& Stream) const;
  // The bytes SaveToStream writes, kept as records come and go.
  std::int64_t TotalSize() const { return FTotalSize; }
  // Appends a clone of every record of List.
  void CopyFrom(const TBaseRecordList& List);
  // Corrects the total after a record of the list changed its size in place.
  void AdjustTotalSize(std::int64_t Delta) { FTotalSize += Delta; }
  void ArrangeInsert(int Pos, int Count, const TSheetInfo& SheetInfo);
  void ArrangeCopy(int RowOffset, int ColOffset);

protected:
  // Inserts the record; Check asks CheckRecord first (a typed list skips it
  // for records whose static type it holds).
  void DoInsert(std::size_t Index, std::unique_ptr<TBaseRecord> Record, bool Check);
  // Refuses a record the list may not hold.
  virtual void CheckRecord(const TBaseRecord& Record) const {}
  // Called after a record was put at Index.
  virtual void Inserted(std::size_t Index) {}
  std::vector<std::unique_ptr<TBaseRecord>> FList;

private:
  std::int64_t FTotalSize = 0;
};

// A list of records of one class T (and its subclasses) on top of Base.
template <class T, class Base = TBaseRecordList>
class TRecordListOf : public Base {
public:
  T* Items(std::size_t Index) const { return static_cast<T*>(Base::Items(Index)); }
  T* operator[](std::size_t Index) const { return Items(Index); }
  using Base::Add;
  using Base::Insert;
  // A record of the list's class needs no check when it comes.
  std::size_t Add(std::unique_ptr<T> Record) {
    const std::size_t Index = this->Count();
    this->DoInsert(Index, std::move(Record), false);
    return Index;
  }
  void Insert(std::size_t Index, std::unique_ptr<T> Record) { this->DoInsert(Index, std::move(Record), false); }

protected:
  void CheckRecord(const TBaseRecord& Record) const override {
    Base::CheckRecord(Record);
    if (!dynamic_cast<const T*>(&Record)) throw ETbrError(ErrInternal);
  }
};

// Records with a row and a column; the range operations take only those
// inside the range (rows Top..Bottom, columns Left..Right, inclusive).
class TBaseRowColRecordList : public TBaseRecordList {
public:
  TBaseRowColRecord* Items(std::size_t Index) const { return static_cast<TBaseRowColRecord*>(TBaseRecordList::Items(Index)); }
  TBaseRowColRecord* operator[](std::size_t Index) const { return Items(Index); }
  void SaveRangeToStream(TStream& Stream, const TXlsCellRange& Range) const;
  std::int64_t TotalRangeSize(const TXlsCellRange& Range) const;

protected:
  void CheckRecord(const TBaseRecord& Record) const override;
};

// A list of T kept sorted by KeyOf(record). Adding marks it unsorted unless
// the record lands where its key belongs; Find sorts it first (stably, so
// equal keys keep their order).
template <class T, std::uint32_t (*KeyOf)(const T&), class Base = TBaseRecordList>
class TSortedRecordList : public TRecordListOf<T, Base> {
public:
  // Binary search: true with the index of the first record with Key, or
  // false with the index at which Key would be inserted.
  bool Find(std::uint32_t Key, std::size_t& Index) {
    Sort();
    auto& L = this->FList;
    auto It = std::lower_bound(L.begin(), L.end(), Key, [](const std::unique_ptr<TBaseRecord>& R, std::uint32_t K) {
      return KeyOf(static_cast<const T&>(*R)) < K;
    });
    Index = static_cast<std::size_t>(It - L.begin());
    return It != L.end() && KeyOf(static_cast<const T&>(**It)) == Key;
  }
  void Sort() {
    if (FSorted) return;
    std::stable_sort(this->FList.begin(), this->FList.end(),
                     [](const std::unique_ptr<TBaseRecord>& A, const std::unique_ptr<TBaseRecord>& B) {
                       return KeyOf(static_cast<const T&>(*A)) < KeyOf(static_cast<const T&>(*B));
                     });
    FSorted = true;
  }
  bool Sorted() const { return FSorted; }
  // For an owner that changed keys in place: the next Find sorts again.
  void MarkUnsorted() { FSorted = false; }

protected:
  void Inserted(std::size_t Index) override {
    if (!FSorted) return;
    auto& L = this->FList;
    std::uint32_t K = KeyOf(static_cast<const T&>(*L[Index]));
    if ((Index > 0 && KeyOf(static_cast<const T&>(*L[Index - 1])) > K) ||
        (Index + 1 < L.size() && KeyOf(static_cast<const T&>(*L[Index + 1])) < K))
      FSorted = false;
  }

private:
  bool FSorted = true;
};
