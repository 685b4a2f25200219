/*
 * Connects the program's numeric clipboard formats to Qt's MIME-typed clipboard. Writing maps a
 * format to its MIME types through ClipboardMimeTypes, and reading maps each MIME type back
 * through FormatOfMime; named formats get their numbers from RegisterClipboardFormat and
 * ClipboardFormatName. While TClipboard is open (the opens nest, counted in FOpenCount), whatever
 * is set is gathered in FPending, and the outermost Close hands it to the system clipboard.
 * SetAsHandle opens and closes around its own work, so it works alone or inside an outer Open.
 * Reads go straight to the current clipboard contents, and every call finds nothing or does
 * nothing when no QGuiApplication exists.
 */
#include "Clipbrd.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <algorithm>

#include "Classes.h"

namespace {

constexpr char BitmapMime[] = "image/bmp";
constexpr char TextMime[] = "text/plain";
constexpr char Biff8Name[] = "Biff8";
constexpr char Biff8OfficeMime[] = "application/x-openoffice-biff-8;windows_formatname=\"Biff8\"";
constexpr char NamedPrefix[] = "application/x-qt-windows-mime;value=\"";

QClipboard* SystemClipboard() {
  // qobject_cast gives null when there is no application or only a plain QCoreApplication, so
  // QGuiApplication::clipboard is only reached when a GUI application runs.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

const QMimeData* Current() {
  QClipboard* C = SystemClipboard();
  return C ? C->mimeData() : nullptr;
}

// The format a MIME type stands for; 0 for one of nobody here.
TClipboardFormat FormatOfMime(const std::string& Mime) {
  if (Mime == BitmapMime) return CF_BITMAP;
  if (Mime == TextMime) return CF_UNICODETEXT;
  if (Mime == Biff8OfficeMime) return RegisterClipboardFormat(Biff8Name);
  const std::string Prefix = NamedPrefix;
  // The size test requires a name of at least one character between the prefix and the closing
  // quote; for example, the prefix, then GIF Image, then a quote yields the name GIF Image.
  // Registering it gives a name first seen on the clipboard a number of its own.
  if (Mime.size() > Prefix.size() + 1 && Mime.compare(0, Prefix.size(), Prefix) == 0 && Mime.back() == '"')
    return RegisterClipboardFormat(Mime.substr(Prefix.size(), Mime.size() - Prefix.size() - 1));
  // MIME types that map to no format (for example text/html) come back as 0, and Formats skips
  // them.
  return 0;
}

TClipboardData ToData(const QByteArray& Bytes) {
  return TClipboardData(reinterpret_cast<const std::uint8_t*>(Bytes.constData()),
                        reinterpret_cast<const std::uint8_t*>(Bytes.constData()) + Bytes.size());
}

}  // namespace

std::vector<std::string> ClipboardMimeTypes(TClipboardFormat Format) {
  if (Format == CF_BITMAP) return {BitmapMime};
  if (Format == CF_UNICODETEXT) return {TextMime};
  const std::string Name = ClipboardFormatName(Format);
  if (Name.empty()) return {};
  // This first entry is the one FormatOfMime parses back; the aliases after it only widen what
  // other programs can read.
  std::vector<std::string> Types{std::string(NamedPrefix) + Name + "\""};
  if (Name == "GIF Image") Types.push_back("image/gif");
  if (Name == Biff8Name) Types.push_back(Biff8OfficeMime);
  return Types;
}

TClipboard::TClipboard() = default;
TClipboard::~TClipboard() = default;

TClipboard& Clipboard() {
  static TClipboard C;
  return C;
}

void TClipboard::Open() {
  // Only the outermost Open starts a fresh set of data; nested opens add to the same FPending.
  if (FOpenCount++ == 0) FPending = std::make_unique<QMimeData>();
}

void TClipboard::Close() {
  // An unmatched Close is ignored, so the count never goes below zero.
  if (FOpenCount == 0) return;
  if (--FOpenCount > 0) return;
  std::unique_ptr<QMimeData> Data = std::move(FPending);
  // Without a clipboard, Data still owns the gathered set and deletes it at the end of scope.
  if (QClipboard* C = SystemClipboard()) C->setMimeData(Data.release());  // the clipboard owns it now
}

void TClipboard::Clear() {
  if (FOpenCount > 0) {
    // While open, the system clipboard is left alone, because the last Close replaces it anyway;
    // only what was gathered so far is dropped.
    FPending = std::make_unique<QMimeData>();
  } else if (QClipboard* C = SystemClipboard()) {
    C->clear();
  }
}

bool TClipboard::HasFormat(TClipboardFormat Format) const {
  const auto F = Formats();
  return std::find(F.begin(), F.end(), Format) != F.end();
}

std::vector<TClipboardFormat> TClipboard::Formats() const {
  std::vector<TClipboardFormat> Result;
  const QMimeData* Data = Current();
  if (!Data) return Result;
  // One format can appear under several MIME types (Biff8 has two), so each format is added only
  // the first time it is seen, keeping the order Qt lists them in.
  for (const QString& Mime : Data->formats()) {
    const TClipboardFormat F = FormatOfMime(Mime.toStdString());
    if (F && std::find(Result.begin(), Result.end(), F) == Result.end()) Result.push_back(F);
  }
  if (Data->hasText() && std::find(Result.begin(), Result.end(), CF_UNICODETEXT) == Result.end())
    Result.push_back(CF_UNICODETEXT);
  // A picture another program placed is offered as a bitmap.
  if (Data->hasImage() && std::find(Result.begin(), Result.end(), CF_BITMAP) == Result.end())
    Result.push_back(CF_BITMAP);
  return Result;
}

TClipboardData TClipboard::GetAsHandle(TClipboardFormat Format) const {
  const QMimeData* Data = Current();
  if (!Data) return {};
  // The text is returned as UTF-8 bytes, the same encoding SetAsHandle expects.
  if (Format == CF_UNICODETEXT) return Data->hasText() ? ToData(Data->text().toUtf8()) : TClipboardData();
  // The format's own type is tried first, then its aliases; for Biff8 that is the prefixed type,
  // then the office type.
  for (const std::string& Mime : ClipboardMimeTypes(Format)) {
    const QString Type = QString::fromStdString(Mime);
    if (Data->hasFormat(Type)) return ToData(Data->data(Type));
  }
  // If no image/bmp bytes are present but some image is, the image is converted to BMP bytes.
  if (Format == CF_BITMAP && Data->hasImage()) {
    // Written as a BMP file by the toolkit's own bitmap.
    TBitmap Bitmap;
    Bitmap.LoadFromImage(qvariant_cast<QImage>(Data->imageData()));
    TMemoryStream Stream;
    Bitmap.SaveToStream(Stream);
    return Stream.Bytes();
  }
  return {};
}

bool TClipboard::SetAsHandle(TClipboardFormat Format, const TClipboardData& Data) {
  const auto Types = ClipboardMimeTypes(Format);
  // This check comes before Open, so a refused call gathers nothing.
  if (Types.empty() || !SystemClipboard()) return false;
  // Outside an Open, this pair replaces the clipboard at once; inside one, the data only joins the
  // gathered set.
  Open();
  const QByteArray Bytes(reinterpret_cast<const char*>(Data.data()), static_cast<qsizetype>(Data.size()));
  if (Format == CF_UNICODETEXT)
    FPending->setText(QString::fromUtf8(Bytes));  // offered in every text encoding the platform knows
  else
    for (const std::string& Mime : Types) FPending->setData(QString::fromStdString(Mime), Bytes);
  // The bitmap bytes are also decoded into an image, so programs that only read pictures can paste
  // it.
  if (Format == CF_BITMAP) {
    TBitmap Bitmap;
    TMemoryStream Stream;
    Stream.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
    Stream.SetPosition(0);
    try {
      Bitmap.LoadFromStream(Stream);
      FPending->setImageData(Bitmap.ToImage());
    } catch (const std::exception&) {
      // Bytes that are no bitmap stay under their own type only.
    }
  }
  Close();
  return true;
}

void TClipboard::Assign(TGraphic& Graphic) {
  Open();
  // TClose runs Close even when SaveToClipboardFormat throws, so FOpenCount stays balanced.
  struct TClose {
    TClipboard& C;
    ~TClose() { C.Close(); }
  } Closing{*this};
  // Clear runs while the clipboard is open, so it drops the gathered data rather than the system
  // clipboard's contents.
  Clear();
  TClipboardFormat Format = 0;
  TClipboardData Data;
  TPalette Palette;
  Graphic.SaveToClipboardFormat(Format, Data, Palette);
  // A format of 0 or empty data adds nothing more; anything the graphic placed itself through
  // Clipboard() is kept.
  if (Format != 0 && !Data.empty()) SetAsHandle(Format, Data);
}

void TClipboard::Assign(const TPicture& Picture) {
  if (Picture.Graphic()) {
    Assign(*Picture.Graphic());
  } else {
    // Open, Clear and Close together place an empty set, which empties the clipboard unless an
    // outer Open is still gathering.
    Open();
    Clear();
    Close();
  }
}

bool TClipboard::AssignTo(TPicture& Picture) const {
  // Formats are tried in clipboard order. An exception from LoadFromClipboardFormat passes to the
  // caller rather than moving on to the next format.
  for (TClipboardFormat Format : Formats()) {
    if (!TPicture::SupportsClipboardFormat(Format)) continue;
    Picture.LoadFromClipboardFormat(Format, GetAsHandle(Format), TPalette());
    return true;
  }
  return false;
}
