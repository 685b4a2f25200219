// The compound-file reader over libgsf. GLib's headers stay in this file:
// nothing that includes Qt may see them.
#include "CompoundFile.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace platform {

namespace {

void DiscardLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void InitGsf() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    gsf_init();
    // The reader's complaints about damaged files would go to stderr; a
    // damaged file shows as a failure to open or read instead.
    const auto Levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO |
                                                    G_LOG_LEVEL_DEBUG);
    // Its msole reader checks a damaged file's block numbers with
    // assertions that report a critical message and then fail the read.
    const auto ReaderLevels = static_cast<GLogLevelFlags>(Levels | G_LOG_LEVEL_CRITICAL);
    for (const char* Domain : {"libgsf", "libgsf:msole"}) g_log_set_handler(Domain, ReaderLevels, DiscardLog, nullptr);
    g_log_set_handler(nullptr, Levels, DiscardLog, nullptr);
  });
}

// One reference to a GObject, dropped with the holder.
template <typename T>
class TRef {
public:
  TRef() = default;
  explicit TRef(T* Object) : FObject(Object) {}
  TRef(const TRef& Other) : FObject(Other.FObject) {
    if (FObject) g_object_ref(FObject);
  }
  TRef& operator=(TRef Other) {
    std::swap(FObject, Other.FObject);
    return *this;
  }
  ~TRef() {
    if (FObject) g_object_unref(FObject);
  }
  T* Get() const { return FObject; }
  explicit operator bool() const { return FObject != nullptr; }

private:
  T* FObject = nullptr;
};

std::string TakeMessage(GError* Error, const char* Fallback) {
  std::string Text = Error && Error->message ? Error->message : Fallback;
  if (Error) g_error_free(Error);
  return Text;
}

// Names compared as the directory compares them: case folded.
bool SameName(const char* A, const std::string& B) {
  if (!A) return false;
  if (B == A) return true;
  gchar* FA = g_utf8_casefold(A, -1);
  gchar* FB = g_utf8_casefold(B.c_str(), static_cast<gssize>(B.size()));
  const bool Same = FA && FB && std::strcmp(FA, FB) == 0;
  g_free(FA);
  g_free(FB);
  return Same;
}

}  // namespace

// ---------------------------------------------------------------- stream

struct TCompoundStream::TImpl {
  TRef<GsfInfile> Owner;  // keeps the compound file open
  TRef<GsfInput> Input;
};

TCompoundStream::TCompoundStream(std::unique_ptr<TImpl> Impl, std::string Name)
    : FImpl(std::move(Impl)), FName(std::move(Name)) {}

TCompoundStream::~TCompoundStream() = default;

std::int64_t TCompoundStream::Read(void* Buffer, std::int64_t Count) {
  GsfInput* In = FImpl->Input.Get();
  const std::int64_t Left = gsf_input_remaining(In);
  const std::int64_t N = std::clamp<std::int64_t>(Count, 0, Left);
  if (N == 0) return 0;
  if (!gsf_input_read(In, static_cast<size_t>(N), static_cast<guint8*>(Buffer)))
    throw EReadError("Stream read error");
  return N;
}

std::int64_t TCompoundStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  GsfInput* In = FImpl->Input.Get();
  std::int64_t Base = 0;
  if (Origin == TSeekOrigin::soCurrent) Base = gsf_input_tell(In);
  if (Origin == TSeekOrigin::soEnd) Base = gsf_input_size(In);
  if ((Offset > 0 && Base > INT64_MAX - Offset)) return -1;
  const std::int64_t Target = Base + Offset;
  if (Target < 0 || Target > gsf_input_size(In)) return -1;
  // gsf_input_seek answers TRUE when it failed.
  if (gsf_input_seek(In, Target, G_SEEK_SET)) return -1;
  return Target;
}

std::int64_t TCompoundStream::GetSize() { return gsf_input_size(FImpl->Input.Get()); }

// ---------------------------------------------------------------- storages

struct TCompoundStorage::TDir {
  TRef<GsfInput> Source;  // the file's bytes (the root keeps them)
  TRef<GsfInfile> Dir;
  std::int64_t FileSize = 0;
};

TCompoundStorage::TCompoundStorage(std::unique_ptr<TDir> Dir, std::string Name)
    : FDir(std::move(Dir)), FName(std::move(Name)) {}
TCompoundStorage::~TCompoundStorage() = default;

TCompoundFile::TCompoundFile(std::unique_ptr<TDir> Dir, std::string Name)
    : TCompoundStorage(std::move(Dir), std::move(Name)) {}
TCompoundFile::~TCompoundFile() = default;

namespace {

TRef<GsfInfile> OpenRoot(GsfInput* Source) {
  GError* Error = nullptr;
  GsfInfile* Root = gsf_infile_msole_new(Source, &Error);
  if (!Root) throw EOleError(TakeMessage(Error, "not a compound file"));
  if (Error) g_error_free(Error);
  return TRef<GsfInfile>(Root);
}

std::string RootName(GsfInfile* Root) {
  const char* Name = gsf_input_name(GSF_INPUT(Root));
  return Name ? Name : "Root Entry";
}

bool IsStorage(GsfInput* Child) {
  return GSF_IS_INFILE(Child) && gsf_infile_num_children(GSF_INFILE(Child)) >= 0;
}

// The index of the child named Name (case folded), or -1.
int FindChild(GsfInfile* Dir, const std::string& Name) {
  const int Count = gsf_infile_num_children(Dir);
  for (int i = 0; i < Count; ++i)
    if (SameName(gsf_infile_name_by_index(Dir, i), Name)) return i;
  return -1;
}

}  // namespace

std::unique_ptr<TCompoundFile> TCompoundFile::OpenFile(const std::string& FileName) {
  InitGsf();
  GError* Error = nullptr;
  GsfInput* Source = gsf_input_stdio_new(FileName.c_str(), &Error);
  if (!Source) throw EOleError(TakeMessage(Error, "cannot open the file"));
  if (Error) g_error_free(Error);
  auto Dir = std::make_unique<TDir>();
  Dir->Source = TRef<GsfInput>(Source);
  return Open(std::move(Dir));
}

std::unique_ptr<TCompoundFile> TCompoundFile::OpenMemory(std::span<const std::uint8_t> Data) {
  InitGsf();
  // The input owns its copy of the bytes: streams may outlive this object.
  auto* Copy = static_cast<guint8*>(g_malloc(std::max<std::size_t>(Data.size(), 1)));
  if (!Data.empty()) std::memcpy(Copy, Data.data(), Data.size());
  GsfInput* Source = gsf_input_memory_new(Copy, static_cast<gsf_off_t>(Data.size()), TRUE);
  if (!Source) {
    g_free(Copy);
    throw EOleError("not a compound file");
  }
  auto Dir = std::make_unique<TDir>();
  Dir->Source = TRef<GsfInput>(Source);
  return Open(std::move(Dir));
}

std::unique_ptr<TCompoundFile> TCompoundFile::OpenBorrowed(std::span<const std::uint8_t> Data) {
  InitGsf();
  static const guint8 None = 0;
  const guint8* Bytes = Data.empty() ? &None : Data.data();
  GsfInput* Source = gsf_input_memory_new(Bytes, static_cast<gsf_off_t>(Data.size()), FALSE);
  if (!Source) throw EOleError("not a compound file");
  auto Dir = std::make_unique<TDir>();
  Dir->Source = TRef<GsfInput>(Source);
  return Open(std::move(Dir));
}

std::unique_ptr<TCompoundFile> TCompoundFile::Open(std::unique_ptr<TDir> Dir) {
  Dir->FileSize = gsf_input_size(Dir->Source.Get());
  Dir->Dir = OpenRoot(Dir->Source.Get());
  std::string Name = RootName(Dir->Dir.Get());
  return std::unique_ptr<TCompoundFile>(new TCompoundFile(std::move(Dir), std::move(Name)));
}

bool TCompoundFile::HasSignature(std::span<const std::uint8_t> Data) {
  static constexpr std::uint8_t Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return Data.size() >= sizeof Signature && std::equal(Signature, Signature + sizeof Signature, Data.begin());
}

std::int64_t TCompoundFile::FileSize() const { return FDir->FileSize; }

std::vector<TCompoundElement> TCompoundStorage::Elements() const {
  std::vector<TCompoundElement> Result;
  GsfInfile* Dir = FDir->Dir.Get();
  const int Count = gsf_infile_num_children(Dir);
  for (int i = 0; i < Count; ++i) {
    TCompoundElement E;
    const char* Name = gsf_infile_name_by_index(Dir, i);
    E.Name = Name ? Name : "";
    TRef<GsfInput> Child(gsf_infile_child_by_index(Dir, i));
    if (Child) {
      E.IsStorage = IsStorage(Child.Get());
      if (!E.IsStorage) E.Size = gsf_input_size(Child.Get());
    }
    Result.push_back(std::move(E));
  }
  return Result;
}

std::unique_ptr<TCompoundStream> TCompoundStorage::OpenStream(const std::string& Name) const {
  GsfInfile* Dir = FDir->Dir.Get();
  const int Found = FindChild(Dir, Name);
  if (Found < 0) return nullptr;
  GsfInput* Child = gsf_infile_child_by_index(Dir, Found);
  if (!Child) throw EOleError("cannot open the stream \"" + Name + "\"");
  TRef<GsfInput> Held(Child);
  if (IsStorage(Child)) return nullptr;
  // A stream cannot hold more bytes than the whole file.
  if (gsf_input_size(Child) < 0 || gsf_input_size(Child) > FDir->FileSize)
    throw EOleError("the stream \"" + Name + "\" is larger than its file");
  auto Impl = std::make_unique<TCompoundStream::TImpl>();
  Impl->Owner = FDir->Dir;
  Impl->Input = Held;
  const char* Stored = gsf_infile_name_by_index(Dir, Found);
  return std::unique_ptr<TCompoundStream>(new TCompoundStream(std::move(Impl), Stored ? Stored : Name));
}

std::unique_ptr<TCompoundStorage> TCompoundStorage::OpenStorage(const std::string& Name) const {
  GsfInfile* Dir = FDir->Dir.Get();
  const int Found = FindChild(Dir, Name);
  if (Found < 0) return nullptr;
  GsfInput* Child = gsf_infile_child_by_index(Dir, Found);
  if (!Child) throw EOleError("cannot open the storage \"" + Name + "\"");
  TRef<GsfInput> Held(Child);
  if (!IsStorage(Child)) return nullptr;
  auto Sub = std::make_unique<TDir>();
  Sub->Source = FDir->Source;
  Sub->FileSize = FDir->FileSize;
  g_object_ref(Child);
  Sub->Dir = TRef<GsfInfile>(GSF_INFILE(Child));
  const char* Stored = gsf_infile_name_by_index(Dir, Found);
  return std::unique_ptr<TCompoundStorage>(new TCompoundStorage(std::move(Sub), Stored ? Stored : Name));
}

std::unique_ptr<TCompoundStream> TCompoundStorage::OpenWorkbookStream(std::string* Found) const {
  for (const char* Name : {"Workbook", "Book"}) {
    auto Stream = OpenStream(Name);
    if (!Stream) continue;
    if (Found) *Found = Stream->Name();
    return Stream;
  }
  if (Found) Found->clear();
  return nullptr;
}

// ---------------------------------------------------------------- writing

namespace {

// The message of an output's error, or Fallback.
std::string OutputError(GsfOutput* Output, const char* Fallback) {
  const GError* Error = Output ? gsf_output_error(Output) : nullptr;
  return Error && Error->message ? Error->message : Fallback;
}

}  // namespace

struct TCompoundOutStream::TImpl {
  TRef<GsfOutput> Output;
  std::string Name;
};

TCompoundOutStream::TCompoundOutStream(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}

TCompoundOutStream::~TCompoundOutStream() {
  // A stream ends when its object goes; a failure shows at Commit.
  if (!gsf_output_is_closed(FImpl->Output.Get())) gsf_output_close(FImpl->Output.Get());
}

std::int64_t TCompoundOutStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  GsfOutput* Out = FImpl->Output.Get();
  if (gsf_output_is_closed(Out) ||
      !gsf_output_write(Out, static_cast<std::size_t>(Count), static_cast<const guint8*>(Buffer)))
    throw EWriteError("cannot write the stream \"" + FImpl->Name + "\": " + OutputError(Out, "write error"));
  return Count;
}

std::int64_t TCompoundOutStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  GsfOutput* Out = FImpl->Output.Get();
  std::int64_t Base = 0;
  if (Origin == TSeekOrigin::soCurrent) Base = gsf_output_tell(Out);
  if (Origin == TSeekOrigin::soEnd) Base = gsf_output_size(Out);
  if (Offset > 0 && Base > INT64_MAX - Offset) return -1;
  const std::int64_t Target = Base + Offset;
  if (Target < 0 || Target > gsf_output_size(Out)) return -1;
  if (Target == gsf_output_tell(Out)) return Target;
  if (gsf_output_is_closed(Out) || !gsf_output_seek(Out, Target, G_SEEK_SET)) return -1;
  return Target;
}

std::int64_t TCompoundOutStream::GetSize() { return gsf_output_size(FImpl->Output.Get()); }

void TCompoundOutStream::Close() {
  GsfOutput* Out = FImpl->Output.Get();
  if (!gsf_output_is_closed(Out) && !gsf_output_close(Out))
    throw EWriteError("cannot write the stream \"" + FImpl->Name + "\": " + OutputError(Out, "write error"));
}

struct TCompoundWriter::TImpl {
  TRef<GsfOutput> Sink;
  // The root, then each sub-storage entered.
  std::vector<TRef<GsfOutfile>> Storages;
  // The stream written last (closed before the next one starts).
  TRef<GsfOutput> LastStream;
  std::string FileName;  // empty in memory
  bool Committed = false;
  std::vector<std::uint8_t> Bytes;
};

TCompoundWriter::TCompoundWriter(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}

namespace {

TRef<GsfOutfile> NewRoot(GsfOutput* Sink) {
  GsfOutfile* Root = gsf_outfile_msole_new(Sink);
  if (!Root) throw EOleError("cannot make a compound file");
  return TRef<GsfOutfile>(Root);
}

}  // namespace

std::unique_ptr<TCompoundWriter> TCompoundWriter::CreateFile(const std::string& FileName) {
  InitGsf();
  const int Fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (Fd < 0) throw EOleError("cannot create \"" + FileName + "\": " + std::strerror(errno));
  FILE* File = ::fdopen(Fd, "wb");
  if (!File) {
    const int Saved = errno;
    ::close(Fd);
    ::unlink(FileName.c_str());
    throw EOleError("cannot create \"" + FileName + "\": " + std::strerror(Saved));
  }
  auto Impl = std::make_unique<TImpl>();
  Impl->FileName = FileName;
  GsfOutput* Sink = gsf_output_stdio_new_FILE(FileName.c_str(), File, FALSE);
  if (!Sink) {
    ::fclose(File);
    ::unlink(FileName.c_str());
    throw EOleError("cannot create \"" + FileName + "\"");
  }
  Impl->Sink = TRef<GsfOutput>(Sink);
  try {
    Impl->Storages.push_back(NewRoot(Sink));
  } catch (...) {
    gsf_output_close(Sink);
    ::unlink(FileName.c_str());
    throw;
  }
  return std::unique_ptr<TCompoundWriter>(new TCompoundWriter(std::move(Impl)));
}

std::unique_ptr<TCompoundWriter> TCompoundWriter::CreateMemory() {
  InitGsf();
  auto Impl = std::make_unique<TImpl>();
  Impl->Sink = TRef<GsfOutput>(gsf_output_memory_new());
  Impl->Storages.push_back(NewRoot(Impl->Sink.Get()));
  return std::unique_ptr<TCompoundWriter>(new TCompoundWriter(std::move(Impl)));
}

TCompoundWriter::~TCompoundWriter() {
  if (FImpl->Committed) return;
  // Abandoned: whatever was written goes with the file.
  FImpl->LastStream = TRef<GsfOutput>();
  FImpl->Storages.clear();
  if (!gsf_output_is_closed(FImpl->Sink.Get())) gsf_output_close(FImpl->Sink.Get());
  if (!FImpl->FileName.empty()) ::unlink(FImpl->FileName.c_str());
}

std::unique_ptr<TCompoundOutStream> TCompoundWriter::CreateStream(const std::string& Name) {
  if (FImpl->Committed) throw EOleError("the compound file is written already");
  if (FImpl->LastStream && !gsf_output_is_closed(FImpl->LastStream.Get()) &&
      !gsf_output_close(FImpl->LastStream.Get()))
    throw EOleError(OutputError(FImpl->LastStream.Get(), "cannot write a stream"));
  GsfOutput* Child = gsf_outfile_new_child(FImpl->Storages.back().Get(), Name.c_str(), FALSE);
  if (!Child) throw EOleError("cannot make the stream \"" + Name + "\"");
  FImpl->LastStream = TRef<GsfOutput>(Child);
  auto Impl = std::make_unique<TCompoundOutStream::TImpl>();
  Impl->Output = FImpl->LastStream;
  Impl->Name = Name;
  return std::unique_ptr<TCompoundOutStream>(new TCompoundOutStream(std::move(Impl)));
}

void TCompoundWriter::CreateStorage(const std::string& Name) {
  if (FImpl->Committed) throw EOleError("the compound file is written already");
  GsfOutput* Child = gsf_outfile_new_child(FImpl->Storages.back().Get(), Name.c_str(), TRUE);
  if (!Child) throw EOleError("cannot make the storage \"" + Name + "\"");
  FImpl->Storages.emplace_back(GSF_OUTFILE(Child));
}

void TCompoundWriter::CloseStorage() {
  if (FImpl->Storages.size() <= 1) throw EOleError("no storage to close");
  GsfOutput* Dir = GSF_OUTPUT(FImpl->Storages.back().Get());
  if (FImpl->LastStream && !gsf_output_is_closed(FImpl->LastStream.Get())) gsf_output_close(FImpl->LastStream.Get());
  FImpl->LastStream = TRef<GsfOutput>();
  const bool Ok = gsf_output_close(Dir);
  FImpl->Storages.pop_back();
  if (!Ok) throw EOleError(OutputError(Dir, "cannot write a storage"));
}

void TCompoundWriter::Commit() {
  if (FImpl->Committed) return;
  bool Ok = true;
  std::string Why;
  if (FImpl->LastStream && !gsf_output_is_closed(FImpl->LastStream.Get()) &&
      !gsf_output_close(FImpl->LastStream.Get())) {
    Ok = false;
    Why = OutputError(FImpl->LastStream.Get(), "cannot write a stream");
  }
  FImpl->LastStream = TRef<GsfOutput>();
  // Sub-storages first, then the root, which writes the directory.
  while (!FImpl->Storages.empty()) {
    GsfOutput* Dir = GSF_OUTPUT(FImpl->Storages.back().Get());
    if (!gsf_output_is_closed(Dir) && !gsf_output_close(Dir) && Ok) {
      Ok = false;
      Why = OutputError(Dir, "cannot write the compound file");
    }
    FImpl->Storages.pop_back();
  }
  GsfOutput* Sink = FImpl->Sink.Get();
  if (FImpl->FileName.empty() && Ok) {
    const guint8* Data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(Sink));
    const std::int64_t Size = gsf_output_size(Sink);
    if (Data && Size > 0) FImpl->Bytes.assign(Data, Data + Size);
  }
  if (!gsf_output_is_closed(Sink) && !gsf_output_close(Sink) && Ok) {
    Ok = false;
    Why = OutputError(Sink, "cannot write the compound file");
  }
  if (!Ok) {
    FImpl->Bytes.clear();
    if (!FImpl->FileName.empty()) ::unlink(FImpl->FileName.c_str());
    FImpl->Committed = true;  // nothing is left to remove
    throw EOleError(Why);
  }
  FImpl->Committed = true;
}

bool TCompoundWriter::Committed() const { return FImpl->Committed; }

std::vector<std::uint8_t> TCompoundWriter::TakeBytes() {
  if (!FImpl->Committed) throw EOleError("the compound file is not written yet");
  return std::move(FImpl->Bytes);
}

bool ReadCompoundStream(const std::string& FileName, const std::string& StreamName, std::vector<std::uint8_t>& Dest) {
  Dest.clear();
  try {
    auto File = TCompoundFile::OpenFile(FileName);
    auto Stream = File->OpenStream(StreamName);
    if (!Stream) return false;
    Dest.resize(static_cast<std::size_t>(Stream->Size()));
    Stream->ReadBuffer(Dest.data(), static_cast<std::int64_t>(Dest.size()));
    return true;
  } catch (const std::exception&) {
    Dest.clear();
    return false;
  }
}

}  // namespace platform
