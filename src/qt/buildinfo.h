// The facts and addresses of the build ("unknown" facts and empty addresses where the build gives
// none; an empty address leaves out what would show it).
#pragma once

namespace BuildInfo {

extern const char* const FULL_VERSION;
extern const char* const COMMIT;
extern const char* const BRANCH;
extern const char* const COMMIT_DATE;

// The source repository page (the help menu, "-version", the about box) and the support chat.
extern const char* const REPOSITORY_URL;
extern const char* const SUPPORT_URL;
// The about box's contact e-mail address, icon credit with its page, and licence page.
extern const char* const CONTACT_ADDRESS;
extern const char* const ICON_CREDIT;
extern const char* const ICON_CREDIT_URL;
extern const char* const LICENSE_URL;

// The release service the update check asks (none when empty) and the Ed25519 public key, 64 hex
// digits, that must have signed the SHA-512 digest of every downloaded update archive (installing is
// disabled when empty).
extern const char* const UPDATE_SERVICE_URL;
extern const char* const UPDATE_PUBLIC_KEY;

} // namespace BuildInfo
