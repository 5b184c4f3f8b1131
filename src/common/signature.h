// Checks detached Ed25519 signatures (RFC 8032) of downloaded data.
#pragma once

#include "common/types.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

class Error;
struct evp_md_ctx_st;

namespace Signature {

static constexpr size_t ED25519_PUBLIC_KEY_SIZE = 32;
static constexpr size_t ED25519_SIGNATURE_SIZE = 64;

// Checks a signature over data that arrives in pieces, so the data need not be held whole. The
// check is the cofactorless one of RFC 8032 (as libcrypto's): S below the group order, the key a
// point of the curve, and the encoding of [S]B - [SHA-512(R || key || data)]key equal to R.
class Ed25519Verifier
{
public:
  Ed25519Verifier();
  ~Ed25519Verifier();
  Ed25519Verifier(const Ed25519Verifier&) = delete;
  Ed25519Verifier& operator=(const Ed25519Verifier&) = delete;

  // `signature` is 64 raw bytes, `public_key_hex` 32 bytes written as 64 hex digits. False with the
  // reason when no data can pass: a malformed key or signature, a key off the curve, S too large.
  bool Start(std::span<const u8> signature, std::string_view public_key_hex, Error* error);
  // The next piece of the data; ignored when Start failed.
  void Update(std::span<const u8> data);
  // True only when the data given since Start is signed by the key.
  bool Finish(Error* error);

private:
  evp_md_ctx_st* m_hash = nullptr;
  std::array<u8, ED25519_SIGNATURE_SIZE> m_signature = {};
  std::array<u8, ED25519_PUBLIC_KEY_SIZE> m_key = {};
  // Set when Start refused; Finish reports it.
  std::string m_failure = "No signature was given.";
};

// True only when `signature` signs the whole of `data` under `public_key_hex`; the reason otherwise.
bool VerifyEd25519(std::span<const u8> data, std::span<const u8> signature, std::string_view public_key_hex,
                   Error* error);

} // namespace Signature
