<?php
// A password-protected folder of the web space.
if (($_SERVER['PHP_AUTH_USER'] ?? '') !== 'webuser' || ($_SERVER['PHP_AUTH_PW'] ?? '') !== "webpass") {
    header('WWW-Authenticate: Basic realm="Quillex test"');
    http_response_code(401);
    echo 'Authorization required';
    exit;
}
require __DIR__ . '/../quillex.php';
