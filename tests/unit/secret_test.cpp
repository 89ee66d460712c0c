// Base64 of the stored secrets, and the round trip of a secret through the
// platform's protection (the system's under Wine, the stand-in natively).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/stored_secret.h"
#include "text/base64.h"

using namespace vmrn;

namespace {

std::string Encode(const std::string& bytes) {
  char out[64];
  EncodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()),
               bytes.size(), out, sizeof out);
  return out;
}

// -1 for text that does not decode.
long DecodedLength(const char* text, std::string* bytes = nullptr) {
  unsigned char out[64];
  long n = DecodeBase64(text, out, sizeof out);
  if (bytes != nullptr && n >= 0)
    bytes->assign(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  return n;
}

TEST(Base64, KnownTextsBothWays) {
  // RFC 4648 section 10, and bytes that use the last two letters.
  const struct {
    const char* bytes;
    size_t length;
    const char* text;
  } rows[] = {
      {"", 0, ""},           {"f", 1, "Zg=="},         {"fo", 2, "Zm8="},
      {"foo", 3, "Zm9v"},    {"foob", 4, "Zm9vYg=="},  {"fooba", 5, "Zm9vYmE="},
      {"foobar", 6, "Zm9vYmFy"}, {"\xfb\xff\x00", 3, "+/8A"},
  };
  for (const auto& r : rows) {
    const std::string bytes(r.bytes, r.length);
    EXPECT_EQ(Encode(bytes), r.text);
    std::string back;
    EXPECT_EQ(DecodedLength(r.text, &back), static_cast<long>(r.length)) << r.text;
    EXPECT_EQ(back, bytes) << r.text;
  }
}

TEST(Base64, RefusesWhatIsNotPaddedBase64) {
  for (const char* text : {"Zg", "Zg=", "Zg===", "Z===", "=Zg=", "Zg==Zg==",
                           "Zm9v\r\n", "Zm 9v", "Zm9-", "Zh==", "Zm9=", "\x80xyz"}) {
    EXPECT_EQ(DecodedLength(text), -1) << text;
  }
}

TEST(Base64, TooSmallRoomIsRefused) {
  char small[5];
  const unsigned char four[] = {1, 2, 3, 4};
  EXPECT_EQ(EncodeBase64(four, 4, small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
  unsigned char two[2];
  EXPECT_EQ(DecodeBase64("Zm9v", two, sizeof two), -1);
}

TEST(Secret, RoundTripAndRefusals) {
  char text[2048];
  const char* secrets[] = {"s3cret", "", "\x93\xfa\x96\x7b\x8c\xea pass"};
  for (const char* secret : secrets) {
    ASSERT_TRUE(ProtectSecret(secret, text, sizeof text)) << secret;
    EXPECT_EQ(std::strstr(text, "s3cret"), nullptr);
    char back[256];
    ASSERT_TRUE(UnprotectSecret(text, back, sizeof back)) << secret;
    EXPECT_STREQ(back, secret);
    // Too little room for the secret: refused, not cut.
    if (secret[0] != '\0') {
      char tiny[2];
      EXPECT_FALSE(UnprotectSecret(text, tiny, sizeof tiny));
      EXPECT_STREQ(tiny, "");
    }
  }
  char back[64] = "x";
  for (const char* bad : {"", "not base64!", "AAAA", "c2VjcmV0"}) {
    EXPECT_FALSE(UnprotectSecret(bad, back, sizeof back)) << bad;
    EXPECT_STREQ(back, "");
  }
  // No room for the text: refused.
  char short_text[8];
  EXPECT_FALSE(ProtectSecret("s3cret", short_text, sizeof short_text));
}

}  // namespace
