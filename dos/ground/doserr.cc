// SPDX-License-Identifier: MIT
// The one place that maps host errno values to DOS error codes.
#include "dos/ground/doserr.h"

#include <cerrno>

namespace dos {

int from_errno(int e) {
  switch (e) {
    case 0: return E_OK;
    case ENOENT: return E_NOFILE;
    case ENOTDIR: return E_NOPATH;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return E_ACCESS;
    case EEXIST: case ENOTEMPTY: return E_ACCESS;
    case EMFILE: case ENFILE: return E_NOHANDLE;
    case EBADF: return E_BADHANDLE;
    case ENOMEM: return E_NOMEM;
    case ENOSPC: case EDQUOT: return E_DISKFULL;
    case EFBIG: case EOVERFLOW: return E_RANGE;
    case ENAMETOOLONG: return E_NOPATH;
    case EIO: return E_FAIL;
    case ENOEXEC: return E_BADFORMAT;
    case EXDEV: return E_NOTSAME;
    case EBUSY: return E_CURDIR;
    default: return E_FAIL;
  }
}

}  // namespace dos
