/*
 * Builds a picture-store entry from raw picture bytes: a head naming the kind and carrying the
 * picture's MD5 digest, then an embedded picture record with the digest again, a tag byte and the
 * bytes.
 */
#include "UEscherGraphToBSE.h"

#include "UTbrMd5.h"
#include "UTbrMessages.h"

namespace {

struct TBlipKind {
  std::uint8_t WinType;
  int Instance;
  std::uint16_t Type;
};

// For each kind, the head's kind byte, the embedded record's instance and its record type;
// TEscherBSERecord::PictureKind maps the same kind bytes back.
TBlipKind KindOf(TXlsImgTypes Kind) {
  switch (Kind) {
    case xli_Emf: return {2, 0x3D4, esc::BlipEMF};
    case xli_Wmf: return {3, 0x216, esc::BlipWMF};
    case xli_Jpeg: return {5, 0x46A, esc::BlipJPEG};
    case xli_Png: return {6, 0x6E0, esc::BlipPNG};
    case xli_Bmp: return {7, 0x7A8, esc::BlipDIB};
    default: return {1, 0, 0xF019};
  }
}

// A bitmap file's device-independent bitmap: what follows its 14-byte file
// header.
TConstBytes BitmapOf(TConstBytes File) {
  if (File.size() >= 14 && File[0] == 'B' && File[1] == 'M') return File.subspan(14);
  return File;
}

}  // namespace

std::unique_ptr<TEscherBSERecord> ConvertGraphicToBSE(TConstBytes Picture, TXlsImgTypes Kind,
                                                      TEscherDwgGroupCache& Group) {
  if (Kind == xli_Emf || Kind == xli_Wmf) throw ETbrError(ErrCantConvertMetafile);
  const TConstBytes Stored = Kind == xli_Bmp ? BitmapOf(Picture) : Picture;
  const TBlipKind K = KindOf(Kind);
  // The embedded picture: digest, tag, the bytes.
  const std::uint64_t BlipSize = 16 + 1 + static_cast<std::uint64_t>(Stored.size());
  const std::uint64_t DataSize = TEscherBSERecord::HeadSize + EscherHeaderSize + BlipSize;
  if (DataSize > 0xFFFFFFFFu) TbrRaise(ErrTooManyEntries, DataSize, 0xFFFFFFFFu);
  // This digest is what TEscherBSERecord::CompareRec compares, so AddEntry finds an equal picture
  // already in the store.
  TMd5Digest Uid = Md5Of(Stored.data(), Stored.size());

  std::vector<std::uint8_t> Data(static_cast<std::size_t>(DataSize), 0);
  Data[0] = K.WinType;
  Data[1] = 4;  // for the Macintosh: a picture this reader does not make
  std::copy(Uid.begin(), Uid.end(), Data.begin() + 2);
  SetWord(Data, 18, 0x00FF);
  SetLongWord(Data, 20, static_cast<std::uint32_t>(BlipSize + EscherHeaderSize));
  std::size_t Pos = TEscherBSERecord::HeadSize;
  // The instance goes in the upper twelve bits of the first header word; the low four stay zero.
  SetWord(Data, Pos, static_cast<std::uint16_t>(K.Instance << 4));
  SetWord(Data, Pos + 2, K.Type);
  SetLongWord(Data, Pos + 4, static_cast<std::uint32_t>(BlipSize));
  Pos += EscherHeaderSize;
  std::copy(Uid.begin(), Uid.end(), Data.begin() + static_cast<std::ptrdiff_t>(Pos));
  Data[Pos + 16] = 0xFF;
  std::copy(Stored.begin(), Stored.end(), Data.begin() + static_cast<std::ptrdiff_t>(Pos + 17));
  return NewEscherRecord<TEscherBSERecord>(TEscherRecordHeader::Make(2, K.WinType, esc::BSE, 0), std::move(Data),
                                           nullptr, TEscherCaches{&Group, nullptr});
}
