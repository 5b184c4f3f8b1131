/*
 * Wraps one OpenSSL Ed25519 key, generated at random or derived from a seed, and gives its public
 * key as hex and its signatures as raw bytes. The object owns the key from construction to
 * destruction. A failed OpenSSL call aborts the process, so callers have no error to check.
 */
#include "support/ed25519_key.h"

#include <openssl/evp.h>

#include <fmt/format.h>

#include <cstdlib>

namespace TestSupport {

Ed25519Key::Ed25519Key()
{
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &m_key) != 1)
    std::abort();
  EVP_PKEY_CTX_free(context);
}

Ed25519Key::Ed25519Key(std::span<const u8> seed)
  : m_key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()))
{
  if (!m_key)
    std::abort();
}

Ed25519Key::~Ed25519Key()
{
  EVP_PKEY_free(m_key);
}

std::string Ed25519Key::PublicKeyHex() const
{
  unsigned char raw[32];
  size_t size = sizeof(raw);
  if (EVP_PKEY_get_raw_public_key(m_key, raw, &size) != 1 || size != sizeof(raw))
    std::abort();
  std::string hex;
  for (const unsigned char byte : raw)
    hex += fmt::format("{:02x}", byte);
  return hex;
}

std::vector<u8> Ed25519Key::Sign(std::span<const u8> data) const
{
  std::vector<u8> signature(64);
  size_t size = signature.size();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so the digest argument stays null and the whole message goes
  // through the one-shot call.
  if (!context || EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key) != 1 ||
      EVP_DigestSign(context, signature.data(), &size, data.data(), data.size()) != 1 || size != signature.size())
  {
    std::abort();
  }
  EVP_MD_CTX_free(context);
  return signature;
}

std::vector<u8> Ed25519Key::SignDigestOf(std::span<const u8> data) const
{
  unsigned char digest[64];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha512(), nullptr) != 1 || size != sizeof(digest))
    std::abort();
  // The 64 raw digest bytes are signed as an ordinary message, not with the Ed25519ph variant.
  return Sign(digest);
}

} // namespace TestSupport
