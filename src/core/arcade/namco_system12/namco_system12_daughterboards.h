// The System 12 daughterboards as the main board reaches them: the CD-XA board and the HSC link
// ring.
#pragma once

#include "core/arcade/namco_system12/namco_system12_cdxa.h"
#include "core/arcade/namco_system12/namco_system12_hsc.h"
