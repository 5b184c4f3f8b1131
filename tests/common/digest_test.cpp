#include "common/md5_digest.h"
#include "common/sha1_digest.h"
#include "common/string_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::span<const u8> Bytes(std::string_view text)
{
  return std::span<const u8>(reinterpret_cast<const u8*>(text.data()), text.size());
}

const std::string MILLION_A(1000000, 'a');

struct Vector
{
  std::string_view message;
  const char* sha1;
  const char* md5;
};

const Vector VECTORS[] = {
  {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709", "d41d8cd98f00b204e9800998ecf8427e"},
  {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D", "900150983cd24fb0d6963f7d28e17f72"},
  {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1",
   "8215ef0796a20bcaaae116d3876c664a"},
  {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
   "50ABF5706A150990A08B2C5EA40FA0E585554732", "57edf4a22be3c955ac49da2e2107b67a"},
  {MILLION_A, "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F", "7707d6ae4e027c70eea2a935c2296f21"},
};

} // namespace

TEST(Digests, StandardVectors)
{
  for (const Vector& v : VECTORS)
  {
    SCOPED_TRACE(v.message.substr(0, 16));
    EXPECT_EQ(SHA1Digest::DigestToString(SHA1Digest::GetDigestOfSpan(Bytes(v.message))), v.sha1);
    const MD5Digest::Digest md5 = MD5Digest::HashBytes(Bytes(v.message));
    EXPECT_EQ(StringUtil::EncodeHex(md5.data(), static_cast<s32>(md5.size())), v.md5);
  }
}

TEST(Digests, ChunkedUpdatesMatchOneShot)
{
  std::vector<u8> data(1000);
  for (size_t i = 0; i < data.size(); i++)
    data[i] = static_cast<u8>(i * 7 + 3);
  const SHA1Digest::Digest sha1_whole = SHA1Digest::GetDigestOfSpan(data);
  const MD5Digest::Digest md5_whole = MD5Digest::HashBytes(data);

  for (const size_t chunk : {1, 63, 64, 65})
  {
    SCOPED_TRACE(chunk);
    SHA1Digest sha1;
    MD5Digest md5;
    for (size_t pos = 0; pos < data.size(); pos += chunk)
    {
      const size_t len = std::min(chunk, data.size() - pos);
      sha1.Update(data.data() + pos, len);
      md5.Update(data.data() + pos, len);
    }
    SHA1Digest::Digest sha1_digest;
    sha1.Final(sha1_digest);
    MD5Digest::Digest md5_digest;
    md5.Final(md5_digest);
    EXPECT_EQ(sha1_digest, sha1_whole);
    EXPECT_EQ(md5_digest, md5_whole);
  }
}

// The processor's SHA instructions and the portable transform give the same digests, at every
// length around the block and padding boundaries and for data fed in pieces.
TEST(Digests, HardwareAndPortableSHA1Agree)
{
  if (!SHA1Digest::UsesHardwareTransform())
    GTEST_SKIP() << "no SHA instructions on this processor";

  std::vector<u8> data(300);
  for (size_t i = 0; i < data.size(); i++)
    data[i] = static_cast<u8>(i * 131 + 17);
  for (size_t length = 0; length <= data.size(); length++)
  {
    SCOPED_TRACE(length);
    const std::span<const u8> message(data.data(), length);
    SHA1Digest::SetHardwareTransformForTest(false);
    const SHA1Digest::Digest portable = SHA1Digest::GetDigestOfSpan(message);
    SHA1Digest::SetHardwareTransformForTest(true);
    SHA1Digest chunked;
    for (size_t pos = 0; pos < length; pos += 37)
      chunked.Update(message.subspan(pos, std::min<size_t>(37, length - pos)));
    SHA1Digest::Digest chunked_digest;
    chunked.Final(chunked_digest);
    EXPECT_EQ(SHA1Digest::GetDigestOfSpan(message), portable);
    EXPECT_EQ(chunked_digest, portable);
  }
}
