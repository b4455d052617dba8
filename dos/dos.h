// The host layer: the DOS and BIOS services the programs were written for.
#pragma once
#include "dos/ground/brk.h"
#include "dos/screen/conio.h"
#include "dos/fs/dir.h"
#include "dos/ground/doserr.h"
#include "dos/ground/env.h"
#include "dos/exec/exec.h"
#include "dos/fs/file.h"
#include "dos/fs/path.h"
#include "dos/screen/video.h"
