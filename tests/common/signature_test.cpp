/*
 * Checks an Ed25519 verifier that takes its data in pieces. One test builds a table of intact and
 * damaged cases from seeded random numbers and requires the verifier to agree with libcrypto on
 * each. The other feeds fixed data in one piece and checks both the verdict and whether an error
 * was reported. The signatures cover the SHA-512 digest of the message, so the reference hashes
 * the message first, while the verifier is handed the message itself. Update and Finish run only
 * after Start has succeeded.
 */
#include "common/error.h"
#include "common/signature.h"
#include "support/ed25519_key.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

std::string Hex(std::span<const u8> bytes)
{
  std::string hex;
  for (const u8 byte : bytes)
    hex += fmt::format("{:02x}", byte);
  return hex;
}

// Works on pairs of digits, so an odd last digit is dropped: "abc" gives the single byte 0xab.
Bytes FromHex(std::string_view hex)
{
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<u8>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

Bytes Digest(const Bytes& message)
{
  // A SHA-512 digest is exactly 64 bytes long, so the vector needs no trimming to `size`.
  Bytes digest(64);
  unsigned int size = 0;
  EVP_Digest(message.data(), message.size(), digest.data(), &size, EVP_sha512(), nullptr);
  return digest;
}

// libcrypto's one-shot check of the digest, the reference the piecewise one must agree with.
bool ReferenceVerify(const Bytes& message, const Bytes& signature, const Bytes& key)
{
  const Bytes digest = Digest(message);
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // The digest type stays null because Ed25519 does its own hashing; the SHA-512 digest goes in as
  // the signed message. The && chain keeps a null key or context from reaching the later calls.
  const bool valid = pkey && context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) == 1 &&
                     EVP_DigestVerify(context, signature.data(), signature.size(), digest.data(), digest.size()) == 1;
  // Both free functions accept null, so this clean-up serves the failed paths too.
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(pkey);
  return valid;
}

// The check fed in pieces of random sizes.
bool PiecewiseVerify(const Bytes& message, const Bytes& signature, const Bytes& key, std::mt19937& random)
{
  Signature::Ed25519Verifier verifier;
  if (!verifier.Start(signature, Hex(key), nullptr))
    return false;
  for (size_t offset = 0; offset < message.size();)
  {
    // Pieces are 1 to 97 bytes long and capped at what is left, so `offset` lands exactly on the
    // message size. An empty message skips the loop and goes from Start straight to Finish.
    const size_t size = std::min<size_t>(message.size() - offset, 1 + random() % 97);
    verifier.Update(std::span(message).subspan(offset, size));
    offset += size;
  }
  return verifier.Finish(nullptr);
}

// The same `error` goes to Start and Finish, so a refusal at either step can reach the caller.
bool VerifyWhole(std::span<const u8> data, std::span<const u8> signature, std::string_view key, Error* error)
{
  Signature::Ed25519Verifier verifier;
  if (!verifier.Start(signature, key, error))
    return false;
  verifier.Update(data);
  return verifier.Finish(error);
}

Bytes Concat(Bytes a, const Bytes& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SignatureTest, PiecewiseCheckAgreesWithTheOneShotCheck)
{
  // The fixed seed makes the random inputs repeat from run to run.
  std::mt19937 random(145);
  const auto random_bytes = [&random](size_t size) {
    Bytes bytes(size);
    for (u8& byte : bytes)
      byte = static_cast<u8>(random());
    return bytes;
  };
  const auto flip_bit = [&random](Bytes bytes, size_t begin, size_t end) {
    // `begin` and `end` are byte offsets with `end` excluded, and the range must not be empty or
    // the modulo divides by zero. With 32 and 64 the bit lies in 256 to 511; bit 300 is byte 37,
    // mask 0x10.
    const size_t bit = begin * 8 + random() % ((end - begin) * 8);
    bytes[bit / 8] ^= static_cast<u8>(1 << (bit % 8));
    return bytes;
  };

  struct Case
  {
    std::string what;
    Bytes message;
    Bytes signature;
    Bytes key;
  };
  std::vector<Case> cases;
  for (int round = 0; round < 40; round++)
  {
    const Bytes message = random_bytes(random() % 300);
    const TestSupport::Ed25519Key signer(random_bytes(32));
    const Bytes key = FromHex(signer.PublicKeyHex());
    const Bytes signature = signer.SignDigestOf(message);
    cases.push_back({"valid", message, signature, key});
    // Lengths run from 0 to 299, and an empty message has neither a bit to flip nor a last byte to
    // cut.
    if (!message.empty())
    {
      cases.push_back({"bit flipped in M", flip_bit(message, 0, message.size()), signature, key});
      cases.push_back({"M cut short", Bytes(message.begin(), message.end() - 1), signature, key});
    }
    cases.push_back({"M extended", Concat(message, {0}), signature, key});
    // The 64 signature bytes hold R in the first 32 and S in the last 32, hence the split at 32.
    cases.push_back({"bit flipped in R", message, flip_bit(signature, 0, 32), key});
    cases.push_back({"bit flipped in S", message, flip_bit(signature, 32, 64), key});
    cases.push_back({"bit flipped in A", message, signature, flip_bit(key, 0, 32)});
    cases.push_back({"random signature", message, random_bytes(64), key});
    cases.push_back({"random key", message, signature, random_bytes(32)});
    cases.push_back({"the message signed, not its digest", message, signer.Sign(message), key});
  }

  // Each of the 40 rounds adds one "valid" case, which gives the lower bound checked at the end.
  int accepted = 0;
  for (const Case& c : cases)
  {
    // No verdict is stored in the table: for a random key or a flipped bit, the two checks only
    // have to agree.
    const bool expected = ReferenceVerify(c.message, c.signature, c.key);
    EXPECT_EQ(PiecewiseVerify(c.message, c.signature, c.key, random), expected)
      << c.what << ": M " << Hex(c.message) << " sig " << Hex(c.signature) << " A " << Hex(c.key);
    accepted += expected;
  }
  // The table holds passing cases, not only refusals.
  EXPECT_GE(accepted, 40);
}

TEST(SignatureTest, OnlyTheSignerOfTheWholeDataIsAccepted)
{
  const TestSupport::Ed25519Key key;
  const TestSupport::Ed25519Key other_key;
  const std::vector<u8> data(1000, 0x5a);
  const std::vector<u8> signature = key.SignDigestOf(data);

  std::vector<u8> tampered = data;
  tampered[500] ^= 1;
  std::vector<u8> bad_signature = signature;
  bad_signature[10] ^= 0x80;
  const std::vector<u8> short_signature(signature.begin(), signature.end() - 1);
  const std::vector<u8> prefix(data.begin(), data.end() - 1);
  std::string upper_key = key.PublicKeyHex();
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper_key)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case
  {
    const char* what;
    std::vector<u8> data;
    std::vector<u8> signature;
    std::string key;
    bool valid;
  };
  // The 64 letters 'g' have the length of a real key in hex, so that row tests the digits and not
  // the length.
  const Case cases[] = {
    {"signed data", data, signature, key.PublicKeyHex(), true},
    {"upper-case key", data, signature, upper_key, true},
    {"one byte flipped", tampered, signature, key.PublicKeyHex(), false},
    {"data cut short", prefix, signature, key.PublicKeyHex(), false},
    {"signature changed", data, bad_signature, key.PublicKeyHex(), false},
    {"signature cut short", data, short_signature, key.PublicKeyHex(), false},
    {"another key", data, signature, other_key.PublicKeyHex(), false},
    {"empty key", data, signature, "", false},
    {"key not hex", data, signature, std::string(64, 'g'), false},
  };
  for (const Case& c : cases)
  {
    // A fresh error for each case, so one left by an earlier refusal cannot satisfy the check that
    // an error is set exactly when the data is refused.
    Error error;
    EXPECT_EQ(VerifyWhole(c.data, c.signature, c.key, &error), c.valid) << c.what;
    EXPECT_EQ(error.IsValid(), !c.valid) << c.what;
  }
}

} // namespace
