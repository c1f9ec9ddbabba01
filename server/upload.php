<?php
// Stores and removes files in this script's own folder for the desktop
// program's upload-script mode:
//   Action=PUT    with the file part UploadFile  -> stored under its file name
//   Action=DELETE with FileName                  -> removed
// Answers "OK" with status 200, or "ERROR: reason" with an error status.
// Names carry no path; this script cannot be replaced or removed through itself.

error_reporting(0);
ini_set('display_errors', '0');

function answer($status, $text)
{
    if ($status != 200) {
        http_response_code($status);
    }
    header('Content-Type: text/plain; charset=utf-8');
    header('Cache-Control: no-store');
    echo $text;
    exit;
}

function refuse($status, $reason)
{
    answer($status, 'ERROR: ' . $reason);
}

// A plain file name in this folder, or null.
function safe_name($name)
{
    if (!is_string($name) || $name === '' || $name === '.' || $name === '..') {
        return null;
    }
    if (strpbrk($name, "/\\\0") !== false || strpos($name, '..') !== false) {
        return null;
    }
    // Dot files configure the web server and PHP for the whole folder
    // (.htaccess, .user.ini), and our own temporary files start with a dot.
    if ($name[0] === '.') {
        return null;
    }
    // On Windows hosts "upload.php::$DATA", "upload.php." and "upload.php "
    // all name this very script.
    if (strpos($name, ':') !== false || rtrim($name, '. ') !== $name) {
        return null;
    }
    if (preg_match('/[\x00-\x1f\x7f]/', $name)) {
        return null;
    }
    if (strcasecmp($name, basename(__FILE__)) == 0) {
        return null;
    }
    return $name;
}

// In bytes: "8M" -> 8388608; 0 means no limit.
function ini_bytes($value)
{
    $value = trim((string)$value);
    $number = (int)$value;
    switch (strtoupper(substr($value, -1))) {
        case 'G':
            $number *= 1024;
            // no break
        case 'M':
            $number *= 1024;
            // no break
        case 'K':
            $number *= 1024;
    }
    return $number;
}

if (!isset($_SERVER['REQUEST_METHOD']) || $_SERVER['REQUEST_METHOD'] !== 'POST') {
    header('Allow: POST');
    refuse(405, 'only POST requests are accepted');
}

// PHP drops the whole form of a request larger than post_max_size; say so
// instead of complaining about a missing field.
$length = isset($_SERVER['CONTENT_LENGTH']) ? (int)$_SERVER['CONTENT_LENGTH'] : 0;
$limit = ini_bytes(ini_get('post_max_size'));
if (empty($_POST) && empty($_FILES) && $limit > 0 && $length > $limit) {
    refuse(413, 'the request is larger than post_max_size allows');
}

$folder = __DIR__;
$action = isset($_POST['Action']) ? (string)$_POST['Action'] : '';

if ($action === 'PUT') {
    if (!isset($_FILES['UploadFile']) || !is_array($_FILES['UploadFile'])) {
        refuse(400, 'no file part "UploadFile" in the request');
    }
    $file = $_FILES['UploadFile'];
    if (is_array($file['error'])) {
        refuse(400, 'more than one file part "UploadFile"');
    }
    if ($file['error'] !== UPLOAD_ERR_OK) {
        $reasons = array(
            UPLOAD_ERR_INI_SIZE => 'the file is larger than upload_max_filesize allows',
            UPLOAD_ERR_FORM_SIZE => 'the file is larger than the form allows',
            UPLOAD_ERR_PARTIAL => 'the file arrived only in part',
            UPLOAD_ERR_NO_FILE => 'no file arrived',
            UPLOAD_ERR_NO_TMP_DIR => 'the server has no temporary folder',
            UPLOAD_ERR_CANT_WRITE => 'the server could not write the file',
            UPLOAD_ERR_EXTENSION => 'a PHP extension stopped the upload',
        );
        $code = (int)$file['error'];
        refuse(400, isset($reasons[$code]) ? $reasons[$code] : 'upload error ' . $code);
    }
    // The raw name as sent; PHP's own cleaning would turn "../x" into "x".
    $name = safe_name(isset($file['full_path']) ? $file['full_path'] : $file['name']);
    if ($name === null || $name !== $file['name']) {
        refuse(400, 'the file name is not a plain name in this folder');
    }
    if (!is_uploaded_file($file['tmp_name'])) {
        refuse(400, 'no uploaded file');
    }
    $target = $folder . DIRECTORY_SEPARATOR . $name;
    if (is_dir($target)) {
        refuse(409, '"' . $name . '" is a folder');
    }
    // Written beside the target under another name, then renamed: the real
    // name never holds half a file.
    $temporary = @tempnam($folder, '.upload-');
    if ($temporary === false || dirname($temporary) !== $folder) {
        if ($temporary !== false) {
            @unlink($temporary);
        }
        refuse(500, 'cannot create a file in the script folder');
    }
    if (!@copy($file['tmp_name'], $temporary) || filesize($temporary) !== filesize($file['tmp_name'])) {
        @unlink($temporary);
        refuse(500, 'cannot write "' . $name . '"');
    }
    @chmod($temporary, 0644);
    if (!@rename($temporary, $target)) {
        @unlink($temporary);
        refuse(500, 'cannot store "' . $name . '"');
    }
    answer(200, 'OK');
}

if ($action === 'DELETE') {
    $name = safe_name(isset($_POST['FileName']) ? $_POST['FileName'] : null);
    if ($name === null) {
        refuse(400, 'the file name is not a plain name in this folder');
    }
    $target = $folder . DIRECTORY_SEPARATOR . $name;
    if (!is_file($target)) {
        refuse(404, 'no file "' . $name . '"');
    }
    if (!@unlink($target)) {
        refuse(500, 'cannot remove "' . $name . '"');
    }
    answer(200, 'OK');
}

refuse(400, 'unknown Action "' . $action . '"');
