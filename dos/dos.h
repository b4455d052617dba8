// The host layer: the DOS and BIOS services the programs were written for.
#pragma once
#include "dos/brk.h"
#include "dos/conio.h"
#include "dos/dir.h"
#include "dos/doserr.h"
#include "dos/env.h"
#include "dos/exec.h"
#include "dos/file.h"
#include "dos/path.h"
#include "dos/video.h"
