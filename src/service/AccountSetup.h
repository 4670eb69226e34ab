#pragma once

#include <string>

// The service account a user sets up before the first sync: where the service
// is and the security token that signs every call in. Shared by the setup
// program and `larkspur init`, so both write Config.xml the same way.
//
// A password never reaches a file: only the token made from it is stored.
// No text of this class (reasons, exceptions, log entries) holds a password or
// a token.
class AccountSetup
{
public:
    struct Settings
    {
        std::string Url;       // the service endpoint
        std::string Namespace; // the service namespace URI; "" leaves the file's
        std::string CaFile;    // authorities for https; "" leaves the file's
        std::string Token;     // the security token; "" leaves the stored one
    };

    enum class Write {
        Replace, // a fresh Config.xml holding only these settings
        Update,  // these settings set in the existing file (made when missing); the rest is kept
    };

    enum class Outcome {
        Connected,
        BadUrl,        // the URL cannot name the service; nothing was sent
        SignInRefused, // the service turned the name and password (or token) down
        Unreachable,   // no answer: the service is down, the host or port is wrong, or it timed out
        ServiceFailed, // an answer, but not a sign-in: a fault, another kind of server, a wrong path
    };

    struct Check
    {
        Outcome Result = Outcome::ServiceFailed;
        std::string Reason; // one or two sentences for the user
    };

    // The settings Config.xml holds now: the URL (the built-in default when
    // none is set), namespace, authorities file and token. Never throws.
    static Settings Stored();

    // Why `url` cannot name the service ("" when it can): empty, not a URL,
    // neither http nor https, or holding a user name or password.
    static std::string UrlProblem(const std::string& url);
    // Why a token cannot be made from these ("" when it can): an empty or
    // blank-holding user name, or an empty password.
    static std::string CredentialsProblem(const std::string& userName, const std::string& password);
    // The token for `userName` and `password` (BUser::CreateToken). Throws the
    // exceptions of BCrypto.
    static std::string MakeToken(const std::string& userName, const std::string& password);

    // Writes `settings` into Config.xml in the data folder atomically, readable
    // by the user only (a new file is 0600 from the start; an existing one
    // loses its group and other bits), creating the folder and putting the
    // shipped BookmarkTree.xsl beside it when it has none (Replace: always).
    // Throws BException "Failed to load <path>" when an existing file does not
    // parse (Update), BException "Unable to get Config section" when its root
    // is not WrenfoldConfig, and HRException "Unable to save config file".
    static void Save(const Settings& settings, Write how);

    // Signs in to the service at settings.Url with settings.Token (the Login
    // operation), the other service settings taken from Config.xml; the call
    // is bounded by the configured call deadline, at most `maxDeadlineMs`.
    // Never throws, never logs, writes nothing.
    static Check TestConnection(const Settings& settings, int maxDeadlineMs);
};
