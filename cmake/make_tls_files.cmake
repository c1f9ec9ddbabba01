# Makes the key and certificate the local servers offer TLS with, when they
# are missing in DIR: at build time beside the executable, at install time in
# share/quillex. Every installation gets a key of its own, never the build's;
# an existing pair is never replaced, so a reinstall keeps the key.
#   cmake -DOPENSSL=/usr/bin/openssl -DDIR=<folder> -P make_tls_files.cmake
set(key "${DIR}/quillexprivkey.pem")
set(cert "${DIR}/quillex.cert")
if(EXISTS "${key}" AND EXISTS "${cert}")
  return()
endif()
file(MAKE_DIRECTORY "${DIR}")
# Readable for every user who runs the program: the key only serves localhost
# and its pass phrase ships with the program, so a private mode protects nothing.
set(mode FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Written under temporary names and renamed, so an interrupted run leaves no half pair.
execute_process(
  COMMAND "${OPENSSL}" req -x509 -newkey rsa:2048 -days 3650 -subj /CN=localhost
          -addext "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1"
          -keyout "${key}.tmp" -passout pass:Kelb27pz -out "${cert}.tmp"
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  file(REMOVE "${key}.tmp" "${cert}.tmp")
  message(FATAL_ERROR "openssl could not make the TLS key and certificate: ${error}")
endif()
file(CHMOD "${key}.tmp" "${cert}.tmp" ${mode})
file(RENAME "${key}.tmp" "${key}")
file(RENAME "${cert}.tmp" "${cert}")
