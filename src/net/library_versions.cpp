/*
 * Reads the version strings the loaded OpenSSL, libcurl and SQLite libraries report at run time.
 */
#include "net/library_versions.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <sqlite3.h>

namespace quillex {

LibraryVersions libraryVersions()
{
    LibraryVersions versions;
    versions.openssl = OpenSSL_version(OPENSSL_VERSION_STRING);
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    // libcurl may report no version data; the field then stays empty.
    versions.curl = curl && curl->version ? curl->version : "";
    versions.sqlite = sqlite3_libversion();
    return versions;
}

} // namespace quillex
