/*
 * Keeps file creation, time setting and removal inside a destination folder. StepsBelow first
 * checks a path by its text and splits it into steps. WalkFolders then opens Root and goes down
 * through those steps with openat, refusing symbolic links. Each public function acts on the last
 * step relative to the folder descriptor it gets back. TFd owns every descriptor on the way, so
 * each early return or throw closes what was opened.
 */
#include "SafeTarget.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Classes.h"

namespace platform {

namespace {

// A descriptor that closes itself.
class TFd {
public:
  explicit TFd(int Fd = -1) : FFd(Fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  // Closes its own descriptor before taking Other's and leaves Other empty, so only one object
  // closes it; assigning an object to itself changes nothing.
  TFd& operator=(TFd&& Other) noexcept {
    if (this != &Other) {
      if (FFd >= 0) ::close(FFd);
      FFd = Other.FFd;
      Other.FFd = -1;
    }
    return *this;
  }
  int Get() const { return FFd; }
  // Hands ownership to the caller, who must close the descriptor, since this object's destructor
  // no longer will.
  int Release() {
    int Fd = FFd;
    FFd = -1;
    return Fd;
  }

private:
  int FFd;
};

std::string WithoutTrailingSeparators(std::string S) {
  while (S.size() > 1 && S.back() == '/') S.pop_back();
  return S;
}

// Opens Root, then each folder of Steps[0 .. Count-1] below it without
// following a symbolic link; with Create, a missing folder is made first.
// The result is the last folder's descriptor, or -1 with errno set.
int WalkFolders(const std::string& Root, const std::vector<std::string>& Steps, std::size_t Count, bool Create) {
  // Root is opened following symbolic links because the user chose it; only the steps below it get
  // O_NOFOLLOW.
  TFd Dir(::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Dir.Get() < 0) return -1;
  for (std::size_t i = 0; i < Count; ++i) {
    // EEXIST is let through because the openat that follows decides: it fails when a symbolic link
    // or something other than a folder stands under that name.
    if (Create && ::mkdirat(Dir.Get(), Steps[i].c_str(), 0755) != 0 && errno != EEXIST) return -1;
    TFd Next(::openat(Dir.Get(), Steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (Next.Get() < 0) return -1;
    Dir = std::move(Next);
  }
  return Dir.Release();
}

bool SameFile(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

bool IsProtected(const struct stat& St, const std::vector<std::string>& Protected) {
  for (const std::string& P : Protected) {
    struct stat Other;
    // Empty entries and those that cannot be stat'ed are skipped; stat follows symbolic links, so
    // a protected path given through a link still matches the file it points to.
    if (!P.empty() && ::stat(P.c_str(), &Other) == 0 && SameFile(St, Other)) return true;
  }
  return false;
}

}  // namespace

// Example: Root "/dest/" and Path "/dest//a/b/" leave Rest "//a/b/", whose pieces "", "", "a",
// "b", "" give the steps a and b, while Path "/dest" gives no steps. Looping while Pos is at most
// Rest's size also takes the piece after the last "/". A step holding a NUL byte is refused
// because c_str would cut the name there.
std::optional<std::vector<std::string>> StepsBelow(const std::string& Root, const std::string& Path) {
  if (Root.empty()) return std::nullopt;
  const std::string Base = WithoutTrailingSeparators(Root);
  std::string Rest;
  if (Base == "/") {
    if (Path.empty() || Path[0] != '/') return std::nullopt;
    Rest = Path.substr(1);
  } else {
    if (Path.compare(0, Base.size(), Base) != 0) return std::nullopt;
    Rest = Path.substr(Base.size());
    if (!Rest.empty() && Rest[0] != '/') return std::nullopt;  // "/dest-other" is not below "/dest"
  }
  std::vector<std::string> Steps;
  std::size_t Pos = 0;
  while (Pos <= Rest.size()) {
    std::size_t End = Rest.find('/', Pos);
    if (End == std::string::npos) End = Rest.size();
    std::string Step = Rest.substr(Pos, End - Pos);
    if (Step == "." || Step == ".." || Step.find('\0') != std::string::npos) return std::nullopt;
    if (!Step.empty()) Steps.push_back(std::move(Step));
    Pos = End + 1;
  }
  return Steps;
}

bool ForceFoldersBelow(const std::string& Root, const std::string& Path) {
  auto Steps = StepsBelow(Root, Path);
  if (!Steps) return false;
  TFd Dir(WalkFolders(Root, *Steps, Steps->size(), true));
  return Dir.Get() >= 0;
}

bool FolderExistsBelow(const std::string& Root, const std::string& Path) {
  auto Steps = StepsBelow(Root, Path);
  if (!Steps) return false;
  TFd Dir(WalkFolders(Root, *Steps, Steps->size(), false));
  return Dir.Get() >= 0;
}

int CreateFileBelow(const std::string& Root, const std::string& Path, const std::vector<std::string>& Protected) {
  auto Fail = [&Path](const std::string& Why) {
    return EFCreateError("Cannot create file \"" + Path + "\". " + Why);
  };
  auto Steps = StepsBelow(Root, Path);
  if (!Steps) throw Fail("It lies outside the destination folder \"" + Root + "\".");
  if (Steps->empty()) throw Fail("It names the destination folder itself.");
  const std::string& Name = Steps->back();

  // Only the parent folders are walked; the last step is the file's name, opened relative to the
  // parent's descriptor.
  TFd Dir(WalkFolders(Root, *Steps, Steps->size() - 1, false));
  if (Dir.Get() < 0) throw Fail(std::strerror(errno));

  // Look before opening: a device or a pipe is never opened.
  struct stat St;
  if (::fstatat(Dir.Get(), Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(St.st_mode)) throw Fail("It is a symbolic link.");
    if (!S_ISREG(St.st_mode)) throw Fail("It is not a regular file.");
  }
  // O_TRUNC is left out so that truncation waits until the checks below have passed and a
  // protected file stays intact; O_NONBLOCK keeps a FIFO put there after the fstatat from blocking
  // the open.
  TFd File(::openat(Dir.Get(), Name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (File.Get() < 0) throw Fail(std::strerror(errno));
  // What was opened decides, whatever stood there a moment before.
  if (::fstat(File.Get(), &St) != 0) throw Fail(std::strerror(errno));
  if (!S_ISREG(St.st_mode)) throw Fail("It is not a regular file.");
  if (IsProtected(St, Protected)) throw Fail("It is a file that is being read from.");
  if (::ftruncate(File.Get(), 0) != 0) throw Fail(std::strerror(errno));
  const int Flags = ::fcntl(File.Get(), F_GETFL);
  // Writes block again now that the file is known to be regular; when F_GETFL fails the flag is
  // left as it is.
  if (Flags >= 0) ::fcntl(File.Get(), F_SETFL, Flags & ~O_NONBLOCK);
  return File.Release();
}

bool SetFileTimeBelow(const std::string& Root, const std::string& Path, std::time_t Time) {
  auto Steps = StepsBelow(Root, Path);
  if (!Steps || Steps->empty()) return false;
  TFd Dir(WalkFolders(Root, *Steps, Steps->size() - 1, false));
  if (Dir.Get() < 0) return false;
  const struct timespec Times[2] = {{Time, 0}, {Time, 0}};
  // Both the access and the modification time get Time with zero nanoseconds; with
  // AT_SYMLINK_NOFOLLOW a symbolic link's own times are set, not its target's.
  return ::utimensat(Dir.Get(), Steps->back().c_str(), Times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool RemoveFileBelow(const std::string& Root, const std::string& Path) {
  auto Steps = StepsBelow(Root, Path);
  if (!Steps || Steps->empty()) return false;
  TFd Dir(WalkFolders(Root, *Steps, Steps->size() - 1, false));
  if (Dir.Get() < 0) return false;
  struct stat St;
  // With AT_SYMLINK_NOFOLLOW a symbolic link is seen as itself, so S_ISREG refuses it here before
  // unlinkat.
  if (::fstatat(Dir.Get(), Steps->back().c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(St.st_mode)) return false;
  return ::unlinkat(Dir.Get(), Steps->back().c_str(), 0) == 0;
}

bool PathEntryExists(const std::string& Path) {
  struct stat St;
  return ::lstat(Path.c_str(), &St) == 0;
}

bool IsProtectedFile(const std::string& Path, const std::vector<std::string>& Protected) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 && IsProtected(St, Protected);
}

}  // namespace platform
