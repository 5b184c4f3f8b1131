// Raw persistence images of the boards: read only when the file has one of the sizes a board takes.
#pragma once

#include "common/types.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace ArcadePersistence {

// The whole file when its size is one of `sizes`; the size is taken before anything is read, so a
// file of another size is refused unread. `actual` is its size, or 0 when it could not be opened or read.
std::optional<std::vector<u8>> ReadSizedImage(const std::string& path, std::initializer_list<u64> sizes, u64* actual);

} // namespace ArcadePersistence
