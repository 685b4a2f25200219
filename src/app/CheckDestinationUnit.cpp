/*
 * Decides whether a destination path may be used: it asks the user about a path on the source
 * drive and reports an unwritable one.
 */
#include "CheckDestinationUnit.h"

#include "AppHandlers.h"
#include "Destination.h"
#include "SysUtils.h"

bool CheckDestination(char SourceDriveLetter, const std::string& Path) {
  const std::string P = Trim(Path);
  // A trimmed path shorter than two characters fails, though it still gets the writability test.
  bool Result = P.size() >= 2;
  // Network paths return here, skipping both the same-drive warning and the writability test.
  if (platform::IsNetworkPath(P)) return Result;
  // SourceDriveLetter 0 means there is no drive to compare, so no warning.
  if (Result && SourceDriveLetter != 0 && platform::IsPathOnDrive(P, SourceDriveLetter))
    Result = MessageDlg("Warning: Recovering to the same disk may cause permanent data loss. We strongly advise you "
                        "to select another logical, network, removable drive as a destination to save the recovered "
                        "files or file image. Click Cancel to abort or OK to proceed anyway.",
                        ApplicationTitle, mtWarning, mbOK | mbCancel) == mrOk;
  if (!platform::IsPathWritable(P)) {
    MessageDlg("Destination drive " + P + ": is not writable. Please choose a different destination location.",
               ApplicationTitle, mtInformation, mbOK);
    Result = false;
  }
  return Result;
}
