// Small helpers for the spreadsheet reader's tests: record bytes, streams
// and the check of a failure's text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Classes.h"
#include "UTbrMessages.h"
#include "UXlsBaseRecords.h"

namespace tbrtest {

using TBytes = std::vector<std::uint8_t>;

inline TBytes BytesOf(TConstBytes Data) { return TBytes(Data.begin(), Data.end()); }

inline void Append(TBytes& Out, const TBytes& More) { Out.insert(Out.end(), More.begin(), More.end()); }

// A record as stored: u16 id, u16 size, data.
inline TBytes RecordBytes(std::uint16_t Id, const TBytes& Data) {
  TBytes Out{static_cast<std::uint8_t>(Id), static_cast<std::uint8_t>(Id >> 8),
             static_cast<std::uint8_t>(Data.size()), static_cast<std::uint8_t>(Data.size() >> 8)};
  Append(Out, Data);
  return Out;
}

inline TBytes Concat(std::initializer_list<TBytes> Parts) {
  TBytes Out;
  for (const TBytes& P : Parts) Append(Out, P);
  return Out;
}

inline std::unique_ptr<TMemoryStream> StreamOf(const TBytes& Bytes) {
  auto S = std::make_unique<TMemoryStream>();
  if (!Bytes.empty()) S->Write(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  S->SetPosition(0);
  return S;
}

// A record whose data is Data, with CONTINUE records of the given data after it.
inline std::unique_ptr<TBaseRecord> Chain(std::uint16_t Id, const TBytes& Data, std::initializer_list<TBytes> Links) {
  auto First = std::make_unique<TBaseRecord>(Id, Data);
  TBaseRecord* Last = First.get();
  for (const TBytes& L : Links) {
    Last->AddContinue(std::make_unique<TContinueRecord>(xlr::CONTINUE, L));
    Last = Last->Continue();
  }
  return First;
}

// A stream that takes only so many bytes.
class TShortStream : public TMemoryStream {
public:
  explicit TShortStream(std::int64_t Room) : FRoom(Room) {}
  std::int64_t Write(const void* Buffer, std::int64_t Count) override {
    std::int64_t Take = std::min(Count, FRoom);
    FRoom -= Take;
    return Take > 0 ? TMemoryStream::Write(Buffer, Take) : 0;
  }

private:
  std::int64_t FRoom;
};

// Changes Bytes at up to MaxChanges random places: a random byte, a flipped
// bit, 0xFF, or the end cut off there.
inline void MutateBytes(TBytes& Bytes, std::mt19937& Random, int MaxChanges = 8) {
  for (int c = 1 + static_cast<int>(Random() % static_cast<unsigned>(MaxChanges)); c > 0 && !Bytes.empty(); --c) {
    std::size_t At = Random() % Bytes.size();
    switch (Random() % 4) {
      case 0: Bytes[At] = static_cast<std::uint8_t>(Random()); break;
      case 1: Bytes[At] ^= static_cast<std::uint8_t>(1u << (Random() % 8)); break;
      case 2: Bytes[At] = 0xFF; break;
      case 3: Bytes.resize(At + 1); break;
    }
  }
}

inline std::string ErrorText(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const ETbrError& E) {
    return E.what();
  }
  return "(no failure)";
}

}  // namespace tbrtest

// Expects Statement to fail with ETbrError whose text is Text.
#define EXPECT_TBR_ERROR(Statement, Text) EXPECT_EQ(tbrtest::ErrorText([&] { Statement; }), std::string(Text))
