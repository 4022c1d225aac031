// SPDX-License-Identifier: MIT
#include "handlers/ssh_keygen.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(KeygenArgumentsTest, Cases) {
  struct Case {
    std::string algorithm, bits;
    bool ok;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"rsa", "4096", true, {"-t", "rsa", "-b", "4096", "-f", "/h/.ssh/k"}},
      {"ecdsa", "x y", true, {"-t", "ecdsa", "-b", "x y", "-f", "/h/.ssh/k"}},  // bits as sent
      {"ed25519", "256", true, {"-t", "ed25519", "-f", "/h/.ssh/k"}},          // no -b
      {"RSA", "4096", false, {}},
      {"Ed25519", "", false, {}},
      {"dsa", "1024", false, {}},
      {"", "", false, {}},
      {"rsa ", "1", false, {}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = {"stale"};
    EXPECT_EQ(keygenArguments(c.algorithm, c.bits, "/h/.ssh/k", &args), c.ok) << c.algorithm;
    EXPECT_EQ(args, c.want) << c.algorithm;
  }
}

std::string base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t n = 0;
    size_t take = std::min<size_t>(3, in.size() - i);
    for (size_t j = 0; j < 3; ++j) {
      n = n << 8 | (j < take ? static_cast<unsigned char>(in[i + j]) : 0);
    }
    for (size_t j = 0; j < 4; ++j) {
      out.push_back(j <= take ? kAlphabet[(n >> (18 - 6 * j)) & 63] : '=');
    }
  }
  return out;
}

std::string stringField(std::string_view s) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(s.size() >> shift));
  return out.append(s);
}

// A private key file around a binary body, wrapped at 70 columns as
// ssh-keygen writes it.
std::string keyFile(std::string_view body) {
  std::string text = base64(body);
  std::string out = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  for (size_t i = 0; i < text.size(); i += 70) out += text.substr(i, 70) + "\n";
  return out + "-----END OPENSSH PRIVATE KEY-----\n";
}

TEST(PrivateKeyCipherTest, Cases) {
  const std::string magic("openssh-key-v1\0", 15);
  const std::string rest = stringField("bcrypt") + stringField("salt") + std::string(200, 'k');
  struct Case {
    std::string contents;
    KeyCipher want;
  };
  const Case kCases[] = {
      {keyFile(magic + stringField("none") + stringField("none") + rest), KeyCipher::kNone},
      {keyFile(magic + stringField("aes256-ctr") + rest), KeyCipher::kEncrypted},
      {keyFile(magic + stringField("aes256-gcm@openssh.com") + rest), KeyCipher::kEncrypted},
      {keyFile(magic + stringField("nonex") + rest), KeyCipher::kEncrypted},
      {"junk before\r\n" + keyFile(magic + stringField("none") + rest), KeyCipher::kNone},
      {keyFile(magic + stringField("none")), KeyCipher::kNone},
      {keyFile(magic + std::string("\0\0\0\x09none", 8)), KeyCipher::kNotOpenSSH},  // cut short
      {keyFile(magic + std::string("\0\0", 2)), KeyCipher::kNotOpenSSH},
      {keyFile(std::string("openssh-key-v2\0", 15) + stringField("none")),
       KeyCipher::kNotOpenSSH},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn*zaC1r\n-----END OPENSSH PRIVATE KEY-----\n",
       KeyCipher::kNotOpenSSH},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEA\n", KeyCipher::kNotOpenSSH},
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----\n",
       KeyCipher::kNotOpenSSH},
      {"", KeyCipher::kNotOpenSSH},
  };
  int i = 0;
  for (const Case& c : kCases) EXPECT_EQ(privateKeyCipher(c.contents), c.want) << "case " << i++;
}

}  // namespace
}  // namespace engine
