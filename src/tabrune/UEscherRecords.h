// The Escher record tree of a workbook's drawings. The drawing group (the
// picture store and the drawing-group data) and each sheet's drawing (its
// shapes) are stored as trees of Escher records inside the data of BIFF
// records; a container loads its children from the BIFF record data as it
// arrives, so a tree grows across MSODRAWING records, their CONTINUE records
// and the OBJ and TXO records between them.
//
// Escher record header (8 bytes): u16 version (low 4 bits) and instance
// (high 12 bits), u16 type, u32 length of the data that follows. Version 15
// marks a container.
//
// Everything read is checked: a record's length against what its parent
// has left and against the bytes the stream can still deliver, nesting
// depth, the fixed sizes of the records that are interpreted, picture-store
// indexes and shape-name offsets. A failure raises ETbrError and ends the
// load; the part of the tree built so far is freed with its owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "UTbrBaseUtils.h"
#include "UXlsBaseRecords.h"
#include "UXlsBaseSection.h"

// Escher record types.
namespace esc {
inline constexpr std::uint16_t DggContainer = 0xF000;
inline constexpr std::uint16_t BStoreContainer = 0xF001;
inline constexpr std::uint16_t DgContainer = 0xF002;
inline constexpr std::uint16_t SpgrContainer = 0xF003;
inline constexpr std::uint16_t SpContainer = 0xF004;
inline constexpr std::uint16_t SolverContainer = 0xF005;
inline constexpr std::uint16_t Dgg = 0xF006;
inline constexpr std::uint16_t BSE = 0xF007;
inline constexpr std::uint16_t Dg = 0xF008;
inline constexpr std::uint16_t Spgr = 0xF009;
inline constexpr std::uint16_t Sp = 0xF00A;
inline constexpr std::uint16_t OPT = 0xF00B;
inline constexpr std::uint16_t ClientTextbox = 0xF00D;
inline constexpr std::uint16_t ClientAnchor = 0xF010;
inline constexpr std::uint16_t ClientData = 0xF011;
inline constexpr std::uint16_t ConnectorRule = 0xF012;
inline constexpr std::uint16_t AlignRule = 0xF013;
inline constexpr std::uint16_t ArcRule = 0xF014;
inline constexpr std::uint16_t CalloutRule = 0xF017;
inline constexpr std::uint16_t SplitMenuColors = 0xF11E;
// Embedded pictures (blips) inside a picture entry.
inline constexpr std::uint16_t BlipEMF = 0xF01A;
inline constexpr std::uint16_t BlipWMF = 0xF01B;
inline constexpr std::uint16_t BlipPICT = 0xF01C;
inline constexpr std::uint16_t BlipJPEG = 0xF01D;
inline constexpr std::uint16_t BlipPNG = 0xF01E;
inline constexpr std::uint16_t BlipDIB = 0xF01F;

inline constexpr int ContainerVersion = 0xF;
// Containers nest no deeper than this (group shapes inside group shapes).
inline constexpr int MaxDepth = 64;
// Shape property ids (without the two flag bits) and flags.
inline constexpr std::uint16_t PropShapeName = 0x0380;
inline constexpr std::uint16_t PropBlipName = 0x0105;
inline constexpr std::uint16_t PropIsBlip = 0x4000;
inline constexpr std::uint16_t PropIsComplex = 0x8000;
}  // namespace esc

// The client object of a shape: the OBJ or TXO record (with what belongs to
// it) that follows the shape's client-data or client-text-box record in the
// workbook stream. What the drawing asks of it beyond the base's operations:
class TDrawingClientData : public TBaseClientData {
public:
  // The record the object did not take (drawing data that went on in
  // CONTINUE records after it), from whose start the drawing goes on
  // loading; nullptr when there is none. The object keeps owning it.
  virtual const TBaseRecord* RemainingRecord() const { return nullptr; }
  // The text of a text object (notes); empty for other objects.
  virtual std::u16string GetText() const { return {}; }
  virtual void SetText(std::u16string_view Text) {}
};

// Makes a drawing's client objects: empty ones that load the record after a
// shape, and new ones for the shapes the program adds. The sheet that owns
// the drawing gives the maker it uses; the maker outlives the drawing.
class TClientDataClasses {
public:
  virtual ~TClientDataClasses() = default;
  // An empty object that reads a record of RecordId (OBJ or TXO), or nullptr
  // when no class reads such records.
  virtual std::unique_ptr<TDrawingClientData> Create(std::uint16_t RecordId) const = 0;
  // A new picture object and a new note object (OBJ, object id 1: the
  // drawing gives them their ids), and a new text object (TXO).
  virtual std::unique_ptr<TDrawingClientData> NewPictureObject() const = 0;
  virtual std::unique_ptr<TDrawingClientData> NewNoteObject() const = 0;
  virtual std::unique_ptr<TDrawingClientData> NewTextObject(std::u16string_view Text) const = 0;
};

// Picture kinds, in this order.
enum TXlsImgTypes { xli_Emf, xli_Wmf, xli_Jpeg, xli_Png, xli_Bmp, xli_Unknown };

struct TEscherRecordHeader {
  std::uint16_t Pre = 0;  // version and instance
  std::uint16_t Id = 0;   // record type
  std::uint32_t Size = 0;

  int Version() const { return Pre & 0xF; }
  int Instance() const { return Pre >> 4; }
  bool IsContainer() const { return Version() == esc::ContainerVersion; }
  static TEscherRecordHeader Make(int Version, int Instance, std::uint16_t Id, std::uint32_t Size) {
    return {static_cast<std::uint16_t>((Version & 0xF) | (Instance << 4)), Id, Size};
  }
};
inline constexpr std::size_t EscherHeaderSize = 8;

class TEscherRecord;
class TEscherContainerRecord;
class TEscherBStoreRecord;
class TEscherDggRecord;
class TEscherDgRecord;
class TEscherSolverContainerRecord;
class TEscherSpgrContainerRecord;
class TEscherSpContainerRecord;
class TEscherSPRecord;
class TEscherOPTRecord;
class TEscherClientAnchorRecord;
class TEscherClientDataRecord;
class TEscherBSERecord;

// Reads the data of a BIFF record and its CONTINUE chain from a position;
// StreamLeft is how many bytes the stream holds after the chain (a bound
// for the lengths that records may claim).
class TEscherReader {
public:
  TEscherReader(const TBaseRecord* Record, std::size_t Position, std::int64_t StreamLeft);
  // Goes on with another record from its start.
  void Restart(const TBaseRecord* Record, std::int64_t StreamLeft);

  const TBaseRecord* Record() const { return FRecord; }
  std::size_t Position() const { return FPosition; }
  // True when the chain is used up.
  bool AtEnd();
  // Bytes left in the chain, and those plus the stream's.
  std::int64_t Available() const;
  std::int64_t Limit() const { return Available() + FStreamLeft; }
  // Copies Count bytes, across the chain's links; fewer left: "Error loading Escher record".
  void Read(void* Dest, std::size_t Count);
  // Copies what the chain holds, at most Max bytes; the result is the count.
  std::size_t ReadSome(std::uint8_t* Dest, std::size_t Max);
  TEscherRecordHeader ReadHeader();

private:
  const TBaseRecord* FRecord;
  std::size_t FPosition;
  std::int64_t FStreamLeft;
};

// Writes an Escher tree as the data of BIFF records of one id, cut into
// records of at most 8,224 data bytes; a client object's own records go
// between them right after its client-data record. Without a stream it
// only counts the bytes it would write.
class TEscherWriter {
public:
  TEscherWriter(TStream* Stream, std::uint16_t BiffId) : FStream(Stream), FBiffId(BiffId) {}
  void Write(const void* Data, std::size_t Count);
  void WriteHeader(const TEscherRecordHeader& Header);
  // Ends the BIFF record being filled and writes the client object.
  void WriteClientData(const TBaseClientData& Data);
  // Ends the last BIFF record.
  void Finish();
  // The bytes written (or counted), BIFF headers included.
  std::int64_t Total() const { return FTotal; }

private:
  void Flush();
  TStream* FStream;
  std::uint16_t FBiffId;
  std::vector<std::uint8_t> FPending;
  std::size_t FPendingCount = 0;
  std::int64_t FTotal = 0;
};

// A list of records that a cache indexes without owning them.
template <class T>
class TEscherRecordCache {
public:
  std::size_t Count() const { return FList.size(); }
  T* Items(std::size_t Index) const;
  void Add(T* Record) {
    FList.push_back(Record);
    FSorted = false;
  }
  // Never fails (records leave from their destructors).
  void Remove(const T* Record) noexcept;
  int IndexOf(const T* Record) const;
  void Clear() noexcept { FList.clear(); }

protected:
  std::vector<T*> FList;
  bool FSorted = true;
};

using TEscherAnchorCache = TEscherRecordCache<TEscherClientAnchorRecord>;
// The shapes, sorted by shape id on the next search after an addition.
class TEscherShapeCache : public TEscherRecordCache<TEscherSPRecord> {
public:
  TEscherSPRecord* Find(std::uint32_t ShapeId);
};
// The client-data records, searched by their objects' ids.
class TEscherObjCache : public TEscherRecordCache<TEscherClientDataRecord> {
public:
  TEscherClientDataRecord* Find(int ObjId) const;
};
// Shape properties that refer to pictures, in the order they were loaded
// or added: these are the sheet's pictures.
using TEscherOPTCache = TEscherRecordCache<TEscherOPTRecord>;

// The workbook's picture store and drawing-group data.
struct TEscherDwgGroupCache {
  TEscherBStoreRecord* BStore = nullptr;
  TEscherDggRecord* Dgg = nullptr;
};

// One sheet's drawing: its records by kind.
struct TEscherDwgCache {
  // Set while the whole drawing is freed: records then leave the caches alone.
  bool Destroying = false;
  int MaxObjId = 0;
  TEscherDgRecord* Dg = nullptr;
  TEscherSolverContainerRecord* Solver = nullptr;
  TEscherSpgrContainerRecord* Patriarch = nullptr;
  TEscherAnchorCache Anchor;
  TEscherShapeCache Shape;
  TEscherObjCache Obj;
  TEscherOPTCache Blip;
};

struct TEscherCaches {
  TEscherDwgGroupCache* Group = nullptr;
  TEscherDwgCache* Dwg = nullptr;  // nullptr in the drawing group's tree
};

// Where a shape is anchored: flags (0 move and size with cells, 2 move
// only, 1 and 3 neither), then first column, its offset, first row, its
// offset, last column, offset, last row, offset.
struct TClientAnchor {
  std::uint16_t Flag = 0;
  std::uint16_t Col1 = 0, Dx1 = 0, Row1 = 0, Dy1 = 0;
  std::uint16_t Col2 = 0, Dx2 = 0, Row2 = 0, Dy2 = 0;
  bool operator==(const TClientAnchor&) const = default;
};
inline constexpr std::size_t ClientAnchorSize = 18;

class TEscherRecord {
public:
  virtual ~TEscherRecord();
  TEscherRecord& operator=(const TEscherRecord&) = delete;

  const TEscherRecordHeader& Header() const { return FHeader; }
  int Version() const { return FHeader.Version(); }
  int Instance() const { return FHeader.Instance(); }
  std::uint16_t Type() const { return FHeader.Id; }
  std::uint32_t DataSize() const { return FHeader.Size; }
  TEscherContainerRecord* Parent() const { return FParent; }
  const TEscherCaches& Caches() const { return FCaches; }

  // A copy of the record (and its subtree) for NewParent in another (or the
  // same) drawing, registered in Caches.
  std::unique_ptr<TEscherRecord> CopyTo(TEscherContainerRecord* NewParent, const TEscherCaches& Caches) const;
  // Registers the record where its kind is kept (after it is made).
  virtual void AfterCreate() {}
  virtual void Load(TEscherReader& Reader) = 0;
  // Called once the record has loaded whole.
  virtual void AfterLoad() {}
  // Only a loaded record is written ("Escher record is not fully loaded").
  virtual void SaveToStream(TEscherWriter& Writer) const;
  virtual std::int64_t TotalSize() const { return EscherHeaderSize + static_cast<std::int64_t>(FHeader.Size); }
  bool Loaded() const;
  virtual bool WaitingClientData() const { return false; }
  virtual void AssignClientData(std::unique_ptr<TDrawingClientData> Data);
  // Moves anchors for inserted (Count < 0: deleted) rows and columns.
  virtual void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                        const TSheetInfo& SheetInfo) {}
  virtual void ArrangeCopyRowsAndCols(int RowOffset, int ColOffset) {}
  // The record that the last CopyTo made of this one (for records that
  // refer to others), cleared after a copy.
  TEscherRecord* CopiedTo() const { return FCopiedTo; }
  virtual void ClearCopiedTo() { FCopiedTo = nullptr; }
  // The first child of the given type (none for data records).
  virtual TEscherRecord* FindRec(std::uint16_t RecType) const { return nullptr; }
  // Order for sorted lists: -1, 0 or 1.
  virtual int CompareRec(const TEscherRecord& Other) const;

  std::uint32_t LoadedCount() const { return FLoaded; }

protected:
  TEscherRecord(const TEscherRecordHeader& Header, TEscherContainerRecord* Parent, const TEscherCaches& Caches);
  // Copies the header and the loaded count, not the place in a tree.
  TEscherRecord(const TEscherRecord& Other);
  virtual std::unique_ptr<TEscherRecord> CloneSelf() const = 0;
  // Copies what the record holds beyond its data (children, client objects).
  virtual void AfterCopy(const TEscherRecord& Source) {}
  void AddLoaded(std::int64_t Count);
  void SetDataSize(std::uint32_t Size) { FHeader.Size = Size; }
  void SetInstance(int Instance) { FHeader.Pre = static_cast<std::uint16_t>((FHeader.Pre & 0xF) | (Instance << 4)); }
  void SetLoadedCount(std::uint32_t Count) { FLoaded = Count; }
  TEscherDwgCache* Dwg() const { return FCaches.Dwg; }
  TEscherDwgGroupCache* Group() const { return FCaches.Group; }

private:
  friend class TEscherContainerRecord;
  TEscherRecordHeader FHeader;
  TEscherContainerRecord* FParent = nullptr;
  TEscherCaches FCaches;
  std::uint32_t FLoaded = 0;
  mutable TEscherRecord* FCopiedTo = nullptr;
};

#define TBR_ESCHER_CLONE(Class) \
  std::unique_ptr<TEscherRecord> CloneSelf() const override { return std::unique_ptr<TEscherRecord>(new Class(*this)); }

// A new record of class T (made from Args) registered where its kind is kept.
template <class T, class... A>
std::unique_ptr<T> NewEscherRecord(A&&... Args) {
  auto Record = std::make_unique<T>(std::forward<A>(Args)...);
  Record->AfterCreate();
  return Record;
}

// Makes the record class that a header selects and registers it.
std::unique_ptr<TEscherRecord> CreateEscherRecord(const TEscherRecordHeader& Header, TEscherContainerRecord* Parent,
                                                  const TEscherCaches& Caches);

class TEscherDataRecord : public TEscherRecord {
public:
  // A record to be loaded: data of the header's length, none of it loaded
  // yet. Less data than MinSize: "Error loading Escher record".
  TEscherDataRecord(const TEscherRecordHeader& Header, TEscherContainerRecord* Parent, const TEscherCaches& Caches,
                    std::uint32_t MinSize = 0);
  // A loaded record with the given data (its length becomes the header's).
  TEscherDataRecord(const TEscherRecordHeader& Header, std::vector<std::uint8_t> Data, TEscherContainerRecord* Parent,
                    const TEscherCaches& Caches, std::uint32_t MinSize = 0);
  TBR_ESCHER_CLONE(TEscherDataRecord)
  void Load(TEscherReader& Reader) override;
  void SaveToStream(TEscherWriter& Writer) const override;
  int CompareRec(const TEscherRecord& Other) const override;
  TConstBytes Data() const { return FData; }

protected:
  TEscherDataRecord(const TEscherDataRecord& Other) = default;
  TMutableBytes MutableData() { return FData; }
  std::uint16_t Word(std::size_t Offset) const { return ::GetWord(FData, Offset); }
  std::uint32_t LongWord(std::size_t Offset) const { return ::GetLongWord(FData, Offset); }
  void WriteOwnData(TEscherWriter& Writer, TConstBytes Data) const;

private:
  std::vector<std::uint8_t> FData;
};

class TEscherContainerRecord : public TEscherRecord {
public:
  TEscherContainerRecord(const TEscherRecordHeader& Header, TEscherContainerRecord* Parent, const TEscherCaches& Caches);
  ~TEscherContainerRecord() override;
  TBR_ESCHER_CLONE(TEscherContainerRecord)

  void Load(TEscherReader& Reader) override;
  void SaveToStream(TEscherWriter& Writer) const override;
  bool WaitingClientData() const override;
  void AssignClientData(std::unique_ptr<TDrawingClientData> Data) override;
  void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                const TSheetInfo& SheetInfo) override;
  void ArrangeCopyRowsAndCols(int RowOffset, int ColOffset) override;
  void ClearCopiedTo() override;
  TEscherRecord* FindRec(std::uint16_t RecType) const override;

  std::size_t Count() const { return FChildren.size(); }
  TEscherRecord* Items(std::size_t Index) const;
  int IndexOf(const TEscherRecord* Record) const;
  // How deep the container lies (the root is 1).
  int Depth() const;

  // Editing a loaded tree: the lengths of this container and of every
  // container above it follow. A child added must be loaded and made for
  // this container or for none (it is then adopted); build a new subtree
  // whole before adding it.
  void AddChild(std::unique_ptr<TEscherRecord> Child);
  void InsertChild(std::size_t Index, std::unique_ptr<TEscherRecord> Child);
  // Frees the child (and its subtree).
  void DeleteChild(std::size_t Index);
  // Takes the child out and hands it over.
  std::unique_ptr<TEscherRecord> ExtractChild(std::size_t Index);
  // Tells the containers above that a child's length changed by Delta.
  void ChildSizeChanged(std::int64_t Delta);

protected:
  TEscherContainerRecord(const TEscherContainerRecord& Other) : TEscherRecord(Other) {}
  void AfterCopy(const TEscherRecord& Source) override;
  void ClearChildren() noexcept;

private:
  std::vector<std::unique_ptr<TEscherRecord>> FChildren;
};

class TEscherBStoreRecord : public TEscherContainerRecord {
public:
  using TEscherContainerRecord::TEscherContainerRecord;
  ~TEscherBStoreRecord() override;
  TBR_ESCHER_CLONE(TEscherBStoreRecord)
  void AfterCreate() override;
  // The picture entry of a 1-based store index (as shape properties give it).
  TEscherBSERecord* Entry(std::uint32_t Index) const;
  // Adds the entry, or finds an equal one and lets the new one go. The
  // result is the entry kept; whoever refers to it adds its reference.
  TEscherBSERecord* AddEntry(std::unique_ptr<TEscherBSERecord> Entry);
  // Takes an entry out of the store (its last reference went away). It is
  // kept until the store goes, so that nothing that still points to it
  // (a shape whose stored count was too low) is left dangling.
  void RemoveEntry(TEscherBSERecord* Entry);

protected:
  TEscherBStoreRecord(const TEscherBStoreRecord& Other) : TEscherContainerRecord(Other) {}

private:
  std::vector<std::unique_ptr<TEscherRecord>> FRemoved;
};

class TEscherSpgrContainerRecord : public TEscherContainerRecord {
public:
  using TEscherContainerRecord::TEscherContainerRecord;
  ~TEscherSpgrContainerRecord() override;
  TBR_ESCHER_CLONE(TEscherSpgrContainerRecord)
  void AfterCreate() override;

protected:
  TEscherSpgrContainerRecord(const TEscherSpgrContainerRecord& Other) = default;
};

class TEscherSpContainerRecord : public TEscherContainerRecord {
public:
  using TEscherContainerRecord::TEscherContainerRecord;
  TBR_ESCHER_CLONE(TEscherSpContainerRecord)
  // Its shape, shape properties and anchor, or nullptr.
  TEscherSPRecord* SP() const;
  TEscherOPTRecord* OPT() const;
  TEscherClientAnchorRecord* ClientAnchor() const;
  TEscherClientDataRecord* ClientData() const;

protected:
  TEscherSpContainerRecord(const TEscherSpContainerRecord& Other) = default;
};

class TEscherSolverContainerRecord : public TEscherContainerRecord {
public:
  using TEscherContainerRecord::TEscherContainerRecord;
  ~TEscherSolverContainerRecord() override;
  TBR_ESCHER_CLONE(TEscherSolverContainerRecord)
  void AfterCreate() override;

protected:
  TEscherSolverContainerRecord(const TEscherSolverContainerRecord& Other) = default;
};

// Drawing-group data: u32 largest shape id, u32 id clusters + 1, u32 shapes
// saved, u32 drawings saved, then the clusters.
class TEscherDggRecord : public TEscherDataRecord {
public:
  TEscherDggRecord(const TEscherRecordHeader& H, TEscherContainerRecord* P, const TEscherCaches& C)
      : TEscherDataRecord(H, P, C, 16) {}
  TEscherDggRecord(const TEscherRecordHeader& H, std::vector<std::uint8_t> D, TEscherContainerRecord* P,
      const TEscherCaches& C)
      : TEscherDataRecord(H, std::move(D), P, C, 16) {}
  ~TEscherDggRecord() override;
  TBR_ESCHER_CLONE(TEscherDggRecord)
  void AfterCreate() override;
  std::uint32_t DrawingsSaved() const { return LongWord(12); }
  void AddDrawing();

protected:
  TEscherDggRecord(const TEscherDggRecord& Other) = default;
};

// A sheet's drawing data: u32 shape count, u32 last shape id.
class TEscherDgRecord : public TEscherDataRecord {
public:
  TEscherDgRecord(const TEscherRecordHeader& H, TEscherContainerRecord* P, const TEscherCaches& C)
      : TEscherDataRecord(H, P, C, 8) {}
  TEscherDgRecord(const TEscherRecordHeader& H, std::vector<std::uint8_t> D, TEscherContainerRecord* P,
      const TEscherCaches& C)
      : TEscherDataRecord(H, std::move(D), P, C, 8) {}
  ~TEscherDgRecord() override;
  TBR_ESCHER_CLONE(TEscherDgRecord)
  void AfterCreate() override;
  std::uint32_t ShapeCount() const { return LongWord(0); }
  std::uint32_t LastShapeId() const { return LongWord(4); }
  // Counts a new shape and gives its id.
  std::uint32_t NewShapeId();

protected:
  TEscherDgRecord(const TEscherDgRecord& Other) = default;
};

// A picture entry: a 36-byte head (u8 Windows type, u8 Mac type, 16-byte
// digest, u16 tag, u32 size, u32 reference count at 24, u32 delay offset,
// u8 usage, u8 name length, 2 unused), the name, then the embedded picture.
class TEscherBSERecord : public TEscherDataRecord {
public:
  static constexpr std::size_t HeadSize = 36;
  TEscherBSERecord(const TEscherRecordHeader& H, TEscherContainerRecord* P, const TEscherCaches& C)
      : TEscherDataRecord(H, P, C, HeadSize) {}
  TEscherBSERecord(const TEscherRecordHeader& H, std::vector<std::uint8_t> D, TEscherContainerRecord* P,
      const TEscherCaches& C)
      : TEscherDataRecord(H, std::move(D), P, C, HeadSize) {}
  TBR_ESCHER_CLONE(TEscherBSERecord)

  std::uint32_t References() const { return LongWord(24); }
  void AddRef();
  // One reference less; at none the entry leaves the picture store and is
  // freed (the caller must not use it afterwards).
  void Release();
  TXlsImgTypes PictureKind() const;
  // The picture as a file of its kind: bitmap pictures as stored (a device-
  // independent bitmap gets a bitmap file header), metafiles inflated.
  void SaveGraphicToStream(TStream& Stream, TXlsImgTypes& Kind) const;
  // Compares by data length, then by the 16 digest bytes.
  int CompareRec(const TEscherRecord& Other) const override;

protected:
  TEscherBSERecord(const TEscherBSERecord& Other) = default;
};

// A shape: u32 shape id, u32 flags.
class TEscherSPRecord : public TEscherDataRecord {
public:
  TEscherSPRecord(const TEscherRecordHeader& H, TEscherContainerRecord* P, const TEscherCaches& C)
      : TEscherDataRecord(H, P, C, 8) {}
  TEscherSPRecord(const TEscherRecordHeader& H, std::vector<std::uint8_t> D, TEscherContainerRecord* P,
      const TEscherCaches& C)
      : TEscherDataRecord(H, std::move(D), P, C, 8) {}
  ~TEscherSPRecord() override;
  TBR_ESCHER_CLONE(TEscherSPRecord)
  void AfterCreate() override;
  std::uint32_t ShapeId() const { return LongWord(0); }
  std::uint32_t Flags() const { return LongWord(4); }
  void SetShapeId(std::uint32_t Id);

protected:
  TEscherSPRecord(const TEscherSPRecord& Other) = default;
};

// Shape properties: instance = number of properties, 6 bytes each (u16 id,
// u32 value), then the data of the complex ones in order.
class TEscherOPTRecord : public TEscherDataRecord {
public:
  TEscherOPTRecord(const TEscherRecordHeader& H, TEscherContainerRecord* P, const TEscherCaches& C)
      : TEscherDataRecord(H, P, C, 0) {}
  TEscherOPTRecord(const TEscherRecordHeader& H, std::vector<std::uint8_t> D, TEscherContainerRecord* P,
      const TEscherCaches& C)
      : TEscherDataRecord(H, std::move(D), P, C, 0) {}
  ~TEscherOPTRecord() override;
  TBR_ESCHER_CLONE(TEscherOPTRecord)
  void AfterLoad() override;
  void SaveToStream(TEscherWriter& Writer) const override;

  // The picture entry the shape shows; none or more than one: "Error
  // processing Escher record".
  TEscherBSERecord* Picture() const;
  std::size_t PictureReferences() const { return FBlips.size(); }
  // Shows another picture entry (the old one is released, the new one
  // gains a reference).
  void ReplacePicture(TEscherBSERecord* Entry);
  // Lets go of every picture entry the shape refers to.
  void ReleasePictures();
  const std::u16string& ShapeName() const { return FShapeName; }

protected:
  TEscherOPTRecord(const TEscherOPTRecord& Other) = default;
  void AfterCopy(const TEscherRecord& Source) override;

private:
  void ResolveProperties();
  struct TBlipRef {
    TEscherBSERecord* Entry;
    std::size_t Offset;  // of the property's value
  };
  std::vector<TBlipRef> FBlips;
  std::u16string FShapeName;
};

class TEscherClientAnchorRecord : public TEscherDataRecord {
public:
  TEscherClientAnchorRecord(const TEscherRecordHeader& H, TEscherContainerRecord* P, const TEscherCaches& C)
      : TEscherDataRecord(H, P, C, ClientAnchorSize) {}
  TEscherClientAnchorRecord(const TEscherRecordHeader& H, std::vector<std::uint8_t> D, TEscherContainerRecord* P,
      const TEscherCaches& C)
      : TEscherDataRecord(H, std::move(D), P, C, ClientAnchorSize) {}
  ~TEscherClientAnchorRecord() override;
  TBR_ESCHER_CLONE(TEscherClientAnchorRecord)
  void AfterCreate() override;
  TClientAnchor GetAnchor() const;
  void SetAnchor(const TClientAnchor& Anchor);
  void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                const TSheetInfo& SheetInfo) override;
  void ArrangeCopyRowsAndCols(int RowOffset, int ColOffset) override;

protected:
  TEscherClientAnchorRecord(const TEscherClientAnchorRecord& Other) = default;
};

// Client data: the record after which the BIFF stream holds the shape's OBJ
// record; the object read from it is attached here.
class TEscherClientDataRecord : public TEscherDataRecord {
public:
  TEscherClientDataRecord(const TEscherRecordHeader& H, TEscherContainerRecord* P, const TEscherCaches& C)
      : TEscherDataRecord(H, P, C, 0) {}
  TEscherClientDataRecord(const TEscherRecordHeader& H, std::vector<std::uint8_t> D, TEscherContainerRecord* P,
      const TEscherCaches& C)
      : TEscherDataRecord(H, std::move(D), P, C, 0) {}
  ~TEscherClientDataRecord() override;
  TBR_ESCHER_CLONE(TEscherClientDataRecord)
  void AfterCreate() override;
  void SaveToStream(TEscherWriter& Writer) const override;
  bool WaitingClientData() const override { return Loaded() && !FClientData; }
  void AssignClientData(std::unique_ptr<TDrawingClientData> Data) override;
  void ArrangeInsertRowsAndCols(int InsRowPos, int InsRowCount, int InsColPos, int InsColCount,
                                const TSheetInfo& SheetInfo) override;
  void ArrangeCopyRowsAndCols(int RowOffset, int ColOffset) override;

  // The BIFF record that holds the client object: OBJ (TXO for a text box).
  virtual std::uint16_t ClientRecordId() const { return xlr::OBJ; }
  TDrawingClientData* ClientData() const { return FClientData.get(); }
  int ObjId() const { return FClientData ? FClientData->GetId() : 0; }

protected:
  TEscherClientDataRecord(const TEscherClientDataRecord& Other);
  void AfterCopy(const TEscherRecord& Source) override;

private:
  std::unique_ptr<TDrawingClientData> FClientData;
};

class TEscherClientTextBoxRecord : public TEscherClientDataRecord {
public:
  using TEscherClientDataRecord::TEscherClientDataRecord;
  TBR_ESCHER_CLONE(TEscherClientTextBoxRecord)
  std::uint16_t ClientRecordId() const override { return xlr::TXO; }
  std::u16string GetText() const { return ClientData() ? ClientData()->GetText() : std::u16string(); }
  void SetText(std::u16string_view Text) {
    if (ClientData()) ClientData()->SetText(Text);
  }

protected:
  TEscherClientTextBoxRecord(const TEscherClientTextBoxRecord& Other) = default;
};

// The rules of the drawing's solver keep their data as stored.
class TRuleRecord : public TEscherDataRecord {
public:
  using TEscherDataRecord::TEscherDataRecord;
  TBR_ESCHER_CLONE(TRuleRecord)

protected:
  TRuleRecord(const TRuleRecord& Other) = default;
};
class TEscherConnectorRuleRecord : public TRuleRecord {
public:
  using TRuleRecord::TRuleRecord;
  TBR_ESCHER_CLONE(TEscherConnectorRuleRecord)

protected:
  TEscherConnectorRuleRecord(const TEscherConnectorRuleRecord& Other) = default;
};
class TEscherArcRuleRecord : public TRuleRecord {
public:
  using TRuleRecord::TRuleRecord;
  TBR_ESCHER_CLONE(TEscherArcRuleRecord)

protected:
  TEscherArcRuleRecord(const TEscherArcRuleRecord& Other) = default;
};
class TEscherCalloutRuleRecord : public TRuleRecord {
public:
  using TRuleRecord::TRuleRecord;
  TBR_ESCHER_CLONE(TEscherCalloutRuleRecord)

protected:
  TEscherCalloutRuleRecord(const TEscherCalloutRuleRecord& Other) = default;
};
class TEscherSplitMenuRecord : public TEscherDataRecord {
public:
  using TEscherDataRecord::TEscherDataRecord;
  TBR_ESCHER_CLONE(TEscherSplitMenuRecord)

protected:
  TEscherSplitMenuRecord(const TEscherSplitMenuRecord& Other) = default;
};

// The picture bytes of a picture entry's data (head, name, embedded picture)
// as a file of the kind the head names. Metafiles are inflated. Fails with
// "Error processing Escher record" when the entry holds no picture or its
// parts do not fit.
void WriteBlipPicture(TConstBytes BSEData, TStream& Stream, TXlsImgTypes& Kind);
