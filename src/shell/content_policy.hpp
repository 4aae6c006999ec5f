#pragma once
// The content-security policy the app scheme sends with everything it serves: the pages run
// only the program's own scripts (their few inline ones by digest) and load styles, fonts,
// pictures, clips and data only from the program itself. A page that some bug let run a foreign
// script still could not send the venue's data anywhere or fetch anything from outside.
#include <string>
#include <string_view>
#include <vector>

namespace tallyhub::shell {

// The digests of a page's inline scripts (a script element without a src attribute), each as a
// policy source: 'sha256-<Base64 of the SHA-256 of the script's text>'.
std::vector<std::string> inline_script_digests(std::string_view html);

// The policy for a response: `html` is the page's text, whose inline scripts it allows, or empty
// for anything that is not a page (a worker's script is bound by the same sources).
std::string content_security_policy(std::string_view html = {});

}  // namespace tallyhub::shell
