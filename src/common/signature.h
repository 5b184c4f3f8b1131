// Checks detached Ed25519 signatures (RFC 8032) of downloaded data.
#pragma once

#include "common/types.h"

#include <span>
#include <string_view>

class Error;

namespace Signature {

static constexpr size_t ED25519_PUBLIC_KEY_SIZE = 32;
static constexpr size_t ED25519_SIGNATURE_SIZE = 64;

// True only when `signature` (64 raw bytes) signs the whole of `data` under `public_key_hex` (32 bytes
// written as 64 hex digits). A malformed key or signature is a failed check with its reason.
bool VerifyEd25519(std::span<const u8> data, std::span<const u8> signature, std::string_view public_key_hex,
                   Error* error);

} // namespace Signature
