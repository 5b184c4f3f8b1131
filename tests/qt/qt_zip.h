// Zip archives built by the tests.
#pragma once

#include "support/temp_dir.h"

#include <QtCore/QByteArray>

#include <utility>
#include <vector>

// A zip archive of the given members (deflated, or stored when asked), built with minizip in a file of `dir`.
QByteArray MakeZip(const TestSupport::TempDir& dir, const std::vector<std::pair<const char*, QByteArray>>& members,
                   bool stored = false);
