#include "common/signature.h"
#include "common/error.h"

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>

// libcrypto hashes only whole messages for Ed25519, so the curve arithmetic of the final check is done
// here. Every value involved is public: nothing needs constant time.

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

using u128 = unsigned __int128;
constexpr u64 LIMB_MASK = (u64(1) << 51) - 1;

// An element of GF(2^255 - 19) in five 51-bit limbs; limbs may run a few bits over between reductions.
struct FieldElement
{
  u64 limb[5];
};

using Bytes32 = std::array<u8, 32>;

FieldElement FieldFromInt(u64 value)
{
  return {{value, 0, 0, 0, 0}};
}

u64 Load64(const u8* bytes)
{
  u64 value = 0;
  for (int i = 7; i >= 0; i--)
    value = (value << 8) | bytes[i];
  return value;
}

// The low 255 bits, as they are: a value from p to 2^255 - 1 stands for itself minus p.
FieldElement FieldFromBytes(const u8* bytes)
{
  const u64 w0 = Load64(bytes), w1 = Load64(bytes + 8), w2 = Load64(bytes + 16);
  const u64 w3 = Load64(bytes + 24) & ~(u64(1) << 63);
  return {{w0 & LIMB_MASK, ((w0 >> 51) | (w1 << 13)) & LIMB_MASK, ((w1 >> 38) | (w2 << 26)) & LIMB_MASK,
           ((w2 >> 25) | (w3 << 39)) & LIMB_MASK, w3 >> 12}};
}

FieldElement Carry(FieldElement a)
{
  for (int i = 0; i < 4; i++)
  {
    a.limb[i + 1] += a.limb[i] >> 51;
    a.limb[i] &= LIMB_MASK;
  }
  a.limb[0] += 19 * (a.limb[4] >> 51);
  a.limb[4] &= LIMB_MASK;
  return a;
}

FieldElement Add(const FieldElement& a, const FieldElement& b)
{
  FieldElement r;
  for (int i = 0; i < 5; i++)
    r.limb[i] = a.limb[i] + b.limb[i];
  return Carry(r);
}

// a + 2p - b: no limb goes below zero for carried inputs.
FieldElement Sub(const FieldElement& a, const FieldElement& b)
{
  FieldElement r;
  r.limb[0] = a.limb[0] + 0xFFFFFFFFFFFDAull - b.limb[0];
  for (int i = 1; i < 5; i++)
    r.limb[i] = a.limb[i] + 0xFFFFFFFFFFFFEull - b.limb[i];
  return Carry(r);
}

FieldElement Neg(const FieldElement& a)
{
  return Sub(FieldFromInt(0), a);
}

FieldElement Mul(const FieldElement& a, const FieldElement& b)
{
  const u64* x = a.limb;
  const u64* y = b.limb;
  const u64 y1 = 19 * y[1], y2 = 19 * y[2], y3 = 19 * y[3], y4 = 19 * y[4];
  u128 r[5];
  r[0] = (u128)x[0] * y[0] + (u128)x[1] * y4 + (u128)x[2] * y3 + (u128)x[3] * y2 + (u128)x[4] * y1;
  r[1] = (u128)x[0] * y[1] + (u128)x[1] * y[0] + (u128)x[2] * y4 + (u128)x[3] * y3 + (u128)x[4] * y2;
  r[2] = (u128)x[0] * y[2] + (u128)x[1] * y[1] + (u128)x[2] * y[0] + (u128)x[3] * y4 + (u128)x[4] * y3;
  r[3] = (u128)x[0] * y[3] + (u128)x[1] * y[2] + (u128)x[2] * y[1] + (u128)x[3] * y[0] + (u128)x[4] * y4;
  r[4] = (u128)x[0] * y[4] + (u128)x[1] * y[3] + (u128)x[2] * y[2] + (u128)x[3] * y[1] + (u128)x[4] * y[0];
  for (int i = 0; i < 4; i++)
  {
    r[i + 1] += r[i] >> 51;
    r[i] &= LIMB_MASK;
  }
  r[0] += 19 * (r[4] >> 51);
  r[4] &= LIMB_MASK;
  r[1] += r[0] >> 51;
  r[0] &= LIMB_MASK;
  FieldElement out;
  for (int i = 0; i < 5; i++)
    out.limb[i] = static_cast<u64>(r[i]);
  return Carry(out);
}

// The canonical little-endian encoding, below p.
Bytes32 ToBytes(const FieldElement& a)
{
  const FieldElement c = Carry(Carry(a));
  u64 w[4];
  u128 acc = (u128)c.limb[0] + ((u128)c.limb[1] << 51);
  w[0] = static_cast<u64>(acc);
  acc = (acc >> 64) + ((u128)c.limb[2] << 38);
  w[1] = static_cast<u64>(acc);
  acc = (acc >> 64) + ((u128)c.limb[3] << 25);
  w[2] = static_cast<u64>(acc);
  acc = (acc >> 64) + ((u128)c.limb[4] << 12);
  w[3] = static_cast<u64>(acc);

  static constexpr u64 P[4] = {0xFFFFFFFFFFFFFFEDull, ~u64(0), ~u64(0), 0x7FFFFFFFFFFFFFFFull};
  for (;;)
  {
    bool below = false;
    for (int i = 3; i >= 0; i--)
    {
      if (w[i] != P[i])
      {
        below = w[i] < P[i];
        break;
      }
    }
    if (below)
      break;
    u64 borrow = 0;
    for (int i = 0; i < 4; i++)
    {
      const u128 diff = (u128)w[i] - P[i] - borrow;
      w[i] = static_cast<u64>(diff);
      borrow = static_cast<u64>(diff >> 64) & 1;
    }
  }

  Bytes32 bytes;
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] = static_cast<u8>(w[i / 8] >> (8 * (i % 8)));
  return bytes;
}

bool IsZero(const FieldElement& a)
{
  const Bytes32 bytes = ToBytes(a);
  for (const u8 byte : bytes)
  {
    if (byte != 0)
      return false;
  }
  return true;
}

bool IsNegative(const FieldElement& a)
{
  return (ToBytes(a)[0] & 1) != 0;
}

// a raised to a 256-bit little-endian exponent.
FieldElement Pow(const FieldElement& a, const Bytes32& exponent)
{
  FieldElement r = FieldFromInt(1);
  for (int bit = 255; bit >= 0; bit--)
  {
    r = Mul(r, r);
    if ((exponent[bit / 8] >> (bit % 8)) & 1)
      r = Mul(r, a);
  }
  return r;
}

// 2^k - c as 32 little-endian bytes, for the exponents below (c < 256).
Bytes32 PowerOfTwoMinus(int k, u8 c)
{
  Bytes32 bytes = {};
  bytes[0] = static_cast<u8>(0x100 - c);
  for (int i = 1; i < k / 8; i++)
    bytes[i] = 0xFF;
  bytes[k / 8] = static_cast<u8>((1 << (k % 8)) - 1);
  return bytes;
}

FieldElement Invert(const FieldElement& a)
{
  static const Bytes32 p_minus_2 = PowerOfTwoMinus(255, 21);
  return Pow(a, p_minus_2);
}

struct CurveConstants
{
  FieldElement d;
  FieldElement d2;
  FieldElement sqrt_m1;
};

const CurveConstants& Constants()
{
  static const CurveConstants constants = [] {
    CurveConstants c;
    c.d = Neg(Mul(FieldFromInt(121665), Invert(FieldFromInt(121666))));
    c.d2 = Add(c.d, c.d);
    // 2 is not a square, so 2^((p - 1) / 4) squares to -1.
    c.sqrt_m1 = Pow(FieldFromInt(2), PowerOfTwoMinus(253, 5));
    return c;
  }();
  return constants;
}

// A point of -x^2 + y^2 = 1 + d x^2 y^2 in extended coordinates: x = X/Z, y = Y/Z, xy = T/Z.
struct Point
{
  FieldElement x, y, z, t;
};

Point Identity()
{
  return {FieldFromInt(0), FieldFromInt(1), FieldFromInt(1), FieldFromInt(0)};
}

// Complete for this curve: doubling and the small-order points need no special case.
Point AddPoints(const Point& p, const Point& q)
{
  const FieldElement a = Mul(Sub(p.y, p.x), Sub(q.y, q.x));
  const FieldElement b = Mul(Add(p.y, p.x), Add(q.y, q.x));
  const FieldElement c = Mul(Mul(p.t, Constants().d2), q.t);
  const FieldElement zz = Mul(p.z, q.z);
  const FieldElement d = Add(zz, zz);
  const FieldElement e = Sub(b, a), f = Sub(d, c), g = Add(d, c), h = Add(b, a);
  return {Mul(e, f), Mul(g, h), Mul(f, g), Mul(e, h)};
}

Point NegatePoint(const Point& p)
{
  return {Neg(p.x), p.y, p.z, Neg(p.t)};
}

// y from the low 255 bits (not required below p), the sign of x from the top bit; none when no x
// fits. A zero x with the sign bit set is taken as zero.
std::optional<Point> DecodePoint(const u8* bytes)
{
  const FieldElement one = FieldFromInt(1);
  const FieldElement y = FieldFromBytes(bytes);
  const FieldElement yy = Mul(y, y);
  const FieldElement u = Sub(yy, one);
  const FieldElement v = Add(Mul(Constants().d, yy), one);

  // x = u v^3 (u v^7)^((p - 5) / 8), a square root of u / v when there is one, up to a factor sqrt(-1).
  static const Bytes32 p_minus_5_over_8 = PowerOfTwoMinus(252, 3);
  const FieldElement v3 = Mul(Mul(v, v), v);
  const FieldElement uv7 = Mul(Mul(Mul(v3, v3), v), u);
  FieldElement x = Mul(Mul(Pow(uv7, p_minus_5_over_8), v3), u);

  const FieldElement vxx = Mul(Mul(x, x), v);
  if (!IsZero(Sub(vxx, u)))
  {
    if (!IsZero(Add(vxx, u)))
      return std::nullopt;
    x = Mul(x, Constants().sqrt_m1);
  }
  if (IsNegative(x) != ((bytes[31] >> 7) != 0))
    x = Neg(x);
  return Point{x, y, one, Mul(x, y)};
}

Bytes32 EncodePoint(const Point& p)
{
  const FieldElement z_inverse = Invert(p.z);
  Bytes32 bytes = ToBytes(Mul(p.y, z_inverse));
  bytes[31] |= static_cast<u8>(IsNegative(Mul(p.x, z_inverse)) << 7);
  return bytes;
}

const Point& BasePoint()
{
  // y = 4/5 with x even.
  static const Point base = [] {
    Bytes32 bytes;
    bytes.fill(0x66);
    bytes[0] = 0x58;
    return *DecodePoint(bytes.data());
  }();
  return base;
}

// [a]P + [b]Q for 256-bit little-endian scalars.
Point DoubleScalarMultiply(const Bytes32& a, const Point& p, const Bytes32& b, const Point& q)
{
  Point r = Identity();
  for (int bit = 255; bit >= 0; bit--)
  {
    r = AddPoints(r, r);
    if ((a[bit / 8] >> (bit % 8)) & 1)
      r = AddPoints(r, p);
    if ((b[bit / 8] >> (bit % 8)) & 1)
      r = AddPoints(r, q);
  }
  return r;
}

struct BNDeleter
{
  void operator()(BIGNUM* value) const { BN_free(value); }
};
struct BNContextDeleter
{
  void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
using BNPointer = std::unique_ptr<BIGNUM, BNDeleter>;

// The group order L = 2^252 + 27742317777372353535851937790883648493.
BNPointer GroupOrder()
{
  BIGNUM* order = nullptr;
  BN_hex2bn(&order, "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed");
  return BNPointer(order);
}

// The little-endian number `bytes` below L, reduced modulo L into `reduced` when given; none when
// libcrypto cannot allocate.
std::optional<bool> ScalarBelowOrder(std::span<const u8> bytes, Bytes32* reduced)
{
  const BNPointer order = GroupOrder();
  const BNPointer value(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  const std::unique_ptr<BN_CTX, BNContextDeleter> context(BN_CTX_new());
  if (!order || !value || !context)
    return std::nullopt;
  const bool below = BN_cmp(value.get(), order.get()) < 0;
  const int reduced_size = static_cast<int>(Bytes32().size());
  if (reduced && (BN_mod(value.get(), value.get(), order.get(), context.get()) != 1 ||
                  BN_bn2lebinpad(value.get(), reduced->data(), reduced_size) != reduced_size))
  {
    return std::nullopt;
  }
  return below;
}

} // namespace

Signature::Ed25519Verifier::Ed25519Verifier() = default;

Signature::Ed25519Verifier::~Ed25519Verifier()
{
  EVP_MD_CTX_free(m_hash);
}

bool Signature::Ed25519Verifier::Start(std::span<const u8> signature, std::string_view public_key_hex, Error* error)
{
  EVP_MD_CTX_free(m_hash);
  m_hash = nullptr;
  m_failure.clear();

  if (public_key_hex.size() != m_key.size() * 2)
    m_failure = "The public key is not 64 hex digits.";
  for (size_t i = 0; m_failure.empty() && i < m_key.size(); i++)
  {
    const std::optional<u8> high = HexDigit(public_key_hex[i * 2]);
    const std::optional<u8> low = HexDigit(public_key_hex[i * 2 + 1]);
    if (!high || !low)
      m_failure = "The public key is not 64 hex digits.";
    else
      m_key[i] = static_cast<u8>((*high << 4) | *low);
  }

  if (m_failure.empty() && signature.size() != m_signature.size())
    m_failure = fmt::format("The signature is {} bytes, not {}.", signature.size(), m_signature.size());
  if (m_failure.empty())
  {
    std::copy(signature.begin(), signature.end(), m_signature.begin());
    if (!DecodePoint(m_key.data()))
      m_failure = "The public key cannot be used.";
    else if (!ScalarBelowOrder(std::span(m_signature).subspan(32), nullptr).value_or(false))
      m_failure = "The signature does not match.";
  }

  if (m_failure.empty())
  {
    m_hash = EVP_MD_CTX_new();
    // k = SHA-512(R || key || data), R being the signature's first half.
    if (!m_hash || EVP_DigestInit_ex(m_hash, EVP_sha512(), nullptr) != 1 ||
        EVP_DigestUpdate(m_hash, m_signature.data(), 32) != 1 ||
        EVP_DigestUpdate(m_hash, m_key.data(), m_key.size()) != 1)
    {
      m_failure = "The signature cannot be checked.";
    }
  }

  if (!m_failure.empty())
  {
    EVP_MD_CTX_free(m_hash);
    m_hash = nullptr;
    Error::SetStringView(error, m_failure);
    return false;
  }
  return true;
}

void Signature::Ed25519Verifier::Update(std::span<const u8> data)
{
  if (m_hash && EVP_DigestUpdate(m_hash, data.data(), data.size()) != 1)
  {
    m_failure = "The signature cannot be checked.";
    EVP_MD_CTX_free(m_hash);
    m_hash = nullptr;
  }
}

bool Signature::Ed25519Verifier::Finish(Error* error)
{
  std::array<u8, 64> digest;
  unsigned int digest_size = 0;
  const bool hashed = m_hash && EVP_DigestFinal_ex(m_hash, digest.data(), &digest_size) == 1 &&
                      digest_size == digest.size();
  EVP_MD_CTX_free(m_hash);
  m_hash = nullptr;
  if (!hashed)
  {
    Error::SetStringView(error, m_failure.empty() ? std::string_view("The signature cannot be checked.") : m_failure);
    return false;
  }
  m_failure = "No signature was given.";

  Bytes32 k;
  Bytes32 s;
  std::copy(m_signature.begin() + 32, m_signature.end(), s.begin());
  const std::optional<Point> key = DecodePoint(m_key.data());
  if (!key || !ScalarBelowOrder(digest, &k))
  {
    Error::SetStringView(error, "The signature cannot be checked.");
    return false;
  }

  const Bytes32 r = EncodePoint(DoubleScalarMultiply(s, BasePoint(), k, NegatePoint(*key)));
  if (!std::equal(r.begin(), r.end(), m_signature.begin()))
  {
    Error::SetStringView(error, "The signature does not match.");
    return false;
  }
  return true;
}

bool Signature::VerifyEd25519(std::span<const u8> data, std::span<const u8> signature, std::string_view public_key_hex,
                              Error* error)
{
  Ed25519Verifier verifier;
  if (!verifier.Start(signature, public_key_hex, error))
    return false;
  verifier.Update(data);
  return verifier.Finish(error);
}
