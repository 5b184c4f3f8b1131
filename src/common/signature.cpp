#include "common/signature.h"
#include "common/error.h"

#include <openssl/evp.h>

#include <array>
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

struct PKeyDeleter
{
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MDContextDeleter
{
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

bool Signature::VerifyEd25519(std::span<const u8> data, std::span<const u8> signature, std::string_view public_key_hex,
                              Error* error)
{
  std::array<u8, ED25519_PUBLIC_KEY_SIZE> key_bytes;
  if (public_key_hex.size() != key_bytes.size() * 2)
  {
    Error::SetStringView(error, "The public key is not 64 hex digits.");
    return false;
  }
  for (size_t i = 0; i < key_bytes.size(); i++)
  {
    const std::optional<u8> high = HexDigit(public_key_hex[i * 2]);
    const std::optional<u8> low = HexDigit(public_key_hex[i * 2 + 1]);
    if (!high || !low)
    {
      Error::SetStringView(error, "The public key is not 64 hex digits.");
      return false;
    }
    key_bytes[i] = static_cast<u8>((*high << 4) | *low);
  }

  if (signature.size() != ED25519_SIGNATURE_SIZE)
  {
    Error::SetStringFmt(error, "The signature is {} bytes, not {}.", signature.size(), ED25519_SIGNATURE_SIZE);
    return false;
  }

  const std::unique_ptr<EVP_PKEY, PKeyDeleter> key(
    EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key_bytes.data(), key_bytes.size()));
  const std::unique_ptr<EVP_MD_CTX, MDContextDeleter> context(EVP_MD_CTX_new());
  if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
  {
    Error::SetStringView(error, "The public key cannot be used.");
    return false;
  }

  // Ed25519 signs the message itself, in one call.
  if (EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(), data.size()) != 1)
  {
    Error::SetStringView(error, "The signature does not match.");
    return false;
  }
  return true;
}
