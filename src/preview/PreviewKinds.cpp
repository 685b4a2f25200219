/*
 * Maps a file's extension to a preview kind through a fixed table, routes each kind to a viewer,
 * and reads stream data for the hex, text and whole-file viewers within their byte limits.
 * ReadHead rewinds to the start before reading, while ReadWholePreview reads on from the stream's
 * current position. SplitTextLines turns decoded text into the text viewer's lines. TTempCopy
 * removes the file named by TempCopyName when it goes out of scope.
 */
#include "PreviewKinds.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <system_error>

#include "CodePage.h"
#include "SysUtils.h"

namespace {

struct TKindOf {
  const char* Ext;
  std::uint8_t Kind;
};

// Upper-case extensions without their dot, matched after GetPreviewKind upper-cases and strips the
// dot: "photo.jpeg" gives "JPEG", which gives pkPicture.
constexpr TKindOf KindTable[] = {
    {"TXT", pkText},       {"INI", pkText},        {"INF", pkText},       {"LOG", pkText},
    {"BAT", pkText},       {"GIF", pkGifPng},      {"PNG", pkGifPng},     {"XLS", pkSpreadsheet},
    {"CSV", pkSpreadsheet}, {"DOC", pkWord},       {"PPT", pkProperties}, {"BMP", pkPicture},
    {"JPG", pkPicture},    {"JPEG", pkPicture},    {"ICO", pkPicture},    {"EMF", pkPicture},
    {"WMF", pkPicture},
};

constexpr const char* TempBaseName = "JDKLSOES_482429423233_238923";

// Reads the stream's first Count bytes from its start.
std::vector<std::uint8_t> ReadHead(TStream& Stream, std::int64_t Count) {
  Stream.SetPosition(0);
  // A negative count gives an empty vector, and ReadBuffer is skipped for zero bytes.
  std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(std::max<std::int64_t>(Count, 0)));
  if (!Bytes.empty()) Stream.ReadBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  return Bytes;
}

}  // namespace

std::uint8_t GetPreviewKind(const std::string& Name, const std::string& Ext) {
  std::string E = UpperCase(Ext.empty() ? ExtractFileExt(Name) : Ext);
  // ".txt" and "txt" both become "TXT" here.
  if (!E.empty() && E.front() == '.') E.erase(0, 1);
  for (const auto& K : KindTable)
    if (E == K.Ext) return K.Kind;
  // An empty or unlisted extension falls through to the hex viewer.
  return pkHex;
}

bool PreviewNeedsFile(std::uint8_t Kind) { return Kind == pkWord || Kind == pkProperties || Kind == pkPicture; }

std::uint8_t PreviewRoute(std::uint8_t Kind) {
  switch (Kind) {
    case pkText:
    case pkWord:
    case pkProperties:
    case pkPicture:
    case pkGifPng:
    case pkSpreadsheet:
      return Kind;
    default:
      return pkHex;
  }
}

std::string TempCopyName(const std::string& TempFolder, const std::string& Ext) {
  return TempFolder + TempBaseName + Ext;
}

TTempCopy::~TTempCopy() {
  if (FPath.empty()) return;
  std::error_code Error;
  // The error_code overload keeps a missing file or a failed removal from raising inside a
  // destructor.
  std::filesystem::remove(FPath, Error);  // a link itself, never what it points to
}

std::vector<std::uint8_t> ReadHexPreview(TStream& Stream) {
  return ReadHead(Stream, std::min(Stream.Size(), HexPreviewLimit));
}

TTextPreview ReadTextPreview(TStream& Stream) {
  const std::int64_t Size = Stream.Size();
  TTextPreview Result;
  const std::vector<std::uint8_t> Bytes = ReadHead(Stream, std::min(Size, TextPreviewLimit));
  // Cut is judged by the full size: a stream of exactly 32000 bytes is not cut, one of 32001 is.
  Result.Cut = Size > TextPreviewLimit;
  Result.Lines = SplitTextLines(TextFileToUtf8(Bytes, Result.Cut));
  if (Result.Cut) Result.Lines.emplace_back(TextCutNotice);
  return Result;
}

bool ReadWholePreview(TStream& Stream, std::int64_t Limit, TMemoryStream& Bytes) {
  const std::int64_t Left = Stream.Size() - Stream.Position();
  // A stream of 100 bytes already at position 100 leaves 0, so it gives false.
  if (Left <= 0 || Left > Limit) return false;
  Bytes.CopyFrom(Stream, Left);
  Bytes.SetPosition(0);
  return true;
}

std::vector<std::string> SplitTextLines(std::string_view Text) {
  std::vector<std::string> Lines;
  std::size_t Pos = 0;
  while (Pos < Text.size()) {
    const std::size_t End = Text.find_first_of("\r\n", Pos);
    if (End == std::string_view::npos) {
      Lines.emplace_back(Text.substr(Pos));
      break;
    }
    Lines.emplace_back(Text.substr(Pos, End - Pos));
    // From "a\r\nb\n" the two steps below consume CR LF as one break, giving "a" and "b"; the loop
    // then ends at the text's size, so no empty last line follows.
    Pos = End;
    if (Text[Pos] == '\r') ++Pos;
    if (Pos < Text.size() && Text[Pos] == '\n') ++Pos;
  }
  return Lines;
}
