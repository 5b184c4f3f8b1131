// A fresh Ed25519 key pair for signing test data.
#pragma once

#include "common/types.h"

#include <span>
#include <string>
#include <vector>

struct evp_pkey_st;

namespace TestSupport {

class Ed25519Key
{
public:
  Ed25519Key();
  // The key pair a 32-byte seed (the RFC 8032 private key) gives.
  explicit Ed25519Key(std::span<const u8> seed);
  ~Ed25519Key();
  Ed25519Key(const Ed25519Key&) = delete;
  Ed25519Key& operator=(const Ed25519Key&) = delete;

  // The public key as 64 lower-case hex digits.
  std::string PublicKeyHex() const;
  // The 64-byte detached signature of `data`.
  std::vector<u8> Sign(std::span<const u8> data) const;
  // The signature of the SHA-512 digest of `data`: what an update signature is.
  std::vector<u8> SignDigestOf(std::span<const u8> data) const;

private:
  evp_pkey_st* m_key = nullptr;
};

} // namespace TestSupport
