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

#include <cstdint>
#include <memory>
#include <vector>

#include "Classes.h"
#include "UXlsBaseRecords.h"

// Makes a record of one class from its id and data (the record owns the data).
using TRecordFactory = std::unique_ptr<TBaseRecord> (*)(std::uint16_t Id, TRecordData Data);

template <class T>
std::unique_ptr<TBaseRecord> CreateRecord(std::uint16_t Id, TRecordData Data) {
  return std::make_unique<T>(Id, std::move(Data));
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
  std::unique_ptr<TBaseRecord> Create(std::uint16_t Id, TRecordData Data) const;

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
