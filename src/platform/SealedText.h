#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

namespace detail {
class SealLibrary;
}

// Why sealing or opening failed.
enum class SealFailure
{
    None,        // it worked
    Unavailable, // OpenSSL offers no DES-CBC, PBKDF2 or HMAC (legacy provider missing)
    NotBase64,   // the sealed text is not strict base64
    Malformed,   // the sealed text is cut off or has an unknown layout
    Integrity,   // the integrity check failed: another pass phrase, or altered text
    Cipher,      // OpenSSL failed to derive keys, encrypt, decrypt or sign
};

// Which layouts SealedText::Open reads.
enum class SealLayouts
{
    All,     // today's and the first, whose every message costs a full key derivation to open
    Current, // today's only: the first counts as Malformed
};

// The outcome of SealedText::Seal or Open: the text when `failure` is None.
struct SealResult
{
    SealFailure failure = SealFailure::None;
    std::string text;

    explicit operator bool() const { return failure == SealFailure::None; }
};

// Turns text into printable sealed text under a pass phrase and back. Both the
// client library (BCrypto) and the reference server (TokenCipher) use it, so
// the two always agree on the layout, before base64:
//
//   "LKS" version | salt (16) | IV (8) | DES-CBC ciphertext, PKCS#7 padded (8n) | HMAC-SHA256 (32)
//
// The message keys are 40 bytes: the first 8 are the DES key, the other 32
// the key of the HMAC over everything before it. Version 2 (written today)
// takes them by HKDF-SHA256 from the pass phrase key and the message's salt;
// the pass phrase key is PBKDF2-HMAC-SHA256 of the pass phrase (100000
// iterations, a fixed salt), derived once per process and pass phrase, so a
// message costs microseconds to seal or to refuse. Version 1 (still read) took
// them by PBKDF2 from the pass phrase with the message's salt, a full
// derivation per message. A fresh salt and IV per message mean the same text
// never seals to the same output; the HMAC tells a wrong pass phrase or
// altered text from a real message, which the padding check alone cannot.
//
// OpenSSL runs in a library context of our own (default and legacy providers
// loaded into that context only), so the host's OpenSSL configuration is
// neither read nor changed, and the thread's OpenSSL error queue is left as it
// was found. Seal and Open may run on several threads at once.
class SealedText
{
public:
    // Keeps `passPhrase`; it is wiped when the object goes.
    explicit SealedText(std::string passPhrase);
    ~SealedText();
    SealedText(const SealedText&) = delete;
    SealedText& operator=(const SealedText&) = delete;

    // Whether OpenSSL offers the algorithms; when not, Seal and Open fail with Unavailable.
    static bool Available();

    // The pass phrase clients and the service use when their deployment sets
    // none. Put together at run time, so it is not one string in the binary.
    static std::string DefaultPassPhrase();

    // `text` (any bytes) sealed as one line of base64; fails with Unavailable or Cipher.
    SealResult Seal(std::string_view text) const;

    // The text `sealed` was made from. White space anywhere in `sealed` is
    // skipped. Fails with NotBase64, Malformed, Integrity, Cipher or Unavailable.
    SealResult Open(std::string_view sealed, SealLayouts layouts = SealLayouts::All) const;

    // The layout version `sealed` announces (1 or 2), 0 when it is not sealed
    // text; a cheap look at its first bytes, nothing is checked.
    static int Layout(std::string_view sealed);

    // How many times this process has run the slow pass phrase derivation.
    static std::uint64_t Stretches();

private:
    // Held so the process-wide algorithms outlive every object that uses them.
    std::shared_ptr<const detail::SealLibrary> m_Library;
    std::string m_PassPhrase;
};

} // namespace platform
