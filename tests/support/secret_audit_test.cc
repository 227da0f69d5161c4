// The audit must fail when a secret leaks, or every suite that relies on it
// proves nothing.
#include "tests/support/secret_audit.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/support/output_capture.h"

namespace kestrune::testsupport {
namespace {

constexpr char kSecret[] = "audit-secret-4b7e";

std::filesystem::path FreshDirectory(const std::string& name) {
  const std::filesystem::path directory = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  return directory;
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

TEST(SecretAuditTest, CatchesTheSecretOnEitherStandardStream) {
  EXPECT_NONFATAL_FAILURE(
      {
        SecretAudit audit({kSecret});
        std::printf("signing with %s\n", kSecret);
        audit.Finish();
      },
      "standard output");
  EXPECT_NONFATAL_FAILURE(
      {
        SecretAudit audit({kSecret});
        std::cerr << "key=" << kSecret << '\n';
      },  // the destructor finishes
      "standard error");
}

TEST(SecretAuditTest, CatchesWhatAChildProcessWrites) {
  // The descriptors themselves are redirected, not just this process's stdio.
  EXPECT_NONFATAL_FAILURE(
      {
        SecretAudit audit({kSecret});
        ASSERT_EQ(std::system("echo audit-secret-4b7e 1>&2"), 0);
        audit.Finish();
      },
      "standard error");
}

TEST(SecretAuditTest, CatchesThePercentEncodedForm) {
  SecretAudit audit({"pa ss/word+x"});
  EXPECT_TRUE(audit.Shows("AccessKeySecret=pa%20ss%2Fword%2Bx&"));
  EXPECT_TRUE(audit.Shows("key: pa ss/word+x&"));
  EXPECT_FALSE(audit.Shows("pa ss/word"));
  // Twice, as a SignatureDoesNotMatch reply quotes a string to sign.
  EXPECT_TRUE(audit.Shows("SecurityToken%3Dpa%2520ss%252Fword%252Bx%26"));
  EXPECT_NONFATAL_FAILURE(audit.CheckText("a trace line", "q=pa%20ss%2Fword%2Bx"), "a trace line");
  EXPECT_NONFATAL_FAILURE(audit.CheckText("a row", std::wstring(L"\u4fe1\u606f pa ss/word+x")),
                          "a row");
  EXPECT_NONFATAL_FAILURE(audit.CheckLines("the log", {"clean", "pa ss/word+x"}),
                          "the log, line 2");
}

TEST(SecretAuditTest, CatchesAProxyPasswordInsideItsBasicCredentials) {
  SecretAudit audit({});
  audit.AddProxyCredentials("proxy-user", "proxy-pass:word");
  // Base64 of "proxy-user:proxy-pass:word", as a Proxy-Authorization header carries it.
  EXPECT_TRUE(audit.Shows("Basic cHJveHktdXNlcjpwcm94eS1wYXNzOndvcmQ="));
  EXPECT_TRUE(audit.Shows("http://proxy-user:proxy-pass%3Aword@host"));
  EXPECT_FALSE(audit.Shows("the proxy 127.0.0.1:3128 as proxy-user"));
}

TEST(SecretAuditTest, ChecksEveryFileButTheCredentialFile) {
  const std::filesystem::path directory = FreshDirectory("kestrune-audit-files");
  SecretAudit audit({kSecret});
  WriteFile(directory / "sign", std::string("id:") + kSecret);
  WriteFile(directory / "trace.txt", "nothing to see");
  std::filesystem::create_directories(directory / ".aliyun");
  WriteFile(directory / ".aliyun" / "config.json", std::string("{\"sts_token\":\"") + kSecret);
  audit.CheckFilesUnder(directory);  // the files that keep credentials may hold it

  std::filesystem::create_directories(directory / "nested");
  WriteFile(directory / "nested" / "sign.tmp-1", std::string("id:") + kSecret);
  EXPECT_NONFATAL_FAILURE(audit.CheckFilesUnder(directory), "sign.tmp-1");
  std::filesystem::remove_all(directory);
}

TEST(SecretAuditTest, RefusesSecretsTooShortToMeanAnything) {
  EXPECT_NONFATAL_FAILURE(SecretAudit({"abc"}), "too short");
}

TEST(SecretAuditTest, PassesCapturedOutputOn) {
  const std::filesystem::path outer = FreshDirectory("kestrune-audit-pass-on") / "outer-stdout.txt";
  {
    OutputRedirect redirect(1, outer);
    ASSERT_TRUE(redirect.active());
    SecretAudit audit({kSecret});
    std::printf("rows: 57\n");
    audit.Finish();
  }
  std::string seen;
  {
    // Closed before the removal: Windows does not delete an open file.
    std::ifstream in(outer, std::ios::binary);
    seen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(seen, "rows: 57\n");
  std::filesystem::remove_all(outer.parent_path());
}

}  // namespace
}  // namespace kestrune::testsupport
