/*
 * Builds the server-side TLS context for the local servers. inFolder joins a folder with the key
 * and certificate file names, and makeServerTlsContext loads both into a shared asio context. It
 * throws on the first file it cannot use.
 */
#include "gateway/tls_context.h"

#include <stdexcept>

namespace quillex {

TlsFiles TlsFiles::inFolder(const std::string& folder)
{
    // "certs" becomes "certs/", while "certs/" and an empty folder stay as they are.
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    return {prefix + keyFileName, prefix + certificateFileName, defaultPassPhrase};
}

std::shared_ptr<asio::ssl::context> makeServerTlsContext(const TlsFiles& files)
{
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
    const std::string passPhrase = files.passPhrase;
    // The lambda holds its own copy of the pass phrase, so the callback still works after files is
    // gone.
    context->set_password_callback(
        [passPhrase](std::size_t, asio::ssl::context::password_purpose) { return passPhrase; });
    asio::error_code ec;
    context->use_certificate_chain_file(files.certificateFile, ec);
    if (ec)
        throw std::runtime_error("TLS certificate " + files.certificateFile + " unusable: " + ec.message());
    context->use_private_key_file(files.keyFile, asio::ssl::context::pem, ec);
    if (ec)
        throw std::runtime_error("TLS key " + files.keyFile + " unusable: " + ec.message());
    return context;
}

} // namespace quillex
