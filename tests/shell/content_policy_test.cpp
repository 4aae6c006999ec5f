// The policy the app scheme sends: the pages' own inline scripts by digest, and every load
// confined to the program itself.
#include "shell/content_policy.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

using namespace tallyhub::shell;

namespace {

// An independent digest of the same text, in the policy's source form.
std::string expected_source(const std::string& script) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
  // Base64 turns the 32 digest bytes into 44 characters and EVP_EncodeBlock ends them with a NUL,
  // so 45 of the 64 bytes are used and the array can be read as a C string.
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64)) + "'";
}

TEST(ContentPolicy, AllowsExactlyThePagesInlineScripts) {
  // The line break and indentation belong to the script: the digest covers the text between the
  // tags byte for byte, so a trimmed copy would give another source.
  const std::string first = "\n      (function () { document.title = 'x'; })();\n    ";
  const std::string second = "{ import('/_app/immutable/entry/start.js'); }";
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> digests;
  } cases[] = {
      {"two inline scripts",
       "<head><script>" + first + "</script></head><body><script type=\"module\">" + second + "</script></body>",
       {expected_source(first), expected_source(second)}},
      {"a script file is allowed by its address, not by digest",
       "<script src=\"/a.js\"></script><script type=module src='/b.js' defer></script><script\tsrc=/c.js></script>",
       {}},
      {"an attribute that only ends in src", "<script data-src=\"x\">" + first + "</script>", {expected_source(first)}},
      {"tags in any letter case", "<SCRIPT>" + second + "</Script>", {expected_source(second)}},
      {"an empty inline script", "<script></script>", {expected_source("")}},
      {"another element whose name begins so", "<scripts>" + first + "</scripts><script-x></script-x>", {}},
      {"a page without scripts", "<p>تالی هاب</p>", {}},
      {"a script never closed", "<script>" + first, {}},
  };
  // Whole vectors are compared, so a digest that is missing, extra or out of document order fails
  // its case.
  for (const auto& c : cases) EXPECT_EQ(inline_script_digests(c.html), c.digests) << c.name;

  const std::string policy = content_security_policy(cases[0].html);
  // The semicolon is part of the search: it shows that the second digest ends the directive and
  // that no further source follows.
  EXPECT_NE(policy.find("script-src 'self' " + expected_source(first) + " " + expected_source(second) + ";"),
            std::string::npos)
      << policy;
}

TEST(ContentPolicy, ConfinesEveryLoadToTheProgram) {
  // With no page given there is nothing to digest, so 'self' must be followed by the semicolon at
  // once.
  const std::string policy = content_security_policy();
  for (const char* directive : {"default-src 'none'", "script-src 'self';", "img-src 'self' blob: data:",
                                "font-src 'self'", "media-src 'self'", "connect-src 'self' blob:", "worker-src 'self'",
                                "base-uri 'none'", "form-action 'none'", "frame-ancestors 'none'", "object-src 'none'"})
    EXPECT_NE(policy.find(directive), std::string::npos) << directive << " in " << policy;
  // Inline styles only: no inline or evaluated script, no address outside the program.
  const size_t scripts = policy.find("script-src");
  // Cuts out this one directive, from its name up to its semicolon, so that the broad search for
  // "unsafe" does not reach the style sources, where inline is allowed.
  const std::string script_sources = policy.substr(scripts, policy.find(';', scripts) - scripts);
  EXPECT_EQ(script_sources.find("unsafe"), std::string::npos) << script_sources;
  // Evaluated code is ruled out in the whole policy, not just among the script sources.
  EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos);
  // A plain substring search over the whole policy: "http" also catches https addresses.
  for (const char* outside : {"http", "*", "ws:", "filesystem:"})
    EXPECT_EQ(policy.find(outside), std::string::npos) << outside;
}

}  // namespace
