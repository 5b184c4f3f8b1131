/*
 * Verifies an Ed25519 signature over data that arrives in pieces. Start parses the key, stores the
 * signature and opens a SHA-512 context; Update feeds that context, and Finish checks the
 * signature against the resulting digest. A null m_hash marks a verifier that cannot succeed, with
 * the reason kept in m_failure. Finish ends the session, so each check needs its own Start.
 */
#include "common/signature.h"
#include "common/error.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

std::optional<u8> HexDigit(char c)
{
  if (c >= '0' && c <= '9')
    return static_cast<u8>(c - '0');
  if (c >= 'a' && c <= 'f')
    return static_cast<u8>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F')
    return static_cast<u8>(c - 'A' + 10);
  return std::nullopt;
}

std::optional<std::array<u8, Signature::ED25519_PUBLIC_KEY_SIZE>> ParseKey(std::string_view hex)
{
  std::array<u8, Signature::ED25519_PUBLIC_KEY_SIZE> key;
  // Checking the length first keeps both digit indexes below in bounds. The pair "a7" becomes
  // 0xA7.
  if (hex.size() != key.size() * 2)
    return std::nullopt;
  for (size_t i = 0; i < key.size(); i++)
  {
    const std::optional<u8> high = HexDigit(hex[i * 2]);
    const std::optional<u8> low = HexDigit(hex[i * 2 + 1]);
    if (!high || !low)
      return std::nullopt;
    key[i] = static_cast<u8>((*high << 4) | *low);
  }
  return key;
}

struct MDContextDeleter
{
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

Signature::Ed25519Verifier::Ed25519Verifier() = default;

Signature::Ed25519Verifier::~Ed25519Verifier()
{
  Reset();
}

void Signature::Ed25519Verifier::Reset()
{
  // OpenSSL's free functions accept null. Clearing the pointers lets Start, Finish and the
  // destructor call this repeatedly without a double free.
  EVP_MD_CTX_free(m_hash);
  m_hash = nullptr;
  EVP_PKEY_free(m_key);
  m_key = nullptr;
}

bool Signature::Ed25519Verifier::Start(std::span<const u8> signature, std::string_view public_key_hex, Error* error)
{
  Reset();
  m_failure.clear();

  const std::optional<std::array<u8, ED25519_PUBLIC_KEY_SIZE>> key = ParseKey(public_key_hex);
  // The first failing step sets the reason and skips the rest. The size test must pass before the
  // copy into the fixed m_signature array further down.
  if (!key)
    m_failure = "The public key is not 64 hex digits.";
  else if (signature.size() != m_signature.size())
    m_failure = fmt::format("The signature is {} bytes, not {}.", signature.size(), m_signature.size());
  else if (!(m_key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size())))
    m_failure = "The public key cannot be used.";
  else if (!(m_hash = EVP_MD_CTX_new()) || EVP_DigestInit_ex(m_hash, EVP_sha512(), nullptr) != 1)
    m_failure = "The signature cannot be checked.";

  if (!m_failure.empty())
  {
    Reset();
    Error::SetStringView(error, m_failure);
    return false;
  }
  std::copy(signature.begin(), signature.end(), m_signature.begin());
  return true;
}

void Signature::Ed25519Verifier::Update(std::span<const u8> data)
{
  if (m_hash && EVP_DigestUpdate(m_hash, data.data(), data.size()) != 1)
  {
    m_failure = "The signature cannot be checked.";
    // Dropping the context makes later pieces no-ops and forces Finish to fail, so a digest with a
    // gap is not checked.
    Reset();
  }
}

bool Signature::Ed25519Verifier::Finish(Error* error)
{
  std::array<u8, SIGNED_DIGEST_SIZE> digest;
  unsigned int digest_size = 0;
  const bool hashed =
    m_hash && EVP_DigestFinal_ex(m_hash, digest.data(), &digest_size) == 1 && digest_size == digest.size();
  const std::unique_ptr<EVP_MD_CTX, MDContextDeleter> context(hashed ? EVP_MD_CTX_new() : nullptr);
  // No digest type is given because Ed25519 hashes internally; the message it verifies is the
  // 64-byte SHA-512 result. Results are compared with 1 because OpenSSL can also report errors as
  // negative values.
  const bool usable = context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, m_key) == 1;
  const bool valid = usable && EVP_DigestVerify(context.get(), m_signature.data(), m_signature.size(), digest.data(),
                                                digest.size()) == 1;
  // The reason is copied out before m_failure is set back to its initial text below.
  const std::string failure = !hashed ? (m_failure.empty() ? std::string("The signature cannot be checked.") : m_failure) :
                              !usable ? std::string("The public key cannot be used.") :
                                        std::string("The signature does not match.");
  Reset();
  m_failure = "No signature was given.";
  if (!valid)
  {
    Error::SetStringView(error, failure);
    return false;
  }
  return true;
}
