// Checks detached update signatures: Ed25519 (RFC 8032) over the SHA-512 digest of the data, so the
// data can be hashed piece by piece as it arrives and never has to be held whole for the check.
#pragma once

#include "common/types.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

class Error;
struct evp_md_ctx_st;
struct evp_pkey_st;

namespace Signature {

static constexpr size_t ED25519_PUBLIC_KEY_SIZE = 32;
static constexpr size_t ED25519_SIGNATURE_SIZE = 64;
static constexpr size_t SIGNED_DIGEST_SIZE = 64;

class Ed25519Verifier
{
public:
  Ed25519Verifier();
  ~Ed25519Verifier();
  Ed25519Verifier(const Ed25519Verifier&) = delete;
  Ed25519Verifier& operator=(const Ed25519Verifier&) = delete;

  // `signature` is 64 raw bytes, `public_key_hex` 32 bytes written as 64 hex digits. False with the
  // reason when no data can pass: a malformed key or signature.
  bool Start(std::span<const u8> signature, std::string_view public_key_hex, Error* error);
  // The next piece of the data; ignored when Start failed.
  void Update(std::span<const u8> data);
  // True only when the key signed the SHA-512 digest of the data given since Start.
  bool Finish(Error* error);

private:
  void Reset();

  evp_md_ctx_st* m_hash = nullptr;
  evp_pkey_st* m_key = nullptr;
  std::array<u8, ED25519_SIGNATURE_SIZE> m_signature = {};
  // Set when Start refused or hashing failed; Finish reports it.
  std::string m_failure = "No signature was given.";
};

} // namespace Signature
