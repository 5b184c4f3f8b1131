// Keeps the library non-empty until the first real sources land.
#include "common/types.h"
