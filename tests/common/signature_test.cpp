#include "common/error.h"
#include "common/signature.h"
#include "support/ed25519_key.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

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
