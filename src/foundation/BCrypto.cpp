/*
 * Wraps platform::SealedText for sealing and opening text. Each object builds its own SealedText
 * with the pass phrase read from the settings, and each open failure becomes a logged HRException
 * carrying a result code.
 */
#include "foundation/BCrypto.h"

#include "foundation/BConfig.h"
#include "foundation/BException.h"
#include "foundation/HRException.h"
#include "platform/SealedText.h"

namespace {

constexpr const char* kUnit = "BCrypto";

[[noreturn]] void FailDecrypt(int line, HRESULT hr)
{
    HRException("Failed to decrypt data", kUnit, line, BException::GetError(hr), hr).Throw();
}

} // namespace

BCrypto::BCrypto()
{
    Init();
}

BCrypto::~BCrypto() = default;

void BCrypto::Init()
{
    if (!platform::SealedText::Available())
        HRException("Failed to create Encryptor instance", kUnit, __LINE__, BException::GetError(hresult::E_Fail),
                    hresult::E_Fail)
            .Throw();
    m_pEncryptor = std::make_unique<const platform::SealedText>(BConfig::CryptoPassPhrase());
}

std::string BCrypto::Encrypt(const std::string& text)
{
    platform::SealResult sealed = m_pEncryptor->Seal(text);
    if (!sealed)
        BException("Failed to encrypt string", kUnit, __LINE__, "").Throw();
    return std::move(sealed.text);
}

std::string BCrypto::Decrypt(const std::string& text)
{
    platform::SealResult opened = m_pEncryptor->Open(text);
    // NotBase64 and Malformed give E_InvalidArg, and Integrity gives E_AccessDenied; FailDecrypt
    // never returns, so no case falls through, and Unavailable, Cipher or any other value end in
    // E_Fail below.
    switch (opened.failure) {
    case platform::SealFailure::None:
        return std::move(opened.text);
    case platform::SealFailure::NotBase64:
    case platform::SealFailure::Malformed:
        FailDecrypt(__LINE__, hresult::E_InvalidArg);
    case platform::SealFailure::Integrity:
        FailDecrypt(__LINE__, hresult::E_AccessDenied);
    case platform::SealFailure::Unavailable:
    case platform::SealFailure::Cipher:
        break;
    }
    FailDecrypt(__LINE__, hresult::E_Fail);
}
