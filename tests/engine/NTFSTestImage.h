// Small NTFS volumes made byte by byte for the reader's tests: a boot sector,
// MFT records with attributes and the update-sequence fix-up, run lists, a
// cluster bitmap. Only what the reader looks at is filled in.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "LEReader.h"

namespace ntfstest {

using TBytes = std::vector<std::uint8_t>;

// 2020-01-01 00:00:00 UTC as a FILETIME.
constexpr std::uint64_t FileTime2020 = 132223104000000000ULL;

inline void Append(TBytes& To, std::span<const std::uint8_t> Bytes) { To.insert(To.end(), Bytes.begin(), Bytes.end()); }
inline void AppendLE(TBytes& To, std::uint64_t Value, std::size_t Bytes) {
  for (std::size_t i = 0; i < Bytes; ++i) To.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
}
inline std::size_t Align8(std::size_t N) { return (N + 7) & ~std::size_t{7}; }

// One run: Lcn -1 is a sparse run.
struct TRun {
  std::int64_t Lcn;
  std::uint64_t Length;
};

// A run list with the fewest bytes per field, ending in 0.
inline TBytes EncodeRuns(const std::vector<TRun>& Runs) {
  TBytes Out;
  std::int64_t Previous = 0;
  for (const TRun& R : Runs) {
    std::size_t L = 1;
    while (L < 8 && (R.Length >> (8 * L)) != 0) ++L;
    if (R.Lcn < 0) {
      Out.push_back(static_cast<std::uint8_t>(L));
      AppendLE(Out, R.Length, L);
      continue;
    }
    const std::int64_t Delta = R.Lcn - Previous;
    std::size_t F = 1;
    while (F < 8 && (Delta < -(std::int64_t{1} << (8 * F - 1)) || Delta >= (std::int64_t{1} << (8 * F - 1)))) ++F;
    Out.push_back(static_cast<std::uint8_t>(F << 4 | L));
    AppendLE(Out, R.Length, L);
    AppendLE(Out, static_cast<std::uint64_t>(Delta), F);
    Previous = R.Lcn;
  }
  Out.push_back(0);
  return Out;
}

inline TBytes ResidentAttribute(std::uint32_t Type, std::span<const std::uint8_t> Value, std::uint16_t Flags = 0,
                                const std::string& Name = std::string()) {
  const std::size_t NameBytes = 2 * Name.size();
  const std::size_t ValueOffset = Align8(24 + NameBytes);
  TBytes A(Align8(ValueOffset + Value.size()));
  PutLE(A, 0, Type, 4);
  PutLE(A, 4, A.size(), 4);
  PutLE(A, 8, 0, 1);
  PutLE(A, 9, Name.size(), 1);
  PutLE(A, 10, 24, 2);
  PutLE(A, 12, Flags, 2);
  PutLE(A, 16, Value.size(), 4);
  PutLE(A, 20, ValueOffset, 2);
  for (std::size_t i = 0; i < Name.size(); ++i) PutLE(A, 24 + 2 * i, static_cast<unsigned char>(Name[i]), 2);
  std::copy(Value.begin(), Value.end(), A.begin() + static_cast<std::ptrdiff_t>(ValueOffset));
  return A;
}

inline TBytes NonResidentAttribute(std::uint32_t Type, const TBytes& Runs, std::uint64_t RealSize,
                                   std::uint16_t Flags = 0) {
  TBytes A(Align8(64 + Runs.size()));
  PutLE(A, 0, Type, 4);
  PutLE(A, 4, A.size(), 4);
  PutLE(A, 8, 1, 1);
  PutLE(A, 10, 64, 2);
  PutLE(A, 12, Flags, 2);
  PutLE(A, 32, 64, 2);
  PutLE(A, 34, (Flags & 1) ? 4 : 0, 2);
  PutLE(A, 40, RealSize, 8);
  PutLE(A, 48, RealSize, 8);
  PutLE(A, 56, RealSize, 8);
  std::copy(Runs.begin(), Runs.end(), A.begin() + 64);
  return A;
}

inline TBytes StandardInformation(std::uint64_t FileTime) {
  TBytes V(48);
  for (std::size_t Off : {0, 8, 16, 24}) PutLE(V, Off, FileTime, 8);
  return ResidentAttribute(0x10, V);
}

// A FILE_NAME attribute (parent folder record, UTF-16 name, size).
inline TBytes FileName(std::uint64_t Parent, const std::u16string& Name, std::uint64_t Size = 0,
                       std::uint8_t NameSpace = 1, std::uint16_t ParentSequence = 1) {
  TBytes V(66 + 2 * Name.size());
  PutLE(V, 0, Parent | (std::uint64_t{ParentSequence} << 48), 8);
  PutLE(V, 40, Size, 8);
  PutLE(V, 48, Size, 8);
  PutLE(V, 64, Name.size(), 1);
  PutLE(V, 65, NameSpace, 1);
  for (std::size_t i = 0; i < Name.size(); ++i) PutLE(V, 66 + 2 * i, Name[i], 2);
  return ResidentAttribute(0x30, V);
}

inline TBytes ResidentData(std::span<const std::uint8_t> Value) { return ResidentAttribute(0x80, Value); }
inline TBytes NonResidentData(const std::vector<TRun>& Runs, std::uint64_t Size, bool Compressed = false) {
  bool Sparse = false;
  for (const TRun& R : Runs) Sparse = Sparse || R.Lcn < 0;
  return NonResidentAttribute(0x80, EncodeRuns(Runs), Size, Compressed ? 0x0001 : (Sparse ? 0x8000 : 0));
}

// The entries of an $ATTRIBUTE_LIST naming attribute Type in each of Records
// (sequence number 1).
inline TBytes ListEntries(std::uint32_t Type, std::initializer_list<std::uint64_t> Records) {
  TBytes List;
  for (std::uint64_t Ref : Records) {
    TBytes E(32);
    PutLE(E, 0, Type, 4);
    PutLE(E, 4, 32, 2);
    PutLE(E, 16, Ref | (std::uint64_t{1} << 48), 8);
    Append(List, E);
  }
  return List;
}

enum : std::uint16_t { InUse = 1, Directory = 2 };

// A 1,024-byte "FILE" record with the fix-up applied (update sequence
// number Usn written over the last two bytes of both sectors), its own
// sequence number Sequence.
inline TBytes MakeRecord(std::uint16_t Flags, const std::vector<TBytes>& Attributes, std::uint16_t Usn = 0x0101,
                         std::uint16_t Sequence = 1) {
  TBytes R(1024);
  R[0] = 'F', R[1] = 'I', R[2] = 'L', R[3] = 'E';
  PutLE(R, 4, 48, 2);
  PutLE(R, 6, 3, 2);
  PutLE(R, 16, Sequence, 2);
  PutLE(R, 18, 1, 2);
  PutLE(R, 20, 56, 2);
  PutLE(R, 22, Flags, 2);
  PutLE(R, 28, 1024, 4);
  std::size_t Off = 56;
  for (const TBytes& A : Attributes) {
    std::copy(A.begin(), A.end(), R.begin() + static_cast<std::ptrdiff_t>(Off));
    Off += A.size();
  }
  PutLE(R, Off, 0xFFFFFFFF, 4);
  Off += 8;
  PutLE(R, 24, Off, 4);
  R[50] = R[510], R[51] = R[511], R[52] = R[1022], R[53] = R[1023];
  PutLE(R, 48, Usn, 2);
  PutLE(R, 510, Usn, 2);
  PutLE(R, 1022, Usn, 2);
  return R;
}

// A volume image: boot sector, MFT in one or more runs, a bitmap.
class TTestVolume {
public:
  TTestVolume(std::uint32_t Spc, std::uint64_t Clusters) : FSpc(Spc), FImage(Clusters * Spc * 512), FUsed(Clusters) {
    FImage[3] = 'N', FImage[4] = 'T', FImage[5] = 'F', FImage[6] = 'S';
    PutLE(FImage, 11, 512, 2);
    PutLE(FImage, 13, Spc, 1);
    PutLE(FImage, 40, Clusters * Spc - 1, 8);
    MarkUsed(0, 1);
  }

  std::uint64_t ClusterBytes() const { return std::uint64_t{FSpc} * 512; }
  std::uint64_t Clusters() const { return FUsed.size(); }
  std::span<std::uint8_t> Cluster(std::uint64_t Lcn, std::uint64_t Count = 1) {
    return std::span<std::uint8_t>(FImage).subspan(Lcn * ClusterBytes(), Count * ClusterBytes());
  }
  void MarkUsed(std::uint64_t Lcn, std::uint64_t Count) {
    for (std::uint64_t i = 0; i < Count; ++i) FUsed[Lcn + i] = true;
  }

  // The MFT's runs; the boot sector points at the first.
  void SetMft(const std::vector<TRun>& Runs) {
    FMftRuns = Runs;
    PutLE(FImage, 48, Runs.at(0).Lcn, 8);
    for (const TRun& R : Runs) MarkUsed(R.Lcn, R.Length);
  }
  const std::vector<TRun>& MftRuns() const { return FMftRuns; }
  // $MFTMirr at Lcn: the boot sector points at it, and it holds a copy of
  // the MFT's first four records as they are now.
  void SetMirror(std::uint64_t Lcn) {
    PutLE(FImage, 56, Lcn, 8);
    MarkUsed(Lcn, (4096 + ClusterBytes() - 1) / ClusterBytes());
    for (std::uint64_t Sector = 0; Sector < 8; ++Sector)
      std::copy_n(FImage.begin() + static_cast<std::ptrdiff_t>(MftDataSector(Sector) * 512), 512,
                  FImage.begin() + static_cast<std::ptrdiff_t>((Lcn * FSpc + Sector) * 512));
  }
  // The sector that holds sector Index of the MFT's data.
  std::uint64_t MftDataSector(std::uint64_t Index) const {
    std::uint64_t First = 0;
    for (const TRun& R : FMftRuns) {
      const std::uint64_t Count = R.Length * FSpc;
      if (Index < First + Count) return static_cast<std::uint64_t>(R.Lcn) * FSpc + (Index - First);
      First += Count;
    }
    return ~std::uint64_t{0};
  }
  // Record N is the 1,024 bytes at N * 1,024 of the MFT's data: with
  // clusters of 512 bytes, a run of odd length ends with half a record.
  std::uint64_t RecordSector(std::uint64_t N) const { return MftDataSector(2 * N); }
  void PutRecord(std::uint64_t N, const TBytes& Record) {
    for (std::uint64_t Half = 0; Half < 2; ++Half)
      std::copy_n(Record.begin() + static_cast<std::ptrdiff_t>(Half * 512), 512,
                  FImage.begin() + static_cast<std::ptrdiff_t>(MftDataSector(2 * N + Half) * 512));
  }

  // Records 0 ($MFT, with the given $DATA or the MFT's runs), 5 (the root)
  // and 6 ($Bitmap, one cluster at BitmapLcn).
  void AddSystemRecords(std::uint64_t BitmapLcn, const TBytes& MftData = TBytes()) {
    FBitmapLcn = BitmapLcn;
    MarkUsed(BitmapLcn, 1);
    std::uint64_t MftClusters = 0;
    for (const TRun& R : FMftRuns) MftClusters += R.Length;
    PutRecord(0, MakeRecord(InUse, {StandardInformation(FileTime2020), FileName(5, u"$MFT"),
                                    MftData.empty() ? NonResidentData(FMftRuns, MftClusters * ClusterBytes()) : MftData}));
    PutRecord(5, MakeRecord(InUse | Directory, {StandardInformation(FileTime2020), FileName(5, u".")}));
    PutRecord(6, MakeRecord(InUse, {StandardInformation(FileTime2020), FileName(5, u"$Bitmap"),
                                    NonResidentData({{static_cast<std::int64_t>(BitmapLcn), 1}}, (Clusters() + 7) / 8)}));
  }

  std::string Save(const std::string& Path) {
    if (FBitmapLcn) {
      auto Bits = Cluster(FBitmapLcn);
      for (std::uint64_t c = 0; c < FUsed.size() && c / 8 < Bits.size(); ++c)
        if (FUsed[c]) Bits[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
    }
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(FImage.data()),
                                                static_cast<std::streamsize>(FImage.size()));
    return Path;
  }

  std::vector<std::uint8_t>& Image() { return FImage; }

private:
  std::uint32_t FSpc;
  TBytes FImage;
  std::vector<bool> FUsed;
  std::vector<TRun> FMftRuns;
  std::uint64_t FBitmapLcn = 0;
};

}  // namespace ntfstest
