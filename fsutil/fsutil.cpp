#include "fsutil/fsutil.h"
