#include "services/console/start_errors_posix.h"

#include <errno.h>

namespace {

// none for 0; missing file for a name that leads to nothing; access denied
// for a file this process may not run; other failure for every other error.
StartFailure failure_class_of_errno(int error) {
  switch (error) {
    case 0: return StartFailure::none;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return StartFailure::missing_file;
    case EACCES:
    case EPERM: return StartFailure::access_denied;
    default: return StartFailure::other;
  }
}

}  // namespace

StartResult start_failed(int error) { return StartResult{-1, failure_class_of_errno(error), error}; }
