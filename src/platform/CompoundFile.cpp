// The compound-file reader over libgsf. GLib's headers stay in this file:
// nothing that includes Qt may see them.
#include "CompoundFile.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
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

// ---------------------------------------------------------------- file

struct TCompoundFile::TImpl {
  TRef<GsfInput> Source;
  TRef<GsfInfile> Root;
};

TCompoundFile::TCompoundFile(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}
TCompoundFile::~TCompoundFile() = default;

namespace {

TRef<GsfInfile> OpenRoot(GsfInput* Source) {
  GError* Error = nullptr;
  GsfInfile* Root = gsf_infile_msole_new(Source, &Error);
  if (!Root) throw EOleError(TakeMessage(Error, "not a compound file"));
  if (Error) g_error_free(Error);
  return TRef<GsfInfile>(Root);
}

}  // namespace

std::unique_ptr<TCompoundFile> TCompoundFile::OpenFile(const std::string& FileName) {
  InitGsf();
  auto Impl = std::make_unique<TImpl>();
  GError* Error = nullptr;
  GsfInput* Source = gsf_input_stdio_new(FileName.c_str(), &Error);
  if (!Source) throw EOleError(TakeMessage(Error, "cannot open the file"));
  if (Error) g_error_free(Error);
  Impl->Source = TRef<GsfInput>(Source);
  Impl->Root = OpenRoot(Source);
  return std::unique_ptr<TCompoundFile>(new TCompoundFile(std::move(Impl)));
}

std::unique_ptr<TCompoundFile> TCompoundFile::OpenMemory(std::span<const std::uint8_t> Data) {
  InitGsf();
  auto Impl = std::make_unique<TImpl>();
  // The input owns its copy of the bytes: streams may outlive this object.
  auto* Copy = static_cast<guint8*>(g_malloc(std::max<std::size_t>(Data.size(), 1)));
  if (!Data.empty()) std::memcpy(Copy, Data.data(), Data.size());
  GsfInput* Source = gsf_input_memory_new(Copy, static_cast<gsf_off_t>(Data.size()), TRUE);
  if (!Source) {
    g_free(Copy);
    throw EOleError("not a compound file");
  }
  Impl->Source = TRef<GsfInput>(Source);
  Impl->Root = OpenRoot(Source);
  return std::unique_ptr<TCompoundFile>(new TCompoundFile(std::move(Impl)));
}

bool TCompoundFile::HasSignature(std::span<const std::uint8_t> Data) {
  static constexpr std::uint8_t Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return Data.size() >= sizeof Signature && std::equal(Signature, Signature + sizeof Signature, Data.begin());
}

std::int64_t TCompoundFile::FileSize() const {
  return gsf_input_size(FImpl->Source.Get());
}

std::vector<TCompoundElement> TCompoundFile::Elements() const {
  std::vector<TCompoundElement> Result;
  GsfInfile* Root = FImpl->Root.Get();
  const int Count = gsf_infile_num_children(Root);
  for (int i = 0; i < Count; ++i) {
    TCompoundElement E;
    const char* Name = gsf_infile_name_by_index(Root, i);
    E.Name = Name ? Name : "";
    TRef<GsfInput> Child(gsf_infile_child_by_index(Root, i));
    if (Child) {
      E.IsStorage = GSF_IS_INFILE(Child.Get()) && gsf_infile_num_children(GSF_INFILE(Child.Get())) >= 0;
      if (!E.IsStorage) E.Size = gsf_input_size(Child.Get());
    }
    Result.push_back(std::move(E));
  }
  return Result;
}

std::unique_ptr<TCompoundStream> TCompoundFile::OpenStream(const std::string& Name) const {
  GsfInfile* Root = FImpl->Root.Get();
  const int Count = gsf_infile_num_children(Root);
  int Found = -1;
  for (int i = 0; i < Count && Found < 0; ++i)
    if (SameName(gsf_infile_name_by_index(Root, i), Name)) Found = i;
  if (Found < 0) return nullptr;
  GsfInput* Child = gsf_infile_child_by_index(Root, Found);
  if (!Child) throw EOleError("cannot open the stream \"" + Name + "\"");
  TRef<GsfInput> Held(Child);
  if (GSF_IS_INFILE(Child) && gsf_infile_num_children(GSF_INFILE(Child)) >= 0) return nullptr;  // a storage
  // A stream cannot hold more bytes than the whole file.
  if (gsf_input_size(Child) < 0 || gsf_input_size(Child) > FileSize())
    throw EOleError("the stream \"" + Name + "\" is larger than its file");
  auto Impl = std::make_unique<TCompoundStream::TImpl>();
  Impl->Owner = FImpl->Root;
  Impl->Input = Held;
  return std::unique_ptr<TCompoundStream>(new TCompoundStream(std::move(Impl), Name));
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
