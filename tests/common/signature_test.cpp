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

Bytes FromHex(std::string_view hex)
{
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<u8>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// libcrypto's one-shot check, the reference the piecewise one must agree with.
bool ReferenceVerify(const Bytes& message, const Bytes& signature, const Bytes& key)
{
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool valid = pkey && context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) == 1 &&
                     EVP_DigestVerify(context, signature.data(), signature.size(), message.data(), message.size()) == 1;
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
    const size_t size = std::min<size_t>(message.size() - offset, 1 + random() % 97);
    verifier.Update(std::span(message).subspan(offset, size));
    offset += size;
  }
  return verifier.Finish(nullptr);
}

// Little-endian 256-bit a + b.
Bytes AddLE(const Bytes& a, const Bytes& b)
{
  Bytes sum(32);
  unsigned carry = 0;
  for (size_t i = 0; i < 32; i++)
  {
    carry += a[i] + b[i];
    sum[i] = static_cast<u8>(carry);
    carry >>= 8;
  }
  return sum;
}

Bytes Concat(Bytes a, const Bytes& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The points of order 1, 2, 4 and 8 (with both signs), and encodings of y at or above p.
const char* const SMALL_ORDER_POINTS[] = {
  "0100000000000000000000000000000000000000000000000000000000000000",
  "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  "0000000000000000000000000000000000000000000000000000000000000000",
  "0000000000000000000000000000000000000000000000000000000000000080",
  "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
  "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
  "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
  "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
  // The identity with its sign bit set, y = p + 1 (the identity again), y = p - 1 + p (order 2), y = p.
  "0100000000000000000000000000000000000000000000000000000000000080",
  "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
  "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
};

const Bytes GROUP_ORDER = FromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

TEST(SignatureTest, PiecewiseCheckAgreesWithTheOneShotCheck)
{
  std::mt19937 random(145);
  const auto random_bytes = [&random](size_t size) {
    Bytes bytes(size);
    for (u8& byte : bytes)
      byte = static_cast<u8>(random());
    return bytes;
  };
  const auto flip_bit = [&random](Bytes bytes, size_t begin, size_t end) {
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
    const Bytes signature = signer.Sign(message);
    const Bytes r(signature.begin(), signature.begin() + 32);
    const Bytes s(signature.begin() + 32, signature.end());
    cases.push_back({"valid", message, signature, key});
    if (!message.empty())
    {
      cases.push_back({"bit flipped in M", flip_bit(message, 0, message.size()), signature, key});
      cases.push_back({"M cut short", Bytes(message.begin(), message.end() - 1), signature, key});
    }
    cases.push_back({"M extended", Concat(message, {0}), signature, key});
    cases.push_back({"bit flipped in R", message, flip_bit(signature, 0, 32), key});
    cases.push_back({"bit flipped in S", message, flip_bit(signature, 32, 64), key});
    cases.push_back({"bit flipped in A", message, signature, flip_bit(key, 0, 32)});
    cases.push_back({"S + L", message, Concat(r, AddLE(s, GROUP_ORDER)), key});
    cases.push_back({"random signature", message, random_bytes(64), key});
    cases.push_back({"random key", message, signature, random_bytes(32)});
    for (size_t index = 0; index < std::size(SMALL_ORDER_POINTS); index++)
    {
      const char* const point = SMALL_ORDER_POINTS[index];
      const Bytes small = FromHex(point);
      const Bytes zero(32, 0);
      // With a small-order key and S = 0, R = the identity or the key itself can pass for some messages.
      cases.push_back({fmt::format("A {} R identity S 0", point), message,
                       Concat(FromHex(SMALL_ORDER_POINTS[0]), zero), small});
      cases.push_back({fmt::format("A {} R A S 0", point), message, Concat(small, zero), small});
      cases.push_back({fmt::format("A {} R paired point S 0", point), message,
                       Concat(FromHex(SMALL_ORDER_POINTS[index ^ 1]), zero), small});
      cases.push_back({fmt::format("small-order R {}", point), message, Concat(small, s), key});
      cases.push_back({fmt::format("A {} random S", point), message, Concat(r, random_bytes(32)), small});
    }
  }

  int accepted = 0;
  int accepted_small_order = 0;
  for (const Case& c : cases)
  {
    const bool expected = ReferenceVerify(c.message, c.signature, c.key);
    EXPECT_EQ(PiecewiseVerify(c.message, c.signature, c.key, random), expected)
      << c.what << ": M " << Hex(c.message) << " sig " << Hex(c.signature) << " A " << Hex(c.key);
    accepted += expected;
    accepted_small_order += expected && c.what.starts_with("A ");
  }
  // The table holds passing cases of both kinds, not only refusals.
  EXPECT_GE(accepted, 40);
  EXPECT_GT(accepted_small_order, 0);
}

TEST(SignatureTest, OnlyTheSignerOfTheWholeDataIsAccepted)
{
  const TestSupport::Ed25519Key key;
  const TestSupport::Ed25519Key other_key;
  const std::vector<u8> data(1000, 0x5a);
  const std::vector<u8> signature = key.Sign(data);

  std::vector<u8> tampered = data;
  tampered[500] ^= 1;
  std::vector<u8> bad_signature = signature;
  bad_signature[10] ^= 0x80;
  const std::vector<u8> short_signature(signature.begin(), signature.end() - 1);
  const std::vector<u8> prefix(data.begin(), data.end() - 1);
  std::string upper_key = key.PublicKeyHex();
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
    Error error;
    EXPECT_EQ(Signature::VerifyEd25519(c.data, c.signature, c.key, &error), c.valid) << c.what;
    EXPECT_EQ(error.IsValid(), !c.valid) << c.what;
  }
}

} // namespace
