// Building PNG files byte by byte, and reading them back, for the PNG tests.
#pragma once

#include <zlib.h>

#include <QCryptographicHash>
#include <QImage>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Classes.h"
#include "PNGImage.h"

namespace pngtest {

using TBytes = std::vector<std::uint8_t>;

// Appends V most significant byte first, the order PNG uses for lengths, sizes and CRCs; for
// example 0x0102 gives 00 00 01 02.
inline void PutBE32(TBytes& B, std::uint32_t V) {
  for (int i = 3; i >= 0; --i) B.push_back(static_cast<std::uint8_t>(V >> (8 * i)));
}

// One chunk with its length, name and CRC (a wrong CRC when asked).
inline TBytes Chunk(const std::string& Name, const TBytes& Data, bool BadCrc = false) {
  TBytes B;
  PutBE32(B, static_cast<std::uint32_t>(Data.size()));
  B.insert(B.end(), Name.begin(), Name.end());
  B.insert(B.end(), Data.begin(), Data.end());
  // The CRC covers the four name bytes and the data but not the length field, and the data step is
  // skipped for an empty chunk; Name must hold at least four characters, since four bytes are
  // read.
  uLong Crc = crc32(0, reinterpret_cast<const Bytef*>(Name.data()), 4);
  if (!Data.empty()) Crc = crc32(Crc, Data.data(), static_cast<uInt>(Data.size()));
  // A bad CRC differs from the right one only in its lowest bit.
  PutBE32(B, static_cast<std::uint32_t>(Crc) ^ (BadCrc ? 1u : 0u));
  return B;
}

// Interlace comes before Compression and Filter among the parameters, but the 13 data bytes keep
// the IHDR order: width, height, depth, colour type, compression, filter, interlace.
inline TBytes Header(std::uint32_t W, std::uint32_t H, int Depth, int ColorType, int Interlace = 0,
                     int Compression = 0, int Filter = 0) {
  TBytes D;
  PutBE32(D, W);
  PutBE32(D, H);
  D.push_back(static_cast<std::uint8_t>(Depth));
  D.push_back(static_cast<std::uint8_t>(ColorType));
  D.push_back(static_cast<std::uint8_t>(Compression));
  D.push_back(static_cast<std::uint8_t>(Filter));
  D.push_back(static_cast<std::uint8_t>(Interlace));
  return Chunk("IHDR", D);
}

inline TBytes Deflate(const TBytes& Raw, int Level = 9) {
  // compress2 writes a zlib stream with its header and Adler-32, the form IDAT data takes; the
  // buffer starts at compressBound and is cut to the size actually written.
  uLongf Size = compressBound(static_cast<uLong>(Raw.size()));
  TBytes Out(Size);
  compress2(Out.data(), &Size, Raw.data(), static_cast<uLong>(Raw.size()), Level);
  Out.resize(Size);
  return Out;
}

inline TBytes Inflate(const TBytes& Packed, std::size_t Expected) {
  // The buffer is one byte larger than Expected, so a stream that inflates to more than Expected
  // gives a size the caller can tell apart from Expected.
  TBytes Out(Expected + 1);
  uLongf Size = static_cast<uLongf>(Out.size());
  uncompress(Out.data(), &Size, Packed.data(), static_cast<uLong>(Packed.size()));
  Out.resize(Size);
  return Out;
}

// A file of the given chunks after the signature.
inline TBytes File(std::initializer_list<TBytes> Chunks) {
  // The eight signature bytes come first, then the chunks exactly as given, so order and a closing
  // IEND are up to the caller.
  TBytes B = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const auto& C : Chunks) B.insert(B.end(), C.begin(), C.end());
  return B;
}

// IEND has no data, so its CRC covers only the name.
inline TBytes End() { return Chunk("IEND", {}); }

struct TChunkInfo {
  std::string Name;
  TBytes Data;
};
// The chunks of a file (no checks).
inline std::vector<TChunkInfo> Chunks(const TBytes& File) {
  std::vector<TChunkInfo> Out;
  // Walking starts past the eight-byte signature; each chunk takes 12 bytes plus its length, and
  // the walk ends at the first chunk whose length runs past the end, without reading any CRC.
  std::size_t Pos = 8;
  while (Pos + 12 <= File.size()) {
    std::uint32_t L = std::uint32_t(File[Pos]) << 24 | File[Pos + 1] << 16 | File[Pos + 2] << 8 | File[Pos + 3];
    if (Pos + 12 + L > File.size()) break;
    Out.push_back({std::string(File.begin() + Pos + 4, File.begin() + Pos + 8),
                   TBytes(File.begin() + Pos + 8, File.begin() + Pos + 8 + L)});
    Pos += 12 + L;
  }
  return Out;
}

inline TBytes ReadFile(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  // A file that cannot be opened gives an empty vector.
  return TBytes(std::istreambuf_iterator<char>(F), {});
}

inline void Load(TPNGObject& Png, const TBytes& Bytes) {
  TMemoryStream S;
  if (!Bytes.empty()) S.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  // SetPosition(0) makes LoadFromStream start at the first byte written.
  S.SetPosition(0);
  Png.LoadFromStream(S);
}

inline TBytes Save(TPNGObject& Png) {
  TMemoryStream S;
  Png.SaveToStream(S);
  return S.Bytes();
}

// SHA-256 of an image's pixels as R, G, B, A bytes, row by row.
inline std::string RgbaHash(const QImage& Image) {
  // Converting to RGBA8888 makes the hash the same whatever the source format, and only width*4
  // bytes of each row are hashed, so row padding is left out.
  QImage I = Image.convertToFormat(QImage::Format_RGBA8888);
  QCryptographicHash H(QCryptographicHash::Sha256);
  for (int Y = 0; Y < I.height(); ++Y)
    H.addData(QByteArrayView(reinterpret_cast<const char*>(I.constScanLine(Y)), I.width() * 4));
  return H.result().toHex().toStdString();
}

inline std::string BytesHash(const TBytes& B) {
  // The hash is of the raw bytes, written as lowercase hex.
  return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(B.data()), qsizetype(B.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

}  // namespace pngtest
