#pragma once

#include <asio/ssl/context.hpp>

#include <memory>
#include <string>

namespace quillex {

// The key and certificate the local servers offer TLS with. They ship beside
// the program; the key is protected by a fixed pass phrase.
struct TlsFiles {
    std::string keyFile;
    std::string certificateFile;
    std::string passPhrase;

    static constexpr const char* keyFileName = "quillexprivkey.pem";
    static constexpr const char* certificateFileName = "quillex.cert";
    static constexpr const char* defaultPassPhrase = "Kelb27pz";

    // The two files in folder (with or without a trailing "/") and the pass phrase.
    static TlsFiles inFolder(const std::string& folder);
};

// A server-side TLS context; throws std::runtime_error naming the file that
// could not be used.
std::shared_ptr<asio::ssl::context> makeServerTlsContext(const TlsFiles& files);

} // namespace quillex
