# Makes the key and certificate the local servers offer TLS with, when they
# are missing in DIR: at build time beside the executable, at install time in
# share/quillex. Every installation gets a key of its own, never the build's;
# an existing key is never replaced, so a reinstall keeps it.
#
# The certificate is an end-entity certificate for a TLS server on this
# machine (not a CA), so a mail program that has imported and trusted it
# accepts it: CA:FALSE, key usage for a TLS server, extended key usage
# serverAuth, names localhost, 127.0.0.1 and ::1. A certificate made by an
# earlier version as a CA certificate is issued anew for the same key.
#   cmake -DOPENSSL=/usr/bin/openssl -DDIR=<folder> -P make_tls_files.cmake
set(key "${DIR}/quillexprivkey.pem")
set(cert "${DIR}/quillex.cert")
set(pass "Kelb27pz")

# Whether an existing certificate is the end-entity certificate made here.
set(cert_ok FALSE)
if(EXISTS "${key}" AND EXISTS "${cert}")
  execute_process(
    COMMAND "${OPENSSL}" x509 -in "${cert}" -noout -ext basicConstraints,extendedKeyUsage
    RESULT_VARIABLE result OUTPUT_VARIABLE extensions ERROR_QUIET)
  if(result EQUAL 0 AND extensions MATCHES "CA:FALSE" AND extensions MATCHES "TLS Web Server Authentication")
    set(cert_ok TRUE)
  endif()
endif()
if(cert_ok)
  return()
endif()

file(MAKE_DIRECTORY "${DIR}")
set(config "${DIR}/quillex-tls.cnf.tmp")
file(WRITE "${config}" "[req]
distinguished_name = subject
x509_extensions = server
prompt = no
[subject]
CN = localhost
O = Quillex
[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
subjectKeyIdentifier = hash
")
# Readable for every user who runs the program: the key only serves localhost
# and its pass phrase ships with the program, so a private mode protects nothing.
set(mode FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(result 1)
if(EXISTS "${key}")
  # The key stays; only its certificate is made anew.
  execute_process(
    COMMAND "${OPENSSL}" req -x509 -config "${config}" -new -key "${key}" -passin pass:${pass}
            -days 3650 -out "${cert}.tmp"
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
endif()
if(result EQUAL 0)
  set(made_key FALSE)
else()
  # Written under temporary names and renamed, so an interrupted run leaves no half pair.
  execute_process(
    COMMAND "${OPENSSL}" req -x509 -config "${config}" -newkey rsa:2048 -days 3650
            -keyout "${key}.tmp" -passout pass:${pass} -out "${cert}.tmp"
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  set(made_key TRUE)
endif()
file(REMOVE "${config}")
if(NOT result EQUAL 0)
  file(REMOVE "${key}.tmp" "${cert}.tmp")
  message(FATAL_ERROR "openssl could not make the TLS key and certificate: ${error}")
endif()
if(made_key)
  file(CHMOD "${key}.tmp" ${mode})
  file(RENAME "${key}.tmp" "${key}")
endif()
file(CHMOD "${cert}.tmp" ${mode})
file(RENAME "${cert}.tmp" "${cert}")
