// Reading records from a workbook stream: LoadRecord reads one record,
// makes it an object of the class its id selects in the class table, and
// hangs from it the records that must follow it (CONTINUE, and the TABLE,
// ARRAY or SCREENTIP record its class takes).
//
// The class table is filled by registration: each unit that owns record
// classes has a function that registers them, and RegisterRecordClasses
// (UXlsRecordClasses.cpp) calls every such function, once, the first time
// the table is used. Ids without a class give a plain TBaseRecord.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "Classes.h"
#include "UXlsBaseRecords.h"

// Makes a record of one class from its id and a copy of its data.
using TRecordFactory = std::unique_ptr<TBaseRecord> (*)(std::uint16_t Id, TConstBytes Data);

template <class T>
std::unique_ptr<TBaseRecord> CreateRecord(std::uint16_t Id, TConstBytes Data) {
  // Classes whose constructor takes a data block of its own get one.
  if constexpr (std::is_constructible_v<T, std::uint16_t, TConstBytes>)
    return std::make_unique<T>(Id, Data);
  else
    return std::make_unique<T>(Id, TRecordData(Data.begin(), Data.end()));
}

class TRecordClassTable {
public:
  // Registers the class of an id. The same class again is harmless; another
  // class for an id that has one is a programming error ("Tabrune: Logical Error").
  void Register(std::uint16_t Id, TRecordFactory Factory);
  template <class T>
  void Register(std::uint16_t Id) {
    Register(Id, &CreateRecord<T>);
  }
  // The factory of the id, or nullptr.
  TRecordFactory Find(std::uint16_t Id) const;
  // A record of the id's class (a TContinueRecord for CONTINUE whatever is
  // registered; a plain TBaseRecord for an id without a class).
  std::unique_ptr<TBaseRecord> Create(std::uint16_t Id, TRecordData Data) const { return CreateFromBytes(Id, Data); }
  std::unique_ptr<TBaseRecord> CreateFromBytes(std::uint16_t Id, TConstBytes Data) const;

private:
  // Indexed by id (ids of the format stay below a few thousand).
  std::vector<TRecordFactory> FClasses;
};

// The table of the program's record classes, filled on first use.
const TRecordClassTable& RecordClasses();
// Registers every unit's record classes (UXlsRecordClasses.cpp).
void RegisterRecordClasses(TRecordClassTable& Table);
// The framework's own classes: CONTINUE, STRING, the records that are
// dropped, and FILEPASS, which refuses the file.
void RegisterXlsBaseRecordClasses(TRecordClassTable& Table);

struct TRecordHeader {
  std::uint16_t Id = 0;
  std::uint16_t Size = 0;
};

// A workbook stream read by the loader in place: each record's header and
// data are taken straight from bytes at hand, without a call through the
// stream for each. The bytes are either the whole stream held in memory (not
// owned) or a window over another stream that moves on as records are read,
// so that a large stream is never held whole. As a stream it reads like a
// TMemoryStream and cannot be written.
class TRecordStream final : public TStream {
public:
  // The bytes of the window over another stream, unless a record needs more.
  static constexpr std::size_t DefaultWindowSize = std::size_t{256} << 10;

  explicit TRecordStream(TConstBytes Bytes) : FBytes(Bytes), FSize(Bytes.size()) {}
  // Source from its start; a source that cannot tell its size fails with
  // "Excel file is invalid".
  explicit TRecordStream(TStream& Source, std::size_t WindowSize = DefaultWindowSize);
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override { return static_cast<std::int64_t>(FSize); }

  // The next header, or false (the position unchanged) when fewer than 4 bytes are left.
  bool ReadHeader(TRecordHeader& Header) {
    if (!Have(4)) return false;
    const std::size_t At = FPos - FBase;
    Header.Id = GetWord(FBytes, At);
    Header.Size = GetWord(FBytes, At + 2);
    FPos += 4;
    return true;
  }
  // The next Size bytes, valid until the stream is read again, or false
  // (what is left read over, as a stream would) when fewer are left.
  bool TakeData(std::size_t Size, TConstBytes& Data) {
    if (!Have(Size)) {
      FPos = std::max(FPos, FSize);
      return false;
    }
    Data = FBytes.subspan(FPos - FBase, Size);
    FPos += Size;
    return true;
  }
  // Goes back over the header just read.
  void UnreadHeader() { FPos -= 4; }

private:
  // Whether Size bytes from the position are at hand, the window moved on
  // to them first when they are not.
  bool Have(std::size_t Size) {
    if (FPos >= FBase && FPos - FBase <= FBytes.size() && FBytes.size() - (FPos - FBase) >= Size) return true;
    return FSource && Fill(Size);
  }
  bool Fill(std::size_t Size);

  TConstBytes FBytes;     // the bytes at hand, from stream offset FBase
  std::size_t FBase = 0;
  std::size_t FPos = 0;
  std::size_t FSize;
  // The other stream, its position, and the window's own bytes.
  TStream* FSource = nullptr;
  std::size_t FSourcePos = 0;
  std::size_t FWindowSize = 0;
  std::vector<std::uint8_t> FWindow;
};

// Reads the next record header; false when fewer than 4 bytes are left (the
// stream is then put back where it was).
bool ReadRecordHeader(TStream& Stream, TRecordHeader& Header);

// Reads the data of the record whose header the caller has just read,
// creates its object and attaches its followers; the stream is left at the
// header of the next record that is not a follower. The caller owns the
// result. Failures: "Error reading Excel records. File invalid" (data cut
// short, a follower after the wrong record), "File is password protected",
// and those of the record classes.
std::unique_ptr<TBaseRecord> LoadRecord(TStream& Stream, const TRecordHeader& Header);
std::unique_ptr<TBaseRecord> LoadRecord(TStream& Stream, const TRecordHeader& Header,
                                        const TRecordClassTable& Classes);
// The same for a record the caller can do without: when its class refuses
// its data (a string or a cell cut short), it comes back as a
// TLeftOutRecord with the same bytes, and Damaged is set; a formula's ARRAY
// or TABLE after it is read (as a TLeftOutRecord too, if its class refuses
// it) and goes with it.
std::unique_ptr<TBaseRecord> LoadRecordOrDamaged(TStream& Stream, const TRecordHeader& Header, bool& Damaged);
// Reads the header and loads the next record, which must be there: a stream
// that ends first fails with "Error reading Excel records. File invalid".
std::unique_ptr<TBaseRecord> LoadNextRecord(TStream& Stream);
